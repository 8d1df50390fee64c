// An OpenGL context without a window or X server: Mesa's surfaceless EGL
// platform with a compatibility-profile context, drawing into a framebuffer
// object of a fixed size. Immediate mode, display lists and glReadPixels
// work there as in a window.
#pragma once

#include <string>

class HeadlessContext {
 public:
  HeadlessContext() = default;
  ~HeadlessContext();
  HeadlessContext(const HeadlessContext &) = delete;
  HeadlessContext &operator=(const HeadlessContext &) = delete;

  // Makes a current context with a width x height RGBA + depth framebuffer
  // bound and the viewport set to it. On failure returns false and says why
  // in error().
  bool create(int width, int height);
  const std::string &error() const { return error_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void *display_ = nullptr;
  void *context_ = nullptr;
  unsigned framebuffer_ = 0, color_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
  std::string error_;
};
