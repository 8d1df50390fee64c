#include "render/gl_limits.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "lines/polyx_names.h"
#include "mesh/io/safe_file.h"

namespace orvex {

using namespace polyx;

void max_drawing_size(int *width, int *height) {
  GLint viewport[2] = {0, 0}, renderbuffer = 0;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  // A query the context does not know leaves its value at 0: no limit then.
  glGetError();
  auto limit = [](GLint a, GLint b) {
    const int x = a > 0 ? a : INT_MAX, y = b > 0 ? b : INT_MAX;
    return std::min(x, y);
  };
  *width = limit(viewport[0], renderbuffer);
  *height = limit(viewport[1], renderbuffer);
}

bool clamp_drawing_size(const DrawingLimits &limits, int *width, int *height, std::string *note) {
  const int most_w = limits.width, most_h = limits.height;
  if (*width <= most_w && *height <= most_h) return false;
  const int w = std::min(*width, most_w), h = std::min(*height, most_h);
  if (note) {
    *note = "a drawing of " + std::to_string(*width) + "x" + std::to_string(*height) +
            " is beyond what this OpenGL can hold (" + std::to_string(most_w) + " x " +
            std::to_string(most_h) + "); it is drawn at " + std::to_string(w) + "x" +
            std::to_string(h);
  }
  *width = w;
  *height = h;
  return true;
}

bool clamp_drawing_size(int *width, int *height, std::string *note) {
  DrawingLimits limits;
  max_drawing_size(&limits.width, &limits.height);
  return clamp_drawing_size(limits, width, height, note);
}

namespace {

// An out-of-memory error taken by set_aside_gl_errors, still to be reported;
// per thread, as each thread has its own current context.
thread_local bool out_of_memory_set_aside = false;

// Takes every error the context has recorded: *out_of_memory when one was
// GL_OUT_OF_MEMORY; returns whether there was any.
bool take_gl_errors(bool *out_of_memory) {
  bool any = false;
  // Bounded: a context that is lost may report an error forever.
  for (int i = 0; i < 64; i++) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    any = true;
    *out_of_memory = *out_of_memory || e == GL_OUT_OF_MEMORY;
  }
  return any;
}

}  // namespace

bool gl_out_of_memory() {
  bool out = out_of_memory_set_aside;
  out_of_memory_set_aside = false;
  take_gl_errors(&out);
  return out;
}

void set_aside_gl_errors() {
  bool out = false;
  take_gl_errors(&out);
  out_of_memory_set_aside = out_of_memory_set_aside || out;
}

bool gl_calls_failed() {
  bool out = false;
  return take_gl_errors(&out);
}

namespace {

// Made before any failure: a signal handler may not allocate or format.
char segv_line[512], bus_line[512], abort_line[512];

void on_driver_failure(int sig) {
  remove_unfinished_safe_files();
  const char *line = sig == SIGSEGV ? segv_line : sig == SIGBUS ? bus_line : abort_line;
  size_t n = strlen(line);
  while (n) {
    const ssize_t w = write(2, line, n);
    if (w <= 0) break;
    line += w;
    n -= size_t(w);
  }
  _exit(1);
}

}  // namespace

void end_driver_failures_under_memory_limit(const char *program) {
  rlimit as;
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return;
  const unsigned long long mb = (unsigned long long)(as.rlim_cur >> 20);
  const struct {
    char *line;
    const char *what;
  } kinds[] = {{segv_line, "segmentation fault"}, {bus_line, "bus error"}, {abort_line, "abort"}};
  for (const auto &k : kinds)
    snprintf(k.line, sizeof segv_line,
             "\n%s: out of memory: the OpenGL driver failed (%s) under the address-space limit "
             "of %llu MB\n",
             program, k.what, mb);
  // A fault from an exhausted stack still gets its line.
  static char alternate[64 * 1024];
  stack_t stack = {};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  struct sigaction act = {};
  act.sa_handler = on_driver_failure;
  act.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&act.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT}) sigaction(sig, &act, nullptr);
}

}  // namespace orvex
