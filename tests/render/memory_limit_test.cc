// orvex-render under an address-space limit (ulimit -v): a small drawing
// fits 2 GB, and what does not fit ends with status 1 and one line saying
// that memory ran out, leaving whatever was at the output as it was.
// AddressSanitizer reserves terabytes of address space, so instrumented
// builds cannot run under such a limit at all and skip these tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mesh/io/mesh_writer.h"
#include "render/headless_context.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"

using namespace polyx;
using namespace orvex;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using testfiles::read_all;
using testfiles::TempDir;

struct ToolRun {
  int status = -1;
  std::string err;
};

// orvex-render with `args` in `dir`, under `ulimit -v kilobytes`.
ToolRun render_limited(const TempDir &dir, long kilobytes, const std::string &args) {
  const std::string cmd = "cd " + dir.path() + " && ulimit -v " + std::to_string(kilobytes) +
                          " && " + ORVEX_RENDER + " " + args + " >out.txt 2>err.txt";
  const int s = system(("bash -c '" + cmd + "'").c_str());
  ToolRun r;
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
  r.err = read_all(dir.path() + "/err.txt");
  return r;
}

std::string last_line(const std::string &text) {
  std::string s = text;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.rfind('\n') == std::string::npos ? 0 : s.rfind('\n') + 1);
}

std::string write_sphere(const TempDir &dir, int rings, int segments) {
  Polyx m = shapes::sphere(1.0f, rings, segments);
  const std::string name = dir.path() + "/sphere.ply";
  testing::internal::CaptureStderr();
  write_mesh_file(name.c_str(), &m);
  testing::internal::GetCapturedStderr();
  return name;
}

// Mesa's renderer would start a thread per core, which alone took most of
// 2 GB of address space on a machine of 15 cores.
TEST(MemoryLimit, ASmallDrawingFitsTwoGigabytes) {
  if (kSanitized) GTEST_SKIP() << "sanitized builds cannot run under ulimit -v";
  TempDir dir;
  write_sphere(dir, 20, 40);
  const ToolRun r = render_limited(dir, 2000000, "--size 200x150 sphere.ply -o s.png");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/s.png"));
}

// Wherever between reading and drawing the limit falls (the large scratch
// arrays of the per-vertex sums among the places), the run ends with a
// drawing or with the one line: never with a crash.
TEST(MemoryLimit, EveryLimitEndsWithADrawingOrOneLine) {
  if (kSanitized) GTEST_SKIP() << "sanitized builds cannot run under ulimit -v";
  TempDir dir;
  write_sphere(dir, 40, 80);
  for (long megabytes = 250; megabytes <= 700; megabytes += 50) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    // Four Loop subdivisions: 1.6 million faces.
    const ToolRun r =
        render_limited(dir, megabytes * 1024, "--keys VVVV --size 200x150 sphere.ply -o out.png");
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
    if (r.status == 1) {
      EXPECT_NE(last_line(r.err).find("out of memory"), std::string::npos) << r.err;
    }
  }
}

// Each case ends with status 1 and a last line saying that memory ran out;
// the file that was at the output is untouched and no temporary is left.
TEST(MemoryLimit, WhatDoesNotFitEndsWithOneLine) {
  if (kSanitized) GTEST_SKIP() << "sanitized builds cannot run under ulimit -v";
  const struct {
    const char *what;
    long kilobytes;
    const char *args;
  } cases[] = {
      // Five Loop subdivisions: 6.5 million faces.
      {"a mesh too large", 600000, "--keys VVVVV --size 200x150 sphere.ply -o out.png"},
      {"a framebuffer too large", 2000000, "--size 16384x16384 sphere.ply -o out.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_sphere(dir, 40, 80);
    dir.write("out.png", "the old image");
    const ToolRun r = render_limited(dir, c.kilobytes, c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string line = last_line(r.err);
    EXPECT_EQ(line.rfind(std::string(ORVEX_RENDER) + ": ", 0), 0u) << r.err;
    EXPECT_NE(line.find("out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(read_all(dir.path() + "/out.png"), "the old image");
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
      (void)e;
      files++;
    }
    EXPECT_EQ(files, 4);  // sphere.ply, out.png, out.txt, err.txt
  }
}

// One rendering thread per 512 x 512 pixels (started), up to what the
// cores (and an address-space limit) allow, which a huge target reaches.
TEST(HeadlessDriverThreads, FollowTheTargetSize) {
  const int most = headless_driver_threads(100000, 100000);
  EXPECT_GE(most, 1);
  const struct {
    int width, height, threads;
  } cases[] = {{1, 1, 1}, {512, 512, 1}, {513, 512, 2}, {820, 700, 3}, {1024, 1024, 4}};
  for (const auto &c : cases)
    EXPECT_EQ(headless_driver_threads(c.width, c.height), std::min(c.threads, most))
        << c.width << "x" << c.height;
}

}  // namespace
