// orvex-render: draws the viewer's frame of a mesh without a window or X
// server (an EGL surfaceless context) and writes it as PNG, PPM, SVG or PDF.
// The mesh is prepared, the option letters replayed and the view chosen as
// the viewer does at start-up, so a raster image holds the pixels that the
// viewer's capture (key I) gives for a drawing area of the same size.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lines/draw_options.h"
#include "lines/empty_drawing.h"
#include "lines/key_commands.h"
#include "lines/mesh_setup.h"
#include "lines/option_check.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "mesh/io/out_of_memory.h"
#include "render/gl_limits.h"
#include "render/offscreen.h"
#include "render/render_job.h"
#include "render/vector_export.h"

using namespace polyx;
using namespace orvex;

namespace {

constexpr int kBadArguments = 2;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void usage(FILE *to, const char *program) {
  fprintf(to,
          "Usage: %s [options] mesh -o OUT\n"
          "Draws the viewer's line drawing of a mesh without a display and writes it to\n"
          "OUT, a .png or .ppm raster of the drawing area, or a .svg or .pdf drawing\n"
          "(each line kind an Inkscape layer). Notes on standard error say what a\n"
          "drawing cannot show as the frame does.\n"
          "\n"
          "  -o OUT               output file; its extension chooses the format\n"
          "  --size WxH           size of the drawing area in pixels (default 820x700);\n"
          "                       sides beyond what the OpenGL can hold are clamped, with\n"
          "                       a note\n"
          "  --keys LETTERS       the viewer's key letters, replayed in order as at start-up\n"
          "                       (\"dDhc\" acts as typing d, D, h, c); ^X is Ctrl-X (\"^R^V\":\n"
          "                       ridges and valleys) and ^^ a caret. The mesh operations\n"
          "                       S s C X V run; space has nothing to reset yet. Keys that\n"
          "                       need the window (q Q Esc: quit, I: capture, x: save the\n"
          "                       view file) are ignored with a note on standard error.\n"
          "  --view FILE.xf       the view transform from this view file (an error when it\n"
          "                       cannot be read; the default view, with a note, when it\n"
          "                       cannot be drawn); otherwise the mesh's own view file\n"
          "                       (mesh name with .xf), otherwise the default view\n"
          "  --thresholds SC,PH   the suggestive-contour and principal-highlight thresholds,\n"
          "                       set before the keys as the viewer's +W,H,SC,PH argument\n"
          "  --set NAME=VALUE     sets a draw option by its name (repeatable), after\n"
          "                       --thresholds and before the keys; every option listed\n"
          "                       below, also those without a key. Flags are 0 or 1,\n"
          "                       light_direction takes 16 comma-separated numbers\n"
          "  --background         .svg/.pdf: always put the mesh's shading (the frame drawn\n"
          "                       without its lines) under the lines. By default it is\n"
          "                       there whenever it is not plain white: a grey, lit or\n"
          "                       coloured mesh, whose white highlight lines would not\n"
          "                       show on white paper otherwise\n"
          "  --no-background      .svg/.pdf: never; lines that white paper hides are named\n"
          "                       on standard error\n"
          "  --plot               .svg/.pdf for a pen plotter: paths joined where their ends\n"
          "                       meet, simplified and ordered to shorten the moves with\n"
          "                       the pen up; one pen (colour, width) per sub-layer, dashes\n"
          "                       as pieces, faded lines where at least half dark, no\n"
          "                       fill, clip or raster, white lines left out (with a note)\n"
          "  --tolerance PX       --plot: how far a simplified path may stray (default 0.1)\n"
          "  --keep-short-paths   --plot: keep the paths shorter than the pen's width, which\n"
          "                       it draws as dots; by default they are left out, counted\n"
          "                       on standard error\n"
          "  --size-mm WxH        .svg/.pdf: the page in millimetres, the drawing scaled to\n"
          "                       fit it (SVG width and height in mm, PDF page in points);\n"
          "                       otherwise one pixel is one SVG unit and one PDF point\n"
          "  --timing             print the time of geometry, rendering and writing\n"
          "  --help               this text\n"
          "\n"
          "Exit status: 0 written, 1 rendering or writing failed (memory running out\n"
          "among the causes), 2 bad arguments.\n"
          "Nothing is left at OUT unless the whole file was written.\n",
          program);
  fprintf(to,
          "\nDraw options for --set, with their limits and defaults (help(orvex.DrawOptions)\n"
          "in Python says what each does):\n");
  const DrawOptions defaults;
  for (int i = 0; i < num_draw_options; i++) {
    const OptionInfo &f = draw_option_table[i];
    std::string def;
    for (int k = 0; k < f.count; k++) {
      char number[32];
      snprintf(number, sizeof number, "%s%g", k ? "," : "", f.get(defaults, k));
      def += number;
    }
    fprintf(to, "  %-28s %-9s default %s\n", f.name, limits_text(f).c_str(), def.c_str());
  }
}

struct Options {
  std::string mesh, out, format, keys, view;
  std::vector<std::string> sets;  // NAME=VALUE of each --set, checked, in order
  int width = 820, height = 700;
  bool thresholds = false;
  float sc_thresh = 0, ph_thresh = 0;
  Background background = Background::automatic;
  bool plot = false, timing = false, keep_short_paths = false;
  double tolerance = 0.1;
  double page_mm[2] = {0, 0};
};

enum class Parsed { no, yes, bad };

// The options of the vector output; `value` gives the option's argument.
template <class Value>
Parsed parse_vector_option(const std::string &a, const Value &value, const char *program,
                           Options &o) {
  const char *v = nullptr;
  if (a == "--background") {
    o.background = Background::always;
  } else if (a == "--no-background") {
    o.background = Background::never;
  } else if (a == "--plot") {
    o.plot = true;
  } else if (a == "--keep-short-paths") {
    o.keep_short_paths = true;
  } else if (a == "--tolerance") {
    if (!(v = value("a distance in pixels"))) return Parsed::bad;
    int end = 0;
    if (sscanf(v, "%lf%n", &o.tolerance, &end) != 1 || v[end] != '\0' ||
        !tolerance_ok(o.tolerance)) {
      fprintf(stderr, "%s: --tolerance %s: expected pixels from 0 to 1000\n", program, v);
      return Parsed::bad;
    }
  } else if (a == "--size-mm") {
    if (!(v = value("WxH"))) return Parsed::bad;
    int end = 0;
    double w = 0, h = 0;
    if (sscanf(v, "%lfx%lf%n", &w, &h, &end) != 2 || v[end] != '\0' || !page_mm_ok(w, h)) {
      fprintf(stderr, "%s: --size-mm %s: expected WxH in millimetres, %s\n", program, v,
              page_mm_range().c_str());
      return Parsed::bad;
    }
    o.page_mm[0] = w;
    o.page_mm[1] = h;
  } else {
    return Parsed::no;
  }
  return Parsed::yes;
}

// The drawing the options ask for, as the job check takes it.
RenderJob job_of(const Options &o, bool dual_viewport = false) {
  RenderJob job;
  job.outputs = {o.out};
  job.width = o.width;
  job.height = o.height;
  job.page_mm[0] = o.page_mm[0];
  job.page_mm[1] = o.page_mm[1];
  job.plot = o.plot;
  job.tolerance = o.tolerance;
  job.keep_short_paths = o.keep_short_paths;
  job.background = o.background;
  job.dual_viewport = dual_viewport;
  return job;
}

// The output's format from its name, and what the options ask of it.
bool check_output(Options &o, const char *program) {
  const CheckedJob checked = check_render_job(job_of(o));
  if (!checked.ok()) {
    fprintf(stderr, "%s: %s\n", program, checked.error.c_str());
    return false;
  }
  o.format = checked.formats[0];
  return true;
}

// Parses the command line; false after a message naming what is wrong.
bool parse(int argc, char **argv, Options &o, bool &help) {
  const char *program = argv[0];
  help = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    auto value = [&](const char *what) -> const char * {
      if (i + 1 >= argc) {
        fprintf(stderr, "%s: %s needs %s\n", program, a.c_str(), what);
        return nullptr;
      }
      return argv[++i];
    };
    const char *v = nullptr;
    if (a == "--help" || a == "-h") {
      help = true;
      return true;
    } else if (a == "-o") {
      if (!(v = value("an output file"))) return false;
      o.out = v;
    } else if (a == "--keys") {
      if (!(v = value("the key letters"))) return false;
      if (!decode_key_letters(v, o.keys)) {
        fprintf(stderr, "%s: --keys %s: ^ must be followed by a letter (^R is Ctrl-R) or ^\n",
                program, v);
        return false;
      }
    } else if (a == "--view") {
      if (!(v = value("a view file"))) return false;
      o.view = v;
    } else if (a == "--size") {
      if (!(v = value("WxH"))) return false;
      int w = 0, h = 0, end = 0;
      if (sscanf(v, "%dx%d%n", &w, &h, &end) != 2 || v[end] != '\0') w = h = 0;
      if (const std::string problem = size_problem(w, h); !problem.empty()) {
        fprintf(stderr, "%s: --size %s: %s\n", program, v, problem.c_str());
        return false;
      }
      o.width = w;
      o.height = h;
    } else if (a == "--thresholds") {
      if (!(v = value("SC,PH"))) return false;
      int end = 0;
      if (sscanf(v, "%f,%f%n", &o.sc_thresh, &o.ph_thresh, &end) != 2 || v[end] != '\0') {
        fprintf(stderr, "%s: --thresholds %s: expected two numbers SC,PH\n", program, v);
        return false;
      }
      o.thresholds = true;
    } else if (a == "--set") {
      if (!(v = value("NAME=VALUE"))) return false;
      const char *eq = strchr(v, '=');
      DrawOptions scratch;
      const std::string error =
          eq ? set_option(scratch, std::string_view(v, eq - v), eq + 1) : "expected NAME=VALUE";
      if (!error.empty()) {
        fprintf(stderr, "%s: --set %s: %s\n", program, v, error.c_str());
        return false;
      }
      o.sets.push_back(v);
    } else if (a == "--timing") {
      o.timing = true;
    } else if (const Parsed p = parse_vector_option(a, value, program, o); p != Parsed::no) {
      if (p == Parsed::bad) return false;
    } else if (a.size() > 1 && a[0] == '-') {
      fprintf(stderr, "%s: unknown option %s (see --help)\n", program, a.c_str());
      return false;
    } else if (o.mesh.empty()) {
      o.mesh = a;
    } else {
      fprintf(stderr, "%s: more than one mesh given (%s and %s)\n", program, o.mesh.c_str(),
              a.c_str());
      return false;
    }
  }
  if (o.mesh.empty()) {
    fprintf(stderr, "%s: no mesh file given (see --help)\n", program);
    return false;
  }
  if (o.out.empty()) {
    fprintf(stderr, "%s: no output file given: -o OUT.png|.ppm|.svg|.pdf\n", program);
    return false;
  }
  return check_output(o, program);
}

// The mesh, options and view of the drawing, prepared as the viewer's
// start-up prepares them.
struct Scene {
  Polyx *mesh = nullptr;  // owned
  MeshScales scales;
  DrawOptions options;
  Xform xf;
  double read_ms = 0, prepare_ms = 0;

  Scene() = default;
  Scene(const Scene &) = delete;
  Scene &operator=(const Scene &) = delete;
  ~Scene() { delete mesh; }
};

// Replays the letters as the viewer's start-up does. Keys that need the
// window have nothing to act on here and are skipped with a note.
void replay_keys(const std::string &keys, Scene &scene, const char *program) {
  for (const SkippedKey &k : replay_keys(keys, *scene.mesh, scene.options, scene.scales)) {
    const char *why = k.action == KeyAction::quit ? "quits the viewer"
                      : k.action == KeyAction::save_view
                          ? "saves the view file"
                          : "captures the window; -o writes the image";
    fprintf(stderr, "%s: key '%c' ignored: it %s\n", program, k.key, why);
  }
}

// Reads and prepares the mesh, applies thresholds and keys, and chooses the
// view: --view, else the mesh's own view file, else the default view.
// Returns an exit status, 0 when the scene is ready.
int make_scene(const Options &o, const char *program, Scene &scene) {
  Xform view_xf;
  if (!o.view.empty() && !read_view_file(o.view, view_xf)) {
    fprintf(stderr, "%s: cannot read the view file %s (16 numbers, four lines of four)\n", program,
            o.view.c_str());
    return kBadArguments;
  }
  // The options before the mesh: mend_mesh decides how it is opened.
  if (o.thresholds) {
    scene.options.sc_thresh = o.sc_thresh;
    scene.options.ph_thresh = o.ph_thresh;
  }
  for (const std::string &set : o.sets) {
    const size_t eq = set.find('=');
    const std::string_view text(set);
    set_option(scene.options, text.substr(0, eq), text.substr(eq + 1));  // checked by parse
  }
  const Clock::time_point t0 = Clock::now();
  scene.mesh = open_mesh(o.mesh.c_str(), scene.scales, &scene.read_ms, scene.options.mend_mesh);
  if (!scene.mesh) {
    fprintf(stderr, "%s: cannot read the mesh %s\n", program, o.mesh.c_str());
    return kBadArguments;
  }
  replay_keys(o.keys, scene, program);
  scene.prepare_ms = ms_since(t0) - scene.read_ms;

  if (const CheckedJob checked = check_render_job(job_of(o, scene.options.dual_viewport));
      !checked.ok()) {
    fprintf(stderr, "%s: %s\n", program, checked.error.c_str());
    return kBadArguments;
  }
  // The view as the viewer's reset chooses it at the end of its start-up.
  // A given view that the viewer would not use (singular, infinite, huge)
  // gives the default view too, said aloud since the user named the file.
  const Polyx::BSphere &sphere = scene.mesh->bounding_sphere;
  const int length_exponent = scene.scales.length_exponent;
  view_xf = rescale_view(view_xf, length_exponent);
  if (o.view.empty()) {
    scene.xf = initial_view_xf(view_filename_for(o.mesh), sphere, scene.options.field_of_view,
                               length_exponent);
  } else if (view_is_usable(view_xf, sphere.center)) {
    scene.xf = view_xf;
  } else {
    fprintf(stderr,
            "%s: the view in %s cannot be drawn (singular, not finite or too large); the default "
            "view is drawn instead\n",
            program, o.view.c_str());
    scene.xf = default_view_xf(sphere.center, sphere.radius, scene.options.field_of_view);
  }
  return 0;
}

// What the rendering gives the writers.
struct Rendered {
  OffscreenRenderer renderer;
  double context_ms = 0, render_ms = 0;
  const OffscreenFrame &frame() const { return renderer.frame(); }
};

// Draws the frame offscreen and reads it back; a size the context cannot
// hold is clamped in `o`. Returns an exit status.
int render(Options &o, const char *program, Scene &scene, Rendered &out) {
  end_driver_failures_under_memory_limit(program);
  const Clock::time_point t0 = Clock::now();
  std::string error;
  DrawingLimits limits;
  if (!out.renderer.limits(o.width, o.height, &limits, &error)) {
    fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  const CheckedJob job = check_render_job(job_of(o, scene.options.dual_viewport), limits);
  for (const std::string &note : job.notes)
    fprintf(stderr, "%s: note: %s\n", program, note.c_str());
  // What the options ask of the mesh is made here, where the frame once
  // made it, so that its messages come where they always came.
  prepare_for_drawing(*scene.mesh, scene.options, scene.scales);
  OffscreenRequest req;
  req.xf = scene.xf;
  req.feature_scale = scene.scales.feature_scale;
  req.direction_length = scene.scales.direction_length;
  req.width = job.job.width;
  req.height = job.job.height;
  req.depth = req.export_frames = job.vector;
  req.background = o.background;
  req.plot = o.plot;
  const bool drawn = out.renderer.draw(*scene.mesh, scene.options, req, &error);
  for (const std::string &note : out.frame().notes)
    fprintf(stderr, "%s: note: %s\n", program, note.c_str());
  if (!drawn) {
    fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  const std::string empty =
      empty_drawing_note(*scene.mesh, scene.options, out.frame().frame.render.lines);
  if (!empty.empty()) fprintf(stderr, "%s: note: %s\n", program, empty.c_str());
  o.width = out.frame().width;
  o.height = out.frame().height;
  out.context_ms = out.renderer.context_ms();
  out.render_ms = ms_since(t0) - out.context_ms;
  return 0;
}

// Writes the output through a temporary name (SafeFile), so that a failure
// leaves no partial file and whatever was at OUT stays. Returns an exit
// status.
int write_output(const Options &o, const char *program, const Scene &scene, const Rendered &r) {
  std::string error;
  VectorFileSettings settings;
  settings.plot = o.plot;
  settings.tolerance = o.tolerance;
  settings.keep_short_paths = o.keep_short_paths;
  settings.page_mm[0] = o.page_mm[0];
  settings.page_mm[1] = o.page_mm[1];
  VectorReport report;
  const bool ok = write_offscreen_file(o.out, o.format, *scene.mesh, scene.options, r.frame(),
                                       settings, &error, &report);
  for (const std::string &note : report.notes)
    fprintf(stderr, "%s: note: %s\n", program, note.c_str());
  if (ok && (o.format == "svg" || o.format == "pdf") && report.paths == 0)
    fprintf(stderr, "%s: note: %s holds no line: none of the kinds drawn shows\n", program,
            o.out.c_str());
  if (!ok) {
    fprintf(stderr, "%s: cannot write %s%s%s\n", program, o.out.c_str(), error.empty() ? "" : ": ",
            error.c_str());
    return 1;
  }
  return 0;
}

void print_timing(const Options &o, const Scene &scene, const Rendered &r, double write_ms) {
  std::string each;
  for (double ms : r.frame().frame_ms)
    each += (each.empty() ? "" : ", ") + std::to_string(int(ms + 0.5));
  fprintf(stderr,
          "timing: %zu faces, %dx%d\n"
          "  geometry  %8.1f ms (read %.1f, ensure ops and keys %.1f)\n"
          "  context   %8.1f ms\n"
          "  rendering %8.1f ms (frames of %s ms, then the read-back)\n"
          "  writing   %8.1f ms (%s)\n",
          scene.mesh->faces.size(), o.width, o.height, scene.read_ms + scene.prepare_ms,
          scene.read_ms, scene.prepare_ms, r.context_ms, r.render_ms, each.c_str(), write_ms,
          o.format.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = argc > 0 ? argv[0] : "orvex-render";
  Options o;
  bool help = false;
  if (!parse(argc, argv, o, help)) return kBadArguments;
  if (help) {
    usage(stdout, program);
    return 0;
  }
  // A FIFO or pipe whose reader goes away is a failed write, said as such,
  // not an end without a word.
  signal(SIGPIPE, SIG_IGN);
  exit_when_out_of_memory(program);
  // Unwound before the program ends, so that a temporary beside the output
  // is gone.
  return run_until_out_of_memory([&] {
    Scene scene;
    if (int status = make_scene(o, program, scene)) return status;
    Rendered rendered;
    if (int status = render(o, program, scene, rendered)) return status;
    const Clock::time_point t_write = Clock::now();
    if (int status = write_output(o, program, scene, rendered)) return status;
    if (o.timing) print_timing(o, scene, rendered, ms_since(t_write));
    return 0;
  });
}
