// What one drawing is asked to be and where it goes: its files and their
// formats, its size, and the settings of a vector page. orvex-render and
// the Python module check a job here, so that both refuse, clamp and note
// alike.
#pragma once

#include <string>
#include <vector>

#include "render/gl_limits.h"
#include "render/offscreen.h"

namespace orvex {

// Sides beyond this are a mistake; those up to it that the OpenGL cannot
// hold are clamped, with a note.
constexpr int kMaxJobSide = 1 << 20;
// The page of a vector drawing, per side: a smaller one leaves cairo a
// scale too small to invert ("invalid matrix"), a larger one is a mistake.
// And how far a plotter's path may stray in its simplification (pixels).
constexpr double kMinPageMm = 1;
constexpr double kMaxPageMm = 10000;
constexpr double kMaxTolerance = 1000;

// One drawing, written to every output from the one frame.
struct RenderJob {
  std::vector<std::string> outputs;  // files; each extension names its format; none: no file
  int width = 820, height = 700;     // the drawing area, pixels
  double page_mm[2] = {0, 0};        // the vector page; not both > 0: a pixel per unit
  bool plot = false;                 // a vector drawing for a pen plotter
  double tolerance = 0.1;            // of the plotter's simplification
  bool keep_short_paths = false;     // plot the paths shorter than the pen's width (dots)
  Background background = Background::automatic;
  bool dual_viewport = false;  // the options draw two views side by side
};

enum class JobProblem {
  none,
  size,             // a side outside 1 to kMaxJobSide
  format,           // an output's extension is not png, ppm, svg or pdf
  tolerance,        // outside 0 to kMaxTolerance
  page,             // page_mm asked, with a side not in [kMinPageMm, kMaxPageMm]
  vector_only,      // plot, page_mm or background without an .svg or .pdf
  plot_raster,      // plot with a raster output beside the vector ones
  plot_background,  // plot, which has no raster under its lines, with background always
  dual_plot,        // plot with the dual viewport, whose inset covers part of the other view
};

// A job as it will be drawn, or why it cannot be.
struct CheckedJob {
  RenderJob job;                        // the size clamped to the limits
  std::vector<std::string> formats;     // "png", "ppm", "svg" or "pdf", one per output
  bool vector = false, raster = false;  // some output is .svg/.pdf, some .png/.ppm
  std::vector<std::string> notes;       // what is drawn otherwise than asked
  JobProblem problem = JobProblem::none;
  std::string error;  // the first problem, as orvex-render words it
  bool ok() const { return problem == JobProblem::none; }
};

// Checks the job's size, outputs and settings and clamps its size to
// `limits` (render/gl_limits.h), with a note. With the default limits
// nothing is clamped: a front end checks what it was asked before it has a
// context, and again with the context's limits to draw.
CheckedJob check_render_job(const RenderJob &job, const DrawingLimits &limits = DrawingLimits());

// The format of an output from its extension ("png" for "a/b.png"), or ""
// when it has none of the four.
std::string output_format(const std::string &path);

// For front ends that word a bad value themselves as they parse it: empty
// when a job may ask for width x height, else why not ("expected WxH with
// sides 1 to 1048576").
std::string size_problem(int width, int height);
bool tolerance_ok(double pixels);
bool page_mm_ok(double width, double height);
// The sides page_mm_ok takes, for messages: "1 to 10000".
std::string page_mm_range();

}  // namespace orvex
