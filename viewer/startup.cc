/*
 * Turns the command line into a running viewer. The helpers read or filter the arguments, and
 * orvex_main calls them in a fixed order around glutInit, which removes the arguments it
 * recognises itself. The window size is settled in steps: defaults, size arguments, GLUT's own
 * options, the screen, then the OpenGL limits. The mesh is opened before the window is created,
 * and the option letters are replayed as key presses once both exist.
 */
#include "viewer/startup.h"

#include <GL/freeglut.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "render/gl_limits.h"
#include "viewer/glut_layer.h"
#include "viewer/keyboard.h"
#include "viewer/panel.h"
#include "viewer/view_file.h"
#include "viewer/viewer_state.h"

namespace orvex {

using namespace polyx;

// The plus is read as the first number's sign, and sscanf stops at the first field that fails:
// "+1024,768" sets the size and leaves both thresholds alone.
void scan_size_args(int argc, char **argv, ViewerState &state) {
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '+')
      sscanf(argv[i], "%d,%d,%f,%f", &state.window_width, &state.window_height,
             &state.options.sc_thresh, &state.options.ph_thresh);
  }
}

std::string option_letters(int argc, char **argv) {
  std::string letters;
  // Stopping before argc - 1 keeps a mesh name that begins with '-' from being read as options.
  // "-ab -c mesh" gives "abc".
  for (int i = 1; i < argc - 1; i++) {
    if (argv[i][0] != '-' || strcmp(argv[i], "--") == 0) break;
    letters += argv[i] + 1;
  }
  return letters;
}

std::vector<std::string> ignored_option_groups(int argc, char **argv) {
  std::vector<std::string> ignored;
  // Skips the same leading groups that option_letters accepts. For "-a +800,600 -b mesh" the scan
  // stops at the size argument and then reports "-b".
  int i = 1;
  while (i < argc - 1 && argv[i][0] == '-' && strcmp(argv[i], "--") != 0) i++;
  if (i < argc - 1 && strcmp(argv[i], "--") == 0) return ignored;
  for (; i < argc - 1; i++) {
    if (strcmp(argv[i], "--") == 0) break;
    if (argv[i][0] == '-') ignored.push_back(argv[i]);
  }
  return ignored;
}

bool fit_window_to_screen(int &w, int &h, int screen_w, int screen_h) {
  // A screen that reports no size leaves the request alone.
  const bool shrink_w = screen_w > 0 && w > screen_w, shrink_h = screen_h > 0 && h > screen_h;
  if (shrink_w) w = screen_w;
  if (shrink_h) h = screen_h;
  return shrink_w || shrink_h;
}

[[noreturn]] static void usage(const char *program) {
  fprintf(stderr, "Usage: %s [-options] infile\n", program);
  exit(1);
}

bool take_timing_flag(int &argc, char **argv) {
  bool found = false;
  int kept = 1;
  // The last argument is the mesh, whatever its name.
  for (int i = 1; i < argc; i++) {
    if (i < argc - 1 && strcmp(argv[i], "--timing") == 0) {
      found = true;
      continue;
    }
    // Kept arguments slide down over removed ones, in their old order; argv[0] stays because kept
    // starts at 1.
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  return found;
}

bool print_drawing_area(int argc, char **argv) {
  if (argc < 2 || strcmp(argv[1], "--drawing-area") != 0) return false;
  ViewerState state;
  scan_size_args(argc, argv, state);
  const int w = state.window_width, h = state.window_height;
  // A window too short for the panel has no drawing area; the picture
  // drawn in its place keeps a row, as a drawing must.
  printf("%dx%d\n", w, std::max(1, drawing_height(h, closed_panel_height(w, h))));
  return true;
}

void orvex_main(int argc, char **argv) {
  if (print_drawing_area(argc, argv)) exit(0);
  viewer.print_timing = take_timing_flag(argc, argv);
  scan_size_args(argc, argv, viewer);
  // Set before glutInit so that a -geometry option there overrides it; the size is read back
  // below.
  glutInitWindowSize(viewer.window_width, viewer.window_height);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInit(&argc, argv);
  // Tested after glutInit, when only the arguments it did not take are left.
  if (argc < 2) usage(argv[0]);
  viewer.program = argv[0];
  for (const std::string &group : ignored_option_groups(argc, argv))
    fprintf(stderr, "%s: option group %s ignored: option groups must come first\n", argv[0],
            group.c_str());
  int w = glutGet(GLUT_INIT_WINDOW_WIDTH), h = glutGet(GLUT_INIT_WINDOW_HEIGHT);
  const int asked_w = w, asked_h = h;
  if (fit_window_to_screen(w, h, glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT))) {
    fprintf(stderr, "%s: a window of %d x %d does not fit the screen; using %d x %d\n", argv[0],
            asked_w, asked_h, w, h);
    glutInitWindowSize(w, h);
  }
  viewer.window_width = w;
  viewer.window_height = h;

  const char *filename = argv[argc - 1];
  viewer.mesh = open_mesh(filename, viewer.scales, nullptr, viewer.options.mend_mesh);
  if (!viewer.mesh) usage(argv[0]);
  viewer.view_filename = view_filename_for(filename);

  std::string title = std::string("Orvex - ") + filename;
  viewer.window_id = glutCreateWindow(title.c_str());
  // The screen may allow a larger window than this OpenGL can draw and read.
  std::string note;
  if (clamp_drawing_size(&w, &h, &note)) {
    fprintf(stderr, "%s: %s\n", argv[0], note.c_str());
    glutReshapeWindow(w, h);
    viewer.window_width = w;
    viewer.window_height = h;
  }
  register_callbacks();
  panel_init();

  // The letters go through the keyboard callback, so they act on the options just as typed keys
  // do.
  for (char c : option_letters(argc, argv)) keyboard((unsigned char)c, 0, 0);
  // Comes after the letters because the default view depends on the field of view in the options;
  // it also needs the mesh and view file name set above.
  reset_view();

  glutMainLoop();
  exit(0);
}

}  // namespace orvex
