#include "render/offscreen.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>

#include "lines/polyx_names.h"
#include "mesh/Polyx.h"
#include "mesh/io/safe_file.h"
#include "render/camera.h"
#include "render/export_frames.h"
#include "render/gl_limits.h"
#include "render/headless_context.h"
#include "render/image_file.h"

namespace orvex {

using namespace polyx;

namespace {

using Clock = std::chrono::steady_clock;

// A frame state as a new process starts it, keeping the names of the
// textures, which hold nothing of a mesh. The surface buffers hold the last
// mesh's surface, so they go.
void reset_frame_state(FrameState &state) {
  const LightingTextures lighting = state.render.shading.lighting;
  const unsigned contour = state.render.textures.contour_texture;
  const unsigned suggestive = state.render.textures.suggestive_texture;
  state.render.shading.release_surface();
  state = FrameState();
  state.render.shading.lighting = lighting;
  state.render.textures.contour_texture = contour;
  state.render.textures.suggestive_texture = suggestive;
}

// The frames the vector output reads besides the frame itself: the shading
// (unless left out, or plain white by default) and each texture band.
void draw_export_frames(const Polyx &mesh, const DrawOptions &opts, const OffscreenRequest &req,
                        const FrameView &view, const int area[4], OffscreenFrame &out) {
  bool same = true, all_same = true;
  if (!req.plot && req.background != Background::never) {
    out.shading = redraw_rgb(mesh, shading_only(opts), view, area, out.frame, out.scratch, &same);
    all_same &= same;
    if (req.background == Background::automatic && all_white(out.shading)) out.shading.clear();
  }
  if (out.frame.render.lines.textured)
    for (const TexturedContour which : kTexturedContours) {
      if (!(which == TexturedContour::occluding ? opts.draw_occluding_contours
                                                : opts.draw_suggestive_contours))
        continue;
      out.band[(int)which] = band_darkness(redraw_rgb(mesh, texture_band_only(opts, which), view,
                                                      area, out.frame, out.scratch, &same));
      all_same &= same;
    }
  if (!all_same) out.notes.push_back("a frame drawn for the vector output had another projection");
}

}  // namespace

OffscreenRenderer::OffscreenRenderer() = default;

OffscreenRenderer::~OffscreenRenderer() = default;

bool OffscreenRenderer::make_context(int width, int height, std::string *error) {
  // A size the context cannot hold is clamped when it is made, so the
  // context is kept while the same size, or the size it was clamped to, is
  // asked for again.
  if (context_ && ((asked_width_ == width && asked_height_ == height) ||
                   (context_->width() == width && context_->height() == height)))
    return true;
  // The textures named by the frame states die with the old context.
  frame_ = OffscreenFrame();
  context_.reset();
  const Clock::time_point t0 = Clock::now();
  auto context = std::make_unique<HeadlessContext>();
  if (!context->create(width, height)) {
    if (error) *error = "no OpenGL context: " + context->error();
    return false;
  }
  context_ = std::move(context);
  asked_width_ = width;
  asked_height_ = height;
  new_context_ms_ += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return true;
}

bool OffscreenRenderer::limits(int width, int height, DrawingLimits *out, std::string *error) {
  if (!make_context(width, height, error)) return false;
  max_drawing_size(&out->width, &out->height);
  return true;
}

bool OffscreenRenderer::draw(const Polyx &mesh, const DrawOptions &opts,
                             const OffscreenRequest &req, std::string *error) {
  const bool made = make_context(req.width, req.height, error);
  context_ms_ = new_context_ms_;
  new_context_ms_ = 0;
  if (!made) return false;
  reset_frame_state(frame_.frame);
  reset_frame_state(frame_.scratch);
  frame_.rgb.clear();
  frame_.depth.clear();
  frame_.shading.clear();
  frame_.band[0].clear();
  frame_.band[1].clear();
  frame_.notes.clear();
  const int width = context_->width(), height = context_->height();
  if (width != req.width || height != req.height) frame_.notes.push_back(context_->note());
  frame_.width = width;
  frame_.height = height;

  // The image leaves the GL state as it found it: the next one starts from
  // what a new context has, as in a new process.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  // The second view starts as the main one, as after the viewer's reset.
  Camera camera, camera_dual;
  const Xform xf = req.xf, xf_dual = req.xf;
  FrameView view;
  view.xf = &xf;
  view.camera = &camera;
  view.xf_dual = &xf_dual;
  view.camera_dual = &camera_dual;
  view.feature_scale = req.feature_scale;
  view.direction_length = req.direction_length;
  const int area[4] = {0, 0, width, height};
  frame_.frame_ms = draw_settled_frame(mesh, opts, view, area, frame_.frame);
  frame_.rgb = read_rgb_pixels(0, 0, width, height);
  if (req.depth || req.export_frames) {
    frame_.depth.resize(size_t(width) * height);
    glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, frame_.depth.data());
  }
  if (req.export_frames) draw_export_frames(mesh, opts, req, view, area, frame_);
  glPopClientAttrib();
  glPopAttrib();
  // A driver that could not allocate (textures, the read-back) may have
  // drawn nothing or part of the frame.
  if (gl_out_of_memory()) {
    if (error) *error = "out of memory in the OpenGL driver while drawing";
    return false;
  }
  return true;
}

bool write_offscreen_file(const std::string &path, const std::string &format, const Polyx &mesh,
                          const DrawOptions &opts, const OffscreenFrame &f,
                          const VectorFileSettings &settings, std::string *error,
                          VectorReport *report) {
  if (format == "ppm") return write_ppm_bottom_up(path, f.width, f.height, f.rgb, error);
  if (format == "png") return write_png_bottom_up(path, f.width, f.height, f.rgb, error);
  if (format != "svg" && format != "pdf") {
    if (error) *error = "no writer for ." + format;
    return false;
  }
  if (f.depth.size() != size_t(f.width) * f.height) {
    if (error) *error = "the frame was drawn without its depth";
    return false;
  }
  // A FIFO or a device is written directly, a regular file whole or not
  // at all, as the raster files are.
  SafeFile file;
  if (!file.open(path, "." + format)) {
    if (error) *error = file.why();
    return false;
  }
  const int viewport[4] = {0, 0, f.width, f.height};
  VectorInput in;
  in.pass = &f.frame.render.lines;
  in.width = f.width;
  in.height = f.height;
  in.modelview = f.frame.main_view.modelview;
  in.projection = f.frame.main_view.projection;
  in.viewport = viewport;
  in.depth = f.depth.data();
  in.hidden_lines = opts.draw_hidden_lines != 0;
  in.background_rgb = f.shading.empty() ? nullptr : f.shading.data();
  in.mesh = &mesh;
  in.options = &opts;
  for (int which = 0; which < 2; which++)
    in.band_darkness[which] = f.band[which].empty() ? nullptr : f.band[which].data();
  in.plot = settings.plot;
  in.plot_tolerance = settings.tolerance;
  in.plot_keep_short_paths = settings.keep_short_paths;
  in.page_mm[0] = settings.page_mm[0];
  in.page_mm[1] = settings.page_mm[1];
  // In dual mode the frame's big view is the second one; the main view
  // lies in the inset.
  if (opts.dual_viewport) {
    const InsetRect r = inset_rect(0, 0, f.width, f.height);
    in.dual = true;
    in.inset[0] = r.x;
    in.inset[1] = r.y;
    in.inset[2] = r.size;
    in.modelview = f.frame.dual_view.modelview;
    in.projection = f.frame.dual_view.projection;
    in.inset_modelview = f.frame.main_view.modelview;
    in.inset_projection = f.frame.main_view.projection;
  }
  std::string message;
  if (!write_vector_stream(file.stream(), format, in, error ? error : &message, report)) {
    file.abandon();
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.why();
    return false;
  }
  return true;
}

}  // namespace orvex
