// A mesh's frame drawn without a window and written to a file: the settled
// frame in a headless context, its pixels, and for vector output its depth
// and the frames the vector writer reads besides it. orvex-render draws one
// image per process; the Python module draws many with one context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lines/draw_options.h"
#include "lines/polyx_names.h"
#include "render/frame.h"
#include "render/gl_limits.h"
#include "render/vector_export.h"

namespace polyx {
class Polyx;
}  // namespace polyx

namespace orvex {

class HeadlessContext;

// What a vector drawing puts under its lines: the mesh's shading whenever
// it is not plain white, always, or never.
enum class Background { automatic, always, never };

// One image: the view, the line tests' feature scale, the size in pixels,
// and what its output needs besides the pixels.
struct OffscreenRequest {
  Xform xf;  // mesh to eye
  float feature_scale = 1.0f;
  float direction_length = 0;  // MeshScales::direction_length
  int width = 820, height = 700;
  bool depth = false;          // read back the depth (vector output, visibility)
  bool export_frames = false;  // the shading and texture bands of a vector drawing
  Background background = Background::automatic;
  bool plot = false;  // a plotter drawing has no raster under its lines
};

// The last image and what its writers read. The frame states also keep GL
// objects that do not depend on the mesh (the lighting and line textures),
// so a context that draws many images makes them once.
struct OffscreenFrame {
  FrameState frame;                    // the image's frame: its line pass and matrices
  FrameState scratch;                  // the frames drawn for the vector output
  std::vector<unsigned char> rgb;      // width x height, bottom row first
  std::vector<float> depth;            // with request.depth
  std::vector<unsigned char> shading;  // empty: no raster under the lines
  std::vector<float> band[2];          // the occluding and suggestive textures' bands
  std::vector<double> frame_ms;        // each frame of the settling
  std::vector<std::string> notes;      // what the image could not do as asked
  int width = 0, height = 0;
};

// A headless context that draws images one after another, each as a fresh
// process would draw it: every image starts from the GL state of a new
// context and from frame states that hold nothing of another mesh. The
// context is made on the first image and again when the size changes. Use
// it from one thread: the context is current on the thread that made it.
// Keep one at a time in a process: the end of a context ends the EGL
// display that every context of the process shares.
class OffscreenRenderer {
 public:
  OffscreenRenderer();
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer &) = delete;
  OffscreenRenderer &operator=(const OffscreenRenderer &) = delete;

  // Draws the settled frame of `mesh` (ready for opts: prepare_for_drawing)
  // and reads back what the request asks for; the mesh is only read. A size
  // beyond what the OpenGL can hold is clamped, with a note; frame().width
  // and height are what was drawn. False with the reason in *error when no
  // context can be made or the driver ran out of memory while drawing.
  bool draw(const Polyx &mesh, const DrawOptions &opts, const OffscreenRequest &request,
            std::string *error);

  // Makes the context for a width x height image, as draw would, and gives
  // the largest sides it can draw, to check a job against before drawing
  // it (render/render_job.h). False with the reason in *error as draw's.
  bool limits(int width, int height, DrawingLimits *out, std::string *error);

  const OffscreenFrame &frame() const { return frame_; }
  // The time the last draw took to make its context (or a limits call
  // before it), 0 when it had one.
  double context_ms() const { return context_ms_; }

 private:
  bool make_context(int width, int height, std::string *error);

  std::unique_ptr<HeadlessContext> context_;
  OffscreenFrame frame_;
  double context_ms_ = 0, new_context_ms_ = 0;
  int asked_width_ = 0, asked_height_ = 0;  // the size the context was made for
};

// The settings of a vector file beyond the frame.
struct VectorFileSettings {
  bool plot = false;
  double tolerance = 0.1;         // of a plotter drawing's simplification, pixels
  bool keep_short_paths = false;  // a plotter drawing's paths shorter than the pen's width
  double page_mm[2] = {0, 0};     // the page, or one pixel per unit when not both > 0
};

// Writes the frame as `format` ("png", "ppm", or with depth and export
// frames "svg" and "pdf") to `path`, whatever its name. The file appears
// only when written whole (mesh/io/safe_file.h). False with a message
// in *error (possibly empty) on failure. `report` receives the vector
// writer's notes and counts.
bool write_offscreen_file(const std::string &path, const std::string &format, const Polyx &mesh,
                          const DrawOptions &opts, const OffscreenFrame &frame,
                          const VectorFileSettings &settings, std::string *error,
                          VectorReport *report = nullptr);

}  // namespace orvex
