// What the current OpenGL context allows and reports: the largest drawing
// area it can hold, and whether its driver ran out of memory. Both need a
// current context (a window's or a HeadlessContext).
#pragma once

#include <climits>
#include <string>

namespace orvex {

// The largest sides a drawing can have; a default one knows of no limit.
struct DrawingLimits {
  int width = INT_MAX, height = INT_MAX;
};

// The largest width and height that can be drawn and read back: the
// smaller of GL_MAX_VIEWPORT_DIMS and GL_MAX_RENDERBUFFER_SIZE for each.
void max_drawing_size(int *width, int *height);

// Clamps *width and *height to `limits`. False, changing nothing, when both
// fit; true when a side was clamped, with `*note` (when not null) saying
// so: "a drawing of 20000x700 is beyond what this OpenGL can hold (16384 x
// 16384); it is drawn at 16384x700". Needs no context.
bool clamp_drawing_size(const DrawingLimits &limits, int *width, int *height, std::string *note);

// The same against max_drawing_size of the current context.
bool clamp_drawing_size(int *width, int *height, std::string *note);

// Takes every error the context has recorded; true when one of them was
// GL_OUT_OF_MEMORY, after which nothing drawn or read back can be trusted.
// An out-of-memory error set aside on this thread counts too.
bool gl_out_of_memory();

// For code that checks its own GL calls: set_aside_gl_errors takes the
// errors recorded so far, keeping an out-of-memory error among them for the
// next gl_out_of_memory call; after the calls, gl_calls_failed takes the
// errors they recorded and says whether there was one.
void set_aside_gl_errors();
bool gl_calls_failed();

// Under an address-space limit (ulimit -v) Mesa's drivers do not check
// every allocation: llvmpipe can end the process with a segfault, or an
// abort of its code generator, when memory runs out. From this call on,
// such a signal ends the program with one line, "<program>: out of memory:
// the OpenGL driver failed (segmentation fault) under the address-space
// limit of N MB", and status 1. Without a limit nothing is installed, so
// that a crash stays a crash. For the part of a program that drives GL.
void end_driver_failures_under_memory_limit(const char *program);

}  // namespace orvex
