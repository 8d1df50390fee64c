#include "viewer/startup.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "viewer/glut_layer.h"
#include "viewer/keyboard.h"
#include "viewer/panel.h"
#include "viewer/view_file.h"
#include "viewer/viewer_state.h"

void scan_size_args(int argc, char **argv, ViewerState &state) {
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '+')
      sscanf(argv[i], "%d,%d,%f,%f", &state.window_width, &state.window_height,
             &state.options.sc_thresh, &state.options.ph_thresh);
  }
}

std::string option_letters(int argc, char **argv) {
  std::string letters;
  for (int i = 1; i < argc - 1; i++) {
    if (argv[i][0] != '-' || strcmp(argv[i], "--") == 0) break;
    letters += argv[i] + 1;
  }
  return letters;
}

[[noreturn]] static void usage(const char *program) {
  fprintf(stderr, "Usage: %s [-options] infile\n", program);
  exit(1);
}

void orvex_main(int argc, char **argv) {
  scan_size_args(argc, argv, viewer);
  glutInitWindowSize(viewer.window_width, viewer.window_height);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInit(&argc, argv);
  if (argc < 2) usage(argv[0]);

  const char *filename = argv[argc - 1];
  viewer.mesh = open_mesh(filename, viewer.scales);
  if (!viewer.mesh) usage(argv[0]);
  viewer.view_filename = view_filename_for(filename);

  std::string title = std::string("Orvex - ") + filename;
  viewer.window_id = glutCreateWindow(title.c_str());
  register_callbacks();
  panel_init();

  for (char c : option_letters(argc, argv)) keyboard((unsigned char)c, 0, 0);
  reset_view();

  glutMainLoop();
  exit(0);
}
