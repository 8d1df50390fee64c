// orvex-render: draws the viewer's frame of a mesh without a window or X
// server (an EGL surfaceless context) and writes it as PNG, PPM, SVG or PDF.
// The mesh is prepared, the option letters replayed and the view chosen as
// the viewer does at start-up, so a raster image holds the pixels that the
// viewer's capture (key I) gives for a drawing area of the same size.
#include <GL/gl.h>
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lines/line_pass_gl.h"
#include "mesh/Polyx.h"
#include "render/headless_context.h"
#include "render/vector_export.h"
#include "viewer/camera.h"
#include "viewer/capture.h"
#include "viewer/keyboard.h"
#include "viewer/mesh_ops.h"
#include "viewer/mouse.h"
#include "viewer/redraw.h"
#include "viewer/startup.h"
#include "viewer/view_file.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int kBadArguments = 2;
// Far beyond any screen, and small enough that w x h x 4 bytes fits an int.
constexpr int kMaxSide = 16384;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void usage(FILE *to, const char *program) {
  fprintf(to,
          "Usage: %s [options] mesh -o OUT\n"
          "Draws the viewer's line drawing of a mesh without a display and writes it to\n"
          "OUT, a .png or .ppm raster of the drawing area, or a .svg or .pdf drawing.\n"
          "\n"
          "  -o OUT               output file; its extension chooses the format\n"
          "  --size WxH           size of the drawing area in pixels (default 820x700)\n"
          "  --keys LETTERS       the viewer's key letters, replayed in order as at start-up\n"
          "                       (\"dDhc\" acts as typing d, D, h, c). The mesh operations\n"
          "                       S s C X V run; space has nothing to reset yet. Keys that\n"
          "                       need the window (q Q Esc: quit, I: capture, x: save the\n"
          "                       view file) are ignored with a note on standard error.\n"
          "  --view FILE.xf       the view transform from this view file (an error when it\n"
          "                       cannot be read); otherwise the mesh's own view file\n"
          "                       (mesh name with .xf), otherwise the default view\n"
          "  --thresholds SC,PH   the suggestive-contour and principal-highlight thresholds,\n"
          "                       set before the keys as the viewer's +W,H,SC,PH argument\n"
          "  --background         .svg/.pdf: put the rendered image under the lines\n"
          "  --timing             print the time of geometry, rendering and writing\n"
          "  --help               this text\n"
          "\n"
          "Exit status: 0 written, 1 rendering or writing failed, 2 bad arguments.\n"
          "Nothing is left at OUT unless the whole file was written.\n",
          program);
}

struct Options {
  std::string mesh, out, format, keys, view;
  int width = 820, height = 700;
  bool thresholds = false;
  float sc_thresh = 0, ph_thresh = 0;
  bool background = false, timing = false;
};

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
      o.keys += v;
    } else if (a == "--view") {
      if (!(v = value("a view file"))) return false;
      o.view = v;
    } else if (a == "--size") {
      if (!(v = value("WxH"))) return false;
      int w = 0, h = 0, end = 0;
      if (sscanf(v, "%dx%d%n", &w, &h, &end) != 2 || v[end] != '\0' || w < 1 || h < 1 ||
          w > kMaxSide || h > kMaxSide) {
        fprintf(stderr, "%s: --size %s: expected WxH with sides 1 to %d\n", program, v, kMaxSide);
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
    } else if (a == "--background") {
      o.background = true;
    } else if (a == "--timing") {
      o.timing = true;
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
  const size_t dot = o.out.rfind('.'), slash = o.out.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    o.format = o.out.substr(dot + 1);
  if (o.format != "png" && o.format != "ppm" && o.format != "svg" && o.format != "pdf") {
    fprintf(stderr, "%s: %s: the output must end in .png, .ppm, .svg or .pdf\n", program,
            o.out.c_str());
    return false;
  }
  return true;
}

// A temporary file beside `out` with the same extension, so that a writer
// that goes by the extension sees the right one and the final rename stays
// on one file system.
std::string make_temp_beside(const std::string &out, const std::string &format) {
  std::string name = out + ".tmp-XXXXXX." + format;
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  const int fd = mkstemps(buf.data(), int(format.size()) + 1);
  if (fd < 0) return "";
  // mkstemps makes the file 0600; the output gets what a plain fopen would.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) perror(buf.data());
  close(fd);
  return buf.data();
}

bool write_png_bottom_up(const std::string &name, int w, int h,
                         const std::vector<unsigned char> &rgb) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  unsigned char *data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; y++) {
    const unsigned char *src = rgb.data() + size_t(h - 1 - y) * w * 3;
    uint32_t *dst = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
    for (int x = 0; x < w; x++, src += 3) dst[x] = (uint32_t(src[0]) << 16) | (src[1] << 8) | src[2];
  }
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, name.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

void forget_nothing() {}  // no display list exists before the first frame

// Replays the letters as the viewer's start-up does. Keys that need the
// window have nothing to act on here and are skipped with a note.
void replay_keys(const std::string &keys, const char *program) {
  for (unsigned char c : keys) {
    const char *skipped = nullptr;
    switch (apply_key(viewer, camera, c)) {
      case KeyAction::none: break;
      // The view is chosen after the keys, as at the viewer's start-up, so
      // a reset here would change nothing.
      case KeyAction::reset_view: break;
      case KeyAction::quit: skipped = "quits the viewer"; break;
      case KeyAction::save_view: skipped = "saves the view file"; break;
      case KeyAction::capture: skipped = "captures the window; -o writes the image"; break;
      case KeyAction::smooth_mesh: run_mesh_op(viewer, MeshOp::smooth_mesh, forget_nothing); break;
      case KeyAction::smooth_normals:
        run_mesh_op(viewer, MeshOp::smooth_normals, forget_nothing);
        break;
      case KeyAction::smooth_curv: run_mesh_op(viewer, MeshOp::smooth_curv, forget_nothing); break;
      case KeyAction::smooth_dcurv:
        run_mesh_op(viewer, MeshOp::smooth_dcurv, forget_nothing);
        break;
      case KeyAction::subdivide: run_mesh_op(viewer, MeshOp::subdivide, forget_nothing); break;
    }
    if (skipped) fprintf(stderr, "%s: key '%c' ignored: it %s\n", program, c, skipped);
  }
}

// The viewer's frame in a w x h drawing area.
void draw_frame(int w, int h, ViewMatrices &used) {
  viewer.viewpos = viewpoint_of(viewer.xf, viewer.viewpos);
  glViewport(0, 0, w, h);
  if (viewer.dual_viewport) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(dual_projection);
    draw_view(camera_dual, viewer.xf_dual, dual_projection, nullptr);
    inset_viewport(true);
  }
  draw_view(camera, viewer.xf, nullptr, &used);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, w, h);
  if (!viewer.dual_viewport) follow_main_camera();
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
  double view_xf[16];
  if (!o.view.empty() && !read_view_file(o.view, view_xf)) {
    fprintf(stderr, "%s: cannot read the view file %s (16 numbers, four lines of four)\n",
            program, o.view.c_str());
    return kBadArguments;
  }

  // Geometry: the viewer's start-up sequence.
  const Clock::time_point t_read = Clock::now();
  viewer.mesh = Polyx::read_mesh(o.mesh.c_str());
  if (!viewer.mesh) {
    fprintf(stderr, "%s: cannot read the mesh %s\n", program, o.mesh.c_str());
    return kBadArguments;
  }
  const double read_ms = ms_since(t_read);
  const Clock::time_point t_ensure = Clock::now();
  Polyx &mesh = *viewer.mesh;
  viewer.view_filename = view_filename_for(o.mesh);
  mesh.ensure_strips();
  mesh.ensure_bounding_sphere();
  mesh.ensure_normals();
  mesh.ensure_curvatures();
  mesh.ensure_curv_derivs();
  viewer.feature_scale = compute_feature_scale(mesh);
  viewer.smoothing_sigma = 0.5f * mesh.feature_size();
  if (o.thresholds) {
    viewer.sc_thresh = o.sc_thresh;
    viewer.ph_thresh = o.ph_thresh;
  }
  replay_keys(o.keys, program);
  const double ensure_ms = ms_since(t_ensure);

  if (viewer.dual_viewport && (o.format == "svg" || o.format == "pdf")) {
    fprintf(stderr, "%s: the dual viewport (key /) has no vector output; use .png or .ppm\n",
            program);
    return kBadArguments;
  }

  // The view as reset_view() chooses it at the end of the viewer's start-up.
  if (o.view.empty() && !read_view_file(viewer.view_filename, view_xf))
    default_view_xf(mesh.bounding_sphere.center, mesh.bounding_sphere.radius,
                    viewer.field_of_view, view_xf);
  std::copy(view_xf, view_xf + 16, viewer.xf);
  stop_spinning();
  follow_main_camera();

  // Rendering.
  const Clock::time_point t_context = Clock::now();
  HeadlessContext ctx;
  if (!ctx.create(o.width, o.height)) {
    fprintf(stderr, "%s: no OpenGL context: %s\n", program, ctx.error().c_str());
    return 1;
  }
  const double context_ms = ms_since(t_context);
  const Clock::time_point t_render = Clock::now();
  // The camera's near and far planes come from the depth that the previous
  // frame left at the centre, as in the viewer, which has drawn several
  // frames before any capture: frames are drawn until that depth settles.
  ViewMatrices used;
  std::vector<double> frame_ms;
  float depth_before;
  do {
    depth_before = camera.surface_depth;
    // The first frame also compiles the mesh's display list and the GL state.
    const Clock::time_point t_frame = Clock::now();
    draw_frame(o.width, o.height, used);
    glFinish();
    frame_ms.push_back(ms_since(t_frame));
  } while (frame_ms.size() < 2 || (camera.surface_depth != depth_before && frame_ms.size() < 6));
  std::vector<unsigned char> rgb(size_t(o.width) * o.height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, o.width, o.height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  std::vector<float> depth;
  if (o.format == "svg" || o.format == "pdf") {
    depth.resize(size_t(o.width) * o.height);
    glReadPixels(0, 0, o.width, o.height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  }
  const double render_ms = ms_since(t_render);

  // Writing, through a temporary name so that a failure leaves no partial file.
  const Clock::time_point t_write = Clock::now();
  const std::string tmp = make_temp_beside(o.out, o.format);
  if (tmp.empty()) {
    perror(o.out.c_str());
    return 1;
  }
  bool ok = false;
  std::string error;
  if (o.format == "ppm") {
    ok = write_ppm_bottom_up(tmp, o.width, o.height, rgb);
  } else if (o.format == "png") {
    ok = write_png_bottom_up(tmp, o.width, o.height, rgb);
  } else {
    const int viewport[4] = {0, 0, o.width, o.height};
    VectorInput in;
    in.pass = &line_pass_state();
    in.width = o.width;
    in.height = o.height;
    in.modelview = used.modelview;
    in.projection = used.projection;
    in.viewport = viewport;
    in.depth = depth.data();
    in.hidden_lines = viewer.draw_hidden_lines != 0;
    in.background_rgb = o.background ? rgb.data() : nullptr;
    ok = write_vector_drawing(tmp, in, &error);
  }
  if (ok && rename(tmp.c_str(), o.out.c_str()) != 0) {
    error = strerror(errno);
    ok = false;
  }
  if (!ok) {
    remove(tmp.c_str());
    fprintf(stderr, "%s: cannot write %s%s%s\n", program, o.out.c_str(), error.empty() ? "" : ": ",
            error.c_str());
    return 1;
  }
  const double write_ms = ms_since(t_write);
  if (o.timing) {
    std::string each;
    for (double ms : frame_ms) each += (each.empty() ? "" : ", ") + std::to_string(int(ms + 0.5));
    fprintf(stderr,
            "timing: %zu faces, %dx%d\n"
            "  geometry  %8.1f ms (read %.1f, ensure ops and keys %.1f)\n"
            "  context   %8.1f ms\n"
            "  rendering %8.1f ms (frames of %s ms, then the read-back)\n"
            "  writing   %8.1f ms (%s)\n",
            mesh.faces.size(), o.width, o.height, read_ms + ensure_ms, read_ms, ensure_ms,
            context_ms, render_ms, each.c_str(), write_ms, o.format.c_str());
  }
  return 0;
}
