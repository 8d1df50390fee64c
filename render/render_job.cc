/*
 * Checks a drawing request before anything is drawn. The outputs are read first, because the later
 * checks on page, background and plot depend on whether some output is vector or raster. The first
 * failure ends the search and supplies both the problem code and its message. Only a job that
 * passes has its size clamped to the drawing limits, so a bad size is refused and not quietly
 * reduced.
 */
#include "render/render_job.h"

#include <cstdio>

namespace orvex {

using namespace polyx;

namespace {

bool is_vector(const std::string &format) { return format == "svg" || format == "pdf"; }

std::string number(double x) {
  char text[32];
  // %g drops trailing zeros, so 10000 reads "10000" where std::to_string would give
  // "10000.000000".
  snprintf(text, sizeof text, "%g", x);
  return text;
}

// The first problem of the job's outputs and settings, with its words;
// JobProblem::none when it has none. Fills in the formats on the way.
JobProblem find_problem(const RenderJob &job, CheckedJob &out) {
  for (const std::string &path : job.outputs) {
    out.formats.push_back(output_format(path));
    // On this return `formats` ends with the empty entry of the refused path, and later outputs
    // have none.
    if (out.formats.back().empty()) {
      out.error = path + ": the output must end in .png, .ppm, .svg or .pdf";
      return JobProblem::format;
    }
    (is_vector(out.formats.back()) ? out.vector : out.raster) = true;
  }
  const std::string size = size_problem(job.width, job.height);
  if (!size.empty()) {
    out.error =
        "size " + std::to_string(job.width) + "x" + std::to_string(job.height) + ": " + size;
    return JobProblem::size;
  }
  if (!tolerance_ok(job.tolerance)) {
    out.error = "tolerance " + number(job.tolerance) + ": expected pixels from 0 to " +
                number(kMaxTolerance);
    return JobProblem::tolerance;
  }
  // Both sides 0 is no page asked for.
  const bool page = job.page_mm[0] != 0 || job.page_mm[1] != 0;
  // One side given alone still counts as a page: 210x0 gets here and is refused, since 0 is below
  // kMinPageMm.
  if (page && !page_mm_ok(job.page_mm[0], job.page_mm[1])) {
    out.error = "page " + number(job.page_mm[0]) + "x" + number(job.page_mm[1]) +
                " mm: expected WxH in millimetres, " + page_mm_range();
    return JobProblem::page;
  }
  // A job without outputs leaves `vector` false, so plot, page or background settings are refused
  // there too.
  if (!out.vector && (job.plot || page || job.background != Background::automatic)) {
    out.error = "--plot, --size-mm and --(no-)background are for .svg and .pdf";
    return JobProblem::vector_only;
  }
  // The frame of a plotter drawing leaves out what a raster beside it would show.
  if (job.plot && out.raster) {
    out.error = "--plot is for .svg and .pdf only";
    return JobProblem::plot_raster;
  }
  if (job.plot && job.background == Background::always) {
    out.error = "--plot leaves the raster out; --background contradicts it";
    return JobProblem::plot_background;
  }
  // A pen cannot leave out what the inset covers of the view under it.
  if (job.dual_viewport && job.plot) {
    out.error = "--plot draws one view; the dual viewport (key /) has no plotter drawing";
    return JobProblem::dual_plot;
  }
  return JobProblem::none;
}

}  // namespace

std::string output_format(const std::string &path) {
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "out.d/frame" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  const std::string ext = path.substr(dot + 1);
  // The comparison is case-sensitive, so "a.PNG" yields "".
  return ext == "png" || ext == "ppm" || is_vector(ext) ? ext : "";
}

std::string size_problem(int width, int height) {
  if (width >= 1 && height >= 1 && width <= kMaxJobSide && height <= kMaxJobSide) return "";
  return "expected WxH with sides 1 to " + std::to_string(kMaxJobSide);
}

// NaN fails both comparisons and is refused.
bool tolerance_ok(double pixels) { return pixels >= 0 && pixels <= kMaxTolerance; }

bool page_mm_ok(double width, double height) {
  return width >= kMinPageMm && height >= kMinPageMm && width <= kMaxPageMm && height <= kMaxPageMm;
}

std::string page_mm_range() { return number(kMinPageMm) + " to " + number(kMaxPageMm); }

CheckedJob check_render_job(const RenderJob &job, const DrawingLimits &limits) {
  CheckedJob out;
  out.job = job;
  out.problem = find_problem(job, out);
  // A refused job keeps the size it asked for, with no notes.
  if (!out.ok()) return out;
  std::string note;
  if (clamp_drawing_size(limits, &out.job.width, &out.job.height, &note)) out.notes.push_back(note);
  return out;
}

}  // namespace orvex
