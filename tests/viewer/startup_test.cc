#include "viewer/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/shapes.h"
#include "viewer/viewer_state.h"

namespace {

// argv as the program sees it, with the program name first.
struct Args {
  std::vector<std::string> words;
  std::vector<char *> ptrs;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    words.insert(words.begin(), "orvex");
    for (std::string &s : words) ptrs.push_back(&s[0]);
    ptrs.push_back(nullptr);
  }
  int argc() const { return (int)words.size(); }
  char **argv() { return ptrs.data(); }
};

}  // namespace

TEST(Startup, ViewFilename) {
  const std::pair<const char *, const char *> cases[] = {
      {"bunny.ply", "bunny.xf"}, {"bunny", "bunny.xf"},   {"a.b.ply", "a.b.xf"},
      {"./model", ".xf"},        {"dir.d/mesh", "dir.xf"}, {"-", "-.xf"},
  };
  for (const auto &c : cases) EXPECT_EQ(view_filename_for(c.first), c.second) << c.first;
}

TEST(Startup, SizeArguments) {
  struct Case {
    std::vector<std::string> args;
    int width, height;
    float sc, ph;
  };
  const Case cases[] = {
      {{"mesh.ply"}, 820, 700, 0.01f, 0.04f},
      {{"+640,480", "mesh.ply"}, 640, 480, 0.01f, 0.04f},
      {{"+640,480,0.05,0.1", "mesh.ply"}, 640, 480, 0.05f, 0.1f},
      {{"+640", "mesh.ply"}, 640, 700, 0.01f, 0.04f},
      // Later arguments override earlier ones, and the last one is scanned too.
      {{"+640,480", "-d", "+100,200", "+300"}, 300, 200, 0.01f, 0.04f},
  };
  for (const Case &c : cases) {
    ViewerState s;
    Args a(c.args);
    scan_size_args(a.argc(), a.argv(), s);
    EXPECT_EQ(s.window_width, c.width) << c.args[0];
    EXPECT_EQ(s.window_height, c.height) << c.args[0];
    EXPECT_FLOAT_EQ(s.sc_thresh, c.sc) << c.args[0];
    EXPECT_FLOAT_EQ(s.ph_thresh, c.ph) << c.args[0];
  }
}

TEST(Startup, OptionLetters) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-dDh", "mesh.ply"}, "dDh"},
      {{"-e", "--", "-d", "mesh.ply"}, "e"},
      {{"-e", "+640,480", "-d", "mesh.ply"}, "e"},   // a size argument ends them
      {{"mesh.ply", "-d"}, ""},                      // only when they come first
      {{"-a", "-bc", "-"}, "abc"},                   // the last argument is the mesh
      {{"-lll"}, ""},
  };
  for (const auto &c : cases) {
    Args a(c.first);
    EXPECT_EQ(option_letters(a.argc(), a.argv()), c.second) << c.first[0];
  }
}

TEST(Startup, FeatureScale) {
  // Curvatures are set by hand: the scale depends only on their magnitudes.
  Polyx flat = shapes::grid(10, 10);
  flat.k1.assign(flat.vertices.size(), 0.0f);
  flat.k2.assign(flat.vertices.size(), 0.0f);
  flat.ensure_bounding_sphere();
  EXPECT_FLOAT_EQ(compute_feature_scale(flat), 0.05f * flat.bounding_sphere.radius);

  // A sphere of radius 2: every |k| is 0.5, so 0.01 / 0.5, below the 0.1 limit.
  Polyx ball = shapes::sphere(2.0f, 20, 20);
  ball.k1.assign(ball.vertices.size(), 0.5f);
  ball.k2.assign(ball.vertices.size(), -0.5f);
  EXPECT_NEAR(compute_feature_scale(ball), 0.02f, 1e-6f);

  // Half the magnitudes are 0.01 and half 1: the 10th percentile is 0.01,
  // so the scale is 1 (under the limit of 5); a wrong rank would give 0.01.
  Polyx spread = shapes::sphere(100.0f, 30, 30);
  spread.k1.assign(spread.vertices.size(), 1.0f);
  spread.k2.assign(spread.vertices.size(), 0.01f);
  EXPECT_NEAR(compute_feature_scale(spread), 1.0f, 1e-5f);

  // No curvature sample: the radius limit.
  Polyx none = shapes::triangle();
  none.ensure_bounding_sphere();
  EXPECT_FLOAT_EQ(compute_feature_scale(none), 0.05f * none.bounding_sphere.radius);
}
