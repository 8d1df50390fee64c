// An OpenGL context without a window or X server: Mesa's surfaceless EGL
// platform with a compatibility-profile context, drawing into a framebuffer
// object of a fixed size. Immediate mode, display lists and glReadPixels
// work there as in a window.
#pragma once

#include <string>

namespace orvex {

class HeadlessContext {
 public:
  HeadlessContext() = default;
  ~HeadlessContext();
  HeadlessContext(const HeadlessContext &) = delete;
  HeadlessContext &operator=(const HeadlessContext &) = delete;

  // Makes a current context with a width x height RGBA + depth framebuffer
  // bound and the viewport set to it. A size beyond what the context can
  // hold (render/gl_limits.h) is clamped, and note() says so; width() and
  // height() give the size made. On failure (an out-of-memory driver among
  // the causes) returns false and says why in error().
  // Sets LP_NUM_THREADS, unless it is set, to headless_driver_threads.
  bool create(int width, int height);
  const std::string &error() const { return error_; }
  const std::string &note() const { return note_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void *display_ = nullptr;
  void *context_ = nullptr;
  unsigned framebuffer_ = 0, color_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
  std::string error_, note_;
};

// The rendering threads llvmpipe is given for a width x height target: one
// per 512 x 512 pixels (a frame is drawn in 64 x 64 tiles, so each keeps
// busy), no more than the cores this process may run on, and under an
// address-space limit (ulimit -v) no more than one per 512 MB of it;
// at least one.
int headless_driver_threads(int width, int height);

}  // namespace orvex
