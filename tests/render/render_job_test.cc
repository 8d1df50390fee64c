// The job check that orvex-render and the Python module share: each
// problem with its words, the formats of good jobs, and the clamp to the
// limits, with no GL context.
#include "render/render_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/param_name.h"

using namespace polyx;
using namespace orvex;

namespace {

using Strings = std::vector<std::string>;

// One row of the job table. The test compares formats only when problem is none, so a failing row
// can leave them empty.
struct JobCase {
  const char *name;
  RenderJob job;
  JobProblem problem;
  const char *error;  // for a problem
  Strings formats;    // for a good job
};

// Fields other than the outputs keep the defaults of RenderJob. The expected messages rely on
// them: a row that sets only the height to 0 expects "size 820x0", so a new default size means new
// texts here.
RenderJob job_with(Strings outputs) {
  RenderJob job;
  job.outputs = std::move(outputs);
  return job;
}

// The change runs on the finished job by reference, after the outputs are in place, so a row
// spells out only what differs from the defaults.
template <class Change>
RenderJob job_with(Strings outputs, Change change) {
  RenderJob job = job_with(std::move(outputs));
  change(job);
  return job;
}

// Which problem is reported depends on the whole list of outputs. Plot with only a .png is
// vector_only, but with an .svg beside the .png it is plot_raster. A background passes in that
// mixed case, since one of the files can use it.
const JobCase kCases[] = {
    {"a png", job_with({"out.png"}), JobProblem::none, "", {"png"}},
    {"every format of one frame",
     job_with({"a.ppm", "d/b.svg", "c.d/c.pdf", "e.png"}),
     JobProblem::none,
     "",
     {"ppm", "svg", "pdf", "png"}},
    {"no file", job_with({}), JobProblem::none, "", {}},
    {"the smallest and largest sides",
     job_with({"a.png"},
              [](RenderJob &j) {
                // Both bounds are inclusive, and one job tries the two ends at once. The row for
                // kMaxJobSide + 1 below is the first width that fails.
                j.width = 1;
                j.height = kMaxJobSide;
              }),
     JobProblem::none,
     "",
     {"png"}},
    {"a plotter page",
     job_with({"a.svg"},
              [](RenderJob &j) {
                // The tolerance and both page sides sit exactly on their bounds, which must pass.
                // Background::never agrees with plot, while Background::always is a problem of its
                // own further down.
                j.plot = true;
                j.tolerance = kMaxTolerance;
                j.page_mm[0] = kMaxPageMm;
                j.page_mm[1] = kMinPageMm;
                j.background = Background::never;
              }),
     JobProblem::none,
     "",
     {"svg"}},
    {"background with a raster beside",
     job_with({"a.png", "a.svg"}, [](RenderJob &j) { j.background = Background::always; }),
     JobProblem::none,
     "",
     {"png", "svg"}},
    {"the dual viewport in a raster",
     job_with({"a.png"}, [](RenderJob &j) { j.dual_viewport = true; }),
     JobProblem::none,
     "",
     {"png"}},
    {"the dual viewport in vector files",
     job_with({"a.svg", "a.pdf"}, [](RenderJob &j) { j.dual_viewport = true; }),
     JobProblem::none,
     "",
     {"svg", "pdf"}},

    {"an unknown extension",
     job_with({"a.png", "out.jpg"}),
     JobProblem::format,
     "out.jpg: the output must end in .png, .ppm, .svg or .pdf",
     {}},
    {"no extension",
     job_with({"dir.svg/out"}),
     JobProblem::format,
     "dir.svg/out: the output must end in .png, .ppm, .svg or .pdf",
     {}},
    {"an upper-case extension",
     job_with({"OUT.PNG"}),
     JobProblem::format,
     "OUT.PNG: the output must end in .png, .ppm, .svg or .pdf",
     {}},
    {"a zero side",
     job_with({"a.png"}, [](RenderJob &j) { j.height = 0; }),
     JobProblem::size,
     "size 820x0: expected WxH with sides 1 to 1048576",
     {}},
    {"a side beyond the bound",
     job_with({"a.png"}, [](RenderJob &j) { j.width = kMaxJobSide + 1; }),
     JobProblem::size,
     "size 1048577x700: expected WxH with sides 1 to 1048576",
     {}},
    {"a negative tolerance",
     job_with({"a.svg"}, [](RenderJob &j) { j.tolerance = -1; }),
     JobProblem::tolerance,
     "tolerance -1: expected pixels from 0 to 1000",
     {}},
    {"a tolerance that is no number",
     job_with({"a.svg"}, [](RenderJob &j) { j.tolerance = NAN; }),
     JobProblem::tolerance,
     "tolerance nan: expected pixels from 0 to 1000",
     {}},
    {"a page with one side",
     job_with({"a.svg"}, [](RenderJob &j) { j.page_mm[0] = 100; }),
     JobProblem::page,
     "page 100x0 mm: expected WxH in millimetres, 1 to 10000",
     {}},
    {"a page too large",
     job_with({"a.pdf"},
              [](RenderJob &j) {
                // The first side is fine and the second is 1 mm over, so this fails only if both
                // sides are checked.
                j.page_mm[0] = 100;
                j.page_mm[1] = 10001;
              }),
     JobProblem::page,
     "page 100x10001 mm: expected WxH in millimetres, 1 to 10000",
     {}},
    {"plot in a raster",
     job_with({"a.png"}, [](RenderJob &j) { j.plot = true; }),
     JobProblem::vector_only,
     "--plot, --size-mm and --(no-)background are for .svg and .pdf",
     {}},
    {"a page for a raster",
     job_with({"a.ppm"}, [](RenderJob &j) { j.page_mm[0] = j.page_mm[1] = 100; }),
     JobProblem::vector_only,
     "--plot, --size-mm and --(no-)background are for .svg and .pdf",
     {}},
    {"no background in a raster",
     job_with({"a.png"}, [](RenderJob &j) { j.background = Background::never; }),
     JobProblem::vector_only,
     "--plot, --size-mm and --(no-)background are for .svg and .pdf",
     {}},
    {"plot with a raster beside",
     job_with({"a.svg", "a.png"}, [](RenderJob &j) { j.plot = true; }),
     JobProblem::plot_raster,
     "--plot is for .svg and .pdf only",
     {}},
    {"plot on a background",
     job_with({"a.svg"},
              [](RenderJob &j) {
                j.plot = true;
                j.background = Background::always;
              }),
     JobProblem::plot_background,
     "--plot leaves the raster out; --background contradicts it",
     {}},
    {"the dual viewport in a plotter drawing",
     job_with({"a.svg"},
              [](RenderJob &j) {
                // Each of these two settings passes alone in a vector file, as rows above show;
                // only the pair is a problem.
                j.dual_viewport = true;
                j.plot = true;
              }),
     JobProblem::dual_plot,
     "--plot draws one view; the dual viewport (key /) has no plotter drawing",
     {}},
};

class RenderJobCheck : public testing::TestWithParam<JobCase> {};

// Runs one row through the check without passing limits, so the size must come back as asked, even
// at kMaxJobSide, and there must be no notes.
TEST_P(RenderJobCheck, FindsTheFirstProblemOrTheFormats) {
  const JobCase &c = GetParam();
  const CheckedJob checked = check_render_job(c.job);
  EXPECT_EQ(checked.problem, c.problem);
  // The error is a std::string, so this compares the text and not pointers. For a good job it
  // requires an empty error.
  EXPECT_EQ(checked.error, c.error);
  EXPECT_EQ(checked.ok(), c.problem == JobProblem::none);
  EXPECT_TRUE(checked.notes.empty());
  // For a problem the formats, the flags and the size are left unchecked.
  if (!checked.ok()) return;
  EXPECT_EQ(checked.formats, c.formats);
  bool vector = false, raster = false;
  // The conditional picks one of the two variables and the assignment sets it. For {"png", "svg"}
  // both end up true; for a job with no files both stay false.
  for (const std::string &f : c.formats) (f == "svg" || f == "pdf" ? vector : raster) = true;
  EXPECT_EQ(checked.vector, vector);
  EXPECT_EQ(checked.raster, raster);
  EXPECT_EQ(checked.job.width, c.job.width);
  EXPECT_EQ(checked.job.height, c.job.height);
}

// GoogleTest needs a distinct name for each row, so two rows must not give the same result from
// param_name.
INSTANTIATE_TEST_SUITE_P(Jobs, RenderJobCheck, testing::ValuesIn(kCases),
                         [](const auto &info) { return param_name(info.param.name); });

// The asked size, the limits and the size expected after the clamp, each width first.
struct ClampCase {
  int width, height, limit_w, limit_h, drawn_w, drawn_h;
  const char *note;  // "" when nothing is clamped
};

class RenderJobClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(RenderJobClamp, ClampsToTheLimitsWithANote) {
  const ClampCase &c = GetParam();
  RenderJob job = job_with({"a.png"});
  job.width = c.width;
  job.height = c.height;
  const CheckedJob checked = check_render_job(job, DrawingLimits{c.limit_w, c.limit_h});
  ASSERT_TRUE(checked.ok()) << checked.error;
  EXPECT_EQ(checked.job.width, c.drawn_w);
  EXPECT_EQ(checked.job.height, c.drawn_h);
  // A clamped job carries exactly one note, even when both sides are cut, as in the 8192 x 4096
  // row.
  EXPECT_EQ(checked.notes, c.note[0] ? Strings{c.note} : Strings{});
}

// A side equal to its limit is not clamped. Each side is cut on its own, without keeping the
// proportions: 20000x700 within 16384x16384 becomes 16384x700.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RenderJobClamp,
    testing::Values(
        ClampCase{16384, 16384, 16384, 16384, 16384, 16384, ""},
        ClampCase{20000, 700, 16384, 16384, 16384, 700,
                  "a drawing of 20000x700 is beyond what this OpenGL can hold (16384 x 16384); "
                  "it is drawn at 16384x700"},
        ClampCase{kMaxJobSide, kMaxJobSide, 8192, 4096, 8192, 4096,
                  "a drawing of 1048576x1048576 is beyond what this OpenGL can hold (8192 x "
                  "4096); it is drawn at 8192x4096"},
        ClampCase{100, 5000, 4096, 4096, 100, 4096,
                  "a drawing of 100x5000 is beyond what this OpenGL can hold (4096 x 4096); it "
                  "is drawn at 100x4096"}),
    [](const auto &info) {
      // Gives names such as 20000x700_in_16384x16384, which hold only the letters, digits and
      // underscores that GoogleTest accepts. Two rows with the same size and limits would clash.
      return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_in_" +
             std::to_string(info.param.limit_w) + "x" + std::to_string(info.param.limit_h);
    });

// The width is far over the limit of 100, so a clamp would show; the format problem must leave it
// at 20000 and add no note.
TEST(RenderJob, ABadJobIsNotClamped) {
  RenderJob job = job_with({"a.gif"});
  job.width = 20000;
  const CheckedJob checked = check_render_job(job, DrawingLimits{100, 100});
  EXPECT_EQ(checked.problem, JobProblem::format);
  EXPECT_TRUE(checked.notes.empty());
  EXPECT_EQ(checked.job.width, 20000);
}

// A page from 1 mm to kMaxPageMm per side; smaller ones leave cairo a scale
// it cannot invert.
TEST(RenderJob, PageSidesFromOneMillimetre) {
  struct Case {
    double width, height;
    bool ok;
  };
  // Covers both sides of each bound. NAN compares false with everything, so it is refused only if
  // the check asks whether a side is inside the range, not whether it is outside.
  const Case cases[] = {
      {kMinPageMm, kMinPageMm, true},
      {1, kMaxPageMm, true},
      {210, 297, true},
      {0.999, 10, false},
      {10, 0.5, false},
      {1e-300, 1e-300, false},
      {0, 10, false},
      {10, -1, false},
      {NAN, 10, false},
      {10, kMaxPageMm + 1, false},
      {INFINITY, 10, false},
  };
  for (const Case &c : cases) {
    // std::to_string prints six decimals, so the 1e-300 row is traced as 0.000000x0.000000.
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(page_mm_ok(c.width, c.height), c.ok);
    RenderJob job;
    job.outputs = {"a.pdf"};
    job.page_mm[0] = c.width;
    job.page_mm[1] = c.height;
    // The same sides go through the whole job check, so that it and page_mm_ok cannot drift apart.
    const CheckedJob checked = check_render_job(job);
    EXPECT_EQ(checked.problem, c.ok ? JobProblem::none : JobProblem::page);
    if (!c.ok) {
      // Only the end of the message is compared, because it starts with the page's own sides,
      // which differ from row to row.
      EXPECT_NE(checked.error.find("millimetres, 1 to 10000"), std::string::npos) << checked.error;
    }
  }
}

TEST(RenderJob, FrontEndsWordTheSameBounds) {
  EXPECT_EQ(size_problem(1, 1), "");
  // This is the part after the colon in the job error; check_render_job puts "size 820x0: " or the
  // like before it.
  EXPECT_EQ(size_problem(0, 5), "expected WxH with sides 1 to 1048576");
  // The words are the same whichever side fails and whether it is too small or too large.
  EXPECT_EQ(size_problem(5, kMaxJobSide + 1), size_problem(0, 5));
  EXPECT_TRUE(tolerance_ok(0) && tolerance_ok(kMaxTolerance));
  EXPECT_FALSE(tolerance_ok(kMaxTolerance * 1.001) || tolerance_ok(NAN));
  // Only a dot in the last part of the path starts an extension, so "a.svg/c" has none, while
  // ".pdf" counts even with nothing before the dot. A missing and an unknown extension both give
  // an empty string.
  EXPECT_EQ(output_format("a.b/c.svg"), "svg");
  EXPECT_EQ(output_format(".pdf"), "pdf");
  EXPECT_EQ(output_format("a.svg/c"), "");
  EXPECT_EQ(output_format("a.tiff"), "");
}

}  // namespace
