#include "render/headless_context.h"

#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "render/gl_limits.h"

namespace orvex {

namespace {

// Under an address-space limit the driver fails to start for want of
// memory as often as for any other reason.
std::string memory_hint() {
  rlimit as;
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return "";
  return " (out of memory? the address-space limit is " + std::to_string(as.rlim_cur >> 20) +
         " MB)";
}

}  // namespace

int headless_driver_threads(int width, int height) {
  cpu_set_t set;
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  const int64_t pixels = int64_t(std::max(width, 1)) * std::max(height, 1);
  int64_t n = std::min<int64_t>((pixels + (1 << 18) - 1) >> 18, cores);
  rlimit as;
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
    n = std::min<int64_t>(n, int64_t(as.rlim_cur >> 29));
  return int(std::max<int64_t>(n, 1));
}

HeadlessContext::~HeadlessContext() {
  if (!display_) return;
  EGLDisplay dpy = (EGLDisplay)display_;
  if (framebuffer_) {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteRenderbuffers(1, &color_);
    glDeleteRenderbuffers(1, &depth_);
  }
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_) eglDestroyContext(dpy, (EGLContext)context_);
  // The display stays initialised for the rest of the process (the next
  // context takes it up again): Mesa's eglTerminate unloads the driver
  // having freed less than it took, which LeakSanitizer reports as leaks
  // of the program.
}

bool HeadlessContext::create(int width, int height) {
  // llvmpipe, Mesa's software renderer, starts one rendering thread per
  // core when the display is initialised (it reads LP_NUM_THREADS then),
  // and each takes tens of megabytes of address space (stack, malloc arena,
  // code): fifteen of them leave nothing of a 2 GB address-space limit for
  // the mesh. The count that the target needs is set unless the user chose
  // one; other drivers ignore the variable.
  const std::string threads = std::to_string(headless_driver_threads(width, height));
  setenv("LP_NUM_THREADS", threads.c_str(), 0);
  auto get_platform_display =
      (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
  if (!get_platform_display) {
    error_ = "EGL has no eglGetPlatformDisplayEXT";
    return false;
  }
  EGLDisplay dpy =
      get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) {
    error_ = "cannot open the surfaceless EGL display" + memory_hint();
    return false;
  }
  display_ = dpy;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error_ = "EGL cannot bind desktop OpenGL";
    return false;
  }
  // Nothing is drawn to an EGL surface, so any configuration will do; where
  // the display offers none, a context without one is asked for.
  const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = EGL_NO_CONFIG_KHR;
  EGLint n = 0;
  if (!eglChooseConfig(dpy, config_attribs, &config, 1, &n) || n < 1) config = EGL_NO_CONFIG_KHR;
  const EGLint context_attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, context_attribs);
  if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    error_ = "cannot make a surfaceless OpenGL context current" + memory_hint();
    return false;
  }
  context_ = ctx;
  clamp_drawing_size(&width, &height, &note_);
  // Errors from before (none are expected) must not pass for the storage's.
  gl_out_of_memory();

  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glGenRenderbuffers(1, &color_);
  glBindRenderbuffer(GL_RENDERBUFFER, color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  glGenRenderbuffers(1, &depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (gl_out_of_memory()) {
    error_ = "out of memory for a " + size + " framebuffer";
    return false;
  }
  // llvmpipe leaves a framebuffer incomplete when its storage cannot be had.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error_ = "the " + size + " framebuffer object is incomplete (out of memory?)";
    return false;
  }
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, width, height);
  width_ = width;
  height_ = height;
  return true;
}

}  // namespace orvex
