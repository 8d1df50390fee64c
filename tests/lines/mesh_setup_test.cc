#include "lines/mesh_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lines/draw_options.h"
#include "lines/option_check.h"
#include "tests/support/compare.h"
#include "tests/support/messages.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"
#include "tests/support/thread_count.h"

using namespace polyx;
using namespace orvex;

namespace {

// The announcing phrases of the library's messages, in order (without the
// connectivity look-ups, which depend on what an earlier call left).
// A message announces itself as "<phrase>... ", at the start of a line (or
// after a carriage return) or after the previous message's "... ".
std::vector<std::string> phrases(const std::string &err) {
  std::vector<std::string> out;
  for (size_t at = err.find("... "); at != std::string::npos; at = err.find("... ", at + 4)) {
    const size_t cut = at == 0 ? std::string::npos : err.find_last_of("\r\n.", at - 1);
    size_t from = cut == std::string::npos ? 0 : cut + 1;
    while (from < at && err[from] == ' ') from++;
    const std::string phrase = err.substr(from, at - from);
    auto starts = [&](const char *word) { return phrase.rfind(word, 0) == 0; };
    if (starts("Smoothing") || starts("Computing ") || phrase == "Subdividing mesh" ||
        phrase == "Building triangle strips")
      out.push_back(phrase);
  }
  return out;
}

// A torus with everything the drawing needs, as start-up leaves it.
class MeshOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The messages are part of what is checked; other suites may have quieted them.
    set_verbose(1);
    mesh = shapes::torus(1.0f, 0.4f, 24, 12);
    testing::internal::CaptureStderr();
    mesh.ensure_strips();
    mesh.ensure_bounding_sphere();
    mesh.ensure_normals();
    mesh.ensure_curvatures();
    mesh.ensure_curv_derivs();
    scales.smoothing_sigma = 0.5f * mesh.feature_size();
    testing::internal::GetCapturedStderr();
  }

  // Runs one operation; returns its phrases and keeps what it printed and returned.
  std::vector<std::string> run(MeshOp op) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    positions_changed = run_mesh_op(mesh, op, scales);
    err = testing::internal::GetCapturedStderr();
    out = testing::internal::GetCapturedStdout();
    return phrases(err);
  }

  void expect_ready_to_draw() {
    const size_t nv = mesh.vertices.size();
    EXPECT_EQ(mesh.normals.size(), nv);
    EXPECT_EQ(mesh.point_areas.size(), nv);
    EXPECT_EQ(mesh.k1.size(), nv);
    EXPECT_EQ(mesh.k2.size(), nv);
    EXPECT_EQ(mesh.dir1.size(), nv);
    EXPECT_EQ(mesh.dir2.size(), nv);
    EXPECT_EQ(mesh.curv_deriv.size(), nv);
    EXPECT_FALSE(mesh.strips.empty());
  }

  Polyx mesh;
  MeshScales scales;
  bool positions_changed = false;
  std::string out, err;
};

using Phrases = std::vector<std::string>;

}  // namespace

TEST_F(MeshOps, EachOperationRecomputesWhatItMadeStale) {
  struct Case {
    MeshOp op;
    Phrases phrases;
    bool positions_changed;
    float sigma_factor;
  };
  const Case cases[] = {
      {MeshOp::smooth_mesh,
       // The library smooths the normals with half the width first.
       {"Smoothing normals", "Smoothing", "Computing normals", "Computing point areas",
        "Computing curvatures", "Computing dcurv"},
       true,
       1.1f},
      {MeshOp::smooth_normals,
       {"Smoothing normals", "Computing curvatures", "Computing dcurv"},
       false,
       1.1f},
      {MeshOp::smooth_curv, {"Smoothing curvatures", "Computing dcurv"}, false, 1.1f},
      {MeshOp::smooth_dcurv, {"Smoothing curvature derivatives"}, false, 1.1f},
      {MeshOp::subdivide,
       {"Subdividing mesh", "Building triangle strips", "Computing normals",
        "Computing point areas", "Computing curvatures", "Computing dcurv"},
       true,
       1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << (int)c.op);
    SetUp();
    const float sigma = scales.smoothing_sigma;
    const uint64_t revision = mesh.revision;
    EXPECT_EQ(run(c.op), c.phrases);
    // Renderers learn of the change from the revision.
    EXPECT_NE(mesh.revision, revision);
    // The library's messages go to standard error only.
    EXPECT_EQ(out, "");
    EXPECT_EQ(positions_changed, c.positions_changed);
    EXPECT_EQ(scales.smoothing_sigma, sigma * c.sigma_factor);
    if (c.op != MeshOp::subdivide) {
      EXPECT_NE(err.find("Done.  Filtering took "), std::string::npos);
    }
    expect_ready_to_draw();
  }
}

TEST_F(MeshOps, SecondSmoothingIsTenPercentWider) {
  const float sigma = scales.smoothing_sigma;
  Polyx reference = mesh;
  testing::internal::CaptureStderr();
  reference.smooth_normals(sigma);
  reference.smooth_normals(sigma * 1.1f);
  testing::internal::GetCapturedStderr();
  run(MeshOp::smooth_normals);
  run(MeshOp::smooth_normals);
  ASSERT_EQ(mesh.normals.size(), reference.normals.size());
  for (size_t i = 0; i < mesh.normals.size(); i++) {
    EXPECT_NEAR(mesh.normals[i].x, reference.normals[i].x, 1e-6f) << i;
    EXPECT_NEAR(mesh.normals[i].y, reference.normals[i].y, 1e-6f) << i;
    EXPECT_NEAR(mesh.normals[i].z, reference.normals[i].z, 1e-6f) << i;
  }
  EXPECT_EQ(scales.smoothing_sigma, sigma * 1.1f * 1.1f);
}

TEST_F(MeshOps, ReplayedKeysRunTheirOperationsAndReturnWhatNeedsAWindow) {
  DrawOptions opts;
  const float sigma = scales.smoothing_sigma;
  testing::internal::CaptureStderr();
  const std::vector<SkippedKey> skipped = replay_keys("dqSxI ", mesh, opts, scales);
  const Phrases done = phrases(testing::internal::GetCapturedStderr());
  EXPECT_EQ(opts.draw_occluding_contours, 0);
  EXPECT_EQ(scales.smoothing_sigma, sigma * 1.1f);
  EXPECT_EQ(done.front(), "Smoothing normals");
  ASSERT_EQ(skipped.size(), 3u);
  EXPECT_EQ(skipped[0].key, 'q');
  EXPECT_EQ(skipped[0].action, KeyAction::quit);
  EXPECT_EQ(skipped[1].key, 'x');
  EXPECT_EQ(skipped[1].action, KeyAction::save_view);
  EXPECT_EQ(skipped[2].key, 'I');
  EXPECT_EQ(skipped[2].action, KeyAction::capture);
  expect_ready_to_draw();
}

TEST_F(MeshOps, SmoothingTheMeshKeepsTheBoundingSphere) {
  const Polyx::BSphere before = mesh.bounding_sphere;
  const std::vector<point> positions = mesh.vertices;
  run(MeshOp::smooth_mesh);
  EXPECT_NE(mesh.vertices[0].x, positions[0].x);
  EXPECT_EQ(mesh.bounding_sphere.center.x, before.center.x);
  EXPECT_EQ(mesh.bounding_sphere.radius, before.radius);
  EXPECT_TRUE(mesh.bounding_sphere.valid);
}

TEST_F(MeshOps, SubdivisionQuadruplesTheFacesAndRebuildsTheStrips) {
  const size_t nf = mesh.faces.size();
  const Polyx::BSphere before = mesh.bounding_sphere;
  run(MeshOp::subdivide);
  EXPECT_EQ(mesh.faces.size(), 4 * nf);
  // Length-prefixed strips: a strip of n vertices holds n - 2 triangles.
  size_t triangles = 0;
  for (size_t i = 0; i < mesh.strips.size(); i += mesh.strips[i] + 1)
    triangles += mesh.strips[i] - 2;
  EXPECT_EQ(triangles, 4 * nf);
  // Marked stale but left in place for the camera, which reads it as it is.
  EXPECT_FALSE(mesh.bounding_sphere.valid);
  EXPECT_EQ(mesh.bounding_sphere.radius, before.radius);
  EXPECT_EQ(mesh.bounding_sphere.center.z, before.center.z);
}

TEST(MeshSetup, FeatureScale) {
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

// The samples start afresh in each call: a mesh's scale does not depend on
// what was prepared before it in the process.
TEST(MeshSetup, FeatureScaleRepeatsFromCallToCall) {
  Polyx bumpy = shapes::torus(1.0f, 0.4f, 60, 30);
  bumpy.ensure_curvatures();
  // Curvatures that differ from vertex to vertex, so other samples give
  // another percentile.
  for (size_t i = 0; i < bumpy.k1.size(); i++) bumpy.k1[i] *= 1.0f + 0.001f * float(i % 97);
  const float first = compute_feature_scale(bumpy);
  Polyx other = shapes::sphere(1.0f, 10, 10);
  other.ensure_curvatures();
  compute_feature_scale(other);
  EXPECT_EQ(compute_feature_scale(bumpy), first);
}

// From about 130k faces the strips are built beside the rest of the start-up
// geometry. Whatever the thread count, prepare_mesh leaves the arrays and
// prints the messages (in their order) of the steps run in turn.
TEST(MeshSetup, PreparedBesideOrInTurnTheSameArraysAndMessages) {
  set_verbose(1);
  // Shuffled faces, so that the strips take long enough to overlap.
  Polyx base = shapes::torus(1.0f, 0.3f, 400, 200);
  uint32_t x = 0;
  for (size_t i = base.faces.size() - 1; i > 0; i--) {
    x = x * 1664525u + 1013904223u;
    std::swap(base.faces[i], base.faces[x % (i + 1)]);
  }
  Polyx in_turn = base;
  testing::internal::CaptureStderr();
  in_turn.ensure_strips();
  in_turn.ensure_bounding_sphere();
  in_turn.ensure_normals();
  in_turn.ensure_curvatures();
  in_turn.ensure_curv_derivs();
  const std::string want = testing::internal::GetCapturedStderr();
  ASSERT_NE(want.find("Computing dcurv... Done."), std::string::npos);
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    Polyx m = base;
    std::string err;
    thread_count::with(threads, [&] {
      testing::internal::CaptureStderr();
      prepare_mesh(m);
      err = testing::internal::GetCapturedStderr();
    });
    EXPECT_EQ(err, want);
    EXPECT_EQ(m.strips, in_turn.strips);
    EXPECT_TRUE(compare::same_bits(m.normals, in_turn.normals));
    EXPECT_TRUE(compare::same_bits(m.k1, in_turn.k1));
    EXPECT_TRUE(compare::same_bits(m.dir2, in_turn.dir2));
    EXPECT_TRUE(compare::same_bits(m.curv_deriv, in_turn.curv_deriv));
    EXPECT_EQ(m.bounding_sphere.radius, in_turn.bounding_sphere.radius);
  }
}

namespace {

// A torus as a file of strips gives it, with start-up behind it: no faces
// were read, so the connectivity tables were never built.
Polyx strips_only_torus(MeshScales &scales) {
  Polyx built = shapes::torus(1.0f, 0.4f, 24, 12);
  Polyx m;
  testing::internal::CaptureStderr();
  built.ensure_strips();
  m.vertices = built.vertices;
  m.strips = built.strips;
  scales = prepare_mesh(m);
  testing::internal::GetCapturedStderr();
  return m;
}

std::string stderr_of(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

}  // namespace

// What only some kinds read is made when the options draw them, and only
// then, so a drawing without them prints what it always printed.
TEST(PrepareForDrawing, MakesTheTablesOfTheKindsDrawn) {
  const struct {
    const char *name;
    int DrawOptions::*flag;
    bool vertex_faces, across_edge;
  } cases[] = {
      {"none", nullptr, false, false},
      {"apparent ridges", &DrawOptions::draw_apparent_ridges, true, false},
      {"boundaries", &DrawOptions::draw_boundaries, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MeshScales scales;
    Polyx m = strips_only_torus(scales);
    ASSERT_TRUE(m.vertex_faces.empty() && m.face_across_edge.empty());
    DrawOptions opts;
    if (c.flag) opts.*c.flag = 1;
    const uint64_t revision = m.revision;
    const std::string err = stderr_of([&] { prepare_for_drawing(m, opts, scales); });
    EXPECT_EQ(m.revision, revision);
    EXPECT_EQ(!m.vertex_faces.empty(), c.vertex_faces);
    EXPECT_EQ(m.face_across_edge.size() == m.faces.size(), c.across_edge);
    EXPECT_EQ(err.empty(), c.flag == nullptr) << err;
    // Once made ready, again is nothing and silent.
    const Polyx ready = m;
    EXPECT_EQ(stderr_of([&] { prepare_for_drawing(m, opts, scales); }), "");
    EXPECT_EQ(m.vertex_faces, ready.vertex_faces);
    EXPECT_EQ(m.face_across_edge, ready.face_across_edge);
  }
}

// After a subdivision the camera goes on with the old sphere; topographic
// lines span the mesh as it is, so they alone have it computed again.
TEST(PrepareForDrawing, TopographicLinesRenewTheSphereTheCameraKept) {
  for (const bool topo : {false, true}) {
    SCOPED_TRACE(topo ? "topographic lines" : "none");
    MeshScales scales;
    Polyx m = strips_only_torus(scales);
    stderr_of([&] { run_mesh_op(m, MeshOp::subdivide, scales); });
    const Polyx::BSphere kept = m.bounding_sphere;
    ASSERT_FALSE(kept.valid);
    DrawOptions opts;
    opts.draw_topo_lines = topo;
    const std::string err = stderr_of([&] { prepare_for_drawing(m, opts, scales); });
    EXPECT_EQ(m.bounding_sphere.valid, topo);
    EXPECT_EQ(err.find("Computing bounding sphere") != std::string::npos, topo) << err;
    if (!topo) {
      EXPECT_EQ(m.bounding_sphere.radius, kept.radius);
    }
  }
}

// The direction fields' length is sampled once per revision, from the mesh
// alone: half the feature size from the seed after three samplings, while
// start-up's smoothing width samples from seed 0.
TEST(PrepareForDrawing, DirectionLengthOncePerRevision) {
  MeshScales scales;
  Polyx m = strips_only_torus(scales);
  EXPECT_EQ(scales.smoothing_sigma, 0.5f * m.feature_size());
  const DrawOptions opts;
  prepare_for_drawing(m, opts, scales);
  const float length = scales.direction_length;
  EXPECT_EQ(length, 0.5f * m.feature_size(m.feature_size_seed(3)));
  EXPECT_EQ(scales.direction_revision, m.revision);
  EXPECT_GT(length, 0.0f);
  prepare_for_drawing(m, opts, scales);
  EXPECT_EQ(scales.direction_length, length);

  testing::internal::CaptureStderr();
  run_mesh_op(m, MeshOp::subdivide, scales);
  testing::internal::GetCapturedStderr();
  prepare_for_drawing(m, opts, scales);
  EXPECT_EQ(scales.direction_revision, m.revision);
  EXPECT_EQ(scales.direction_length, 0.5f * m.feature_size(m.feature_size_seed(3)));
  // Edges half as long after a midpoint-like split.
  EXPECT_LT(scales.direction_length, 0.75f * length);
}

// The size exponent is that of the largest side; the rescaling exponent is
// 0 within the sizes drawn as they are, else the size exponent.
TEST(MeshSetup, LengthExponentFollowsTheLargestSide) {
  struct Case {
    float side;
    int size, rescale;
  };
  const Case cases[] = {{1.0f, 0, 0},     {3.0f, 1, 0},         {1.5e6f, 20, 0},
                        {2.2e6f, 21, 21}, {1e30f, 99, 99},      {0.0625f, -4, 0},
                        {0.06f, -5, -5},  {1e-30f, -100, -100}, {1e-39f, -130, -130}};
  for (const Case &c : cases) {
    Polyx m = shapes::grid(3, 2);
    for (point &p : m.vertices) p *= c.side / 3.0f;  // the grid is 3 x 2
    EXPECT_EQ(size_exponent(m), c.size) << c.side;
    EXPECT_EQ(length_exponent_for(size_exponent(m)), c.rescale) << c.side;
  }
  EXPECT_EQ(size_exponent(Polyx()), 0);
}

// Rescaled in preparation, a mesh far from unit size holds its shape at
// unit size, and the sphere's message gives the units it came in.
TEST(MeshSetup, ExtremeMeshesArePreparedAtUnitSize) {
  const float scale = std::ldexp(1.0f, 100);
  Polyx unit = shapes::torus(1.0f, 0.4f, 24, 12), big = unit;
  for (point &p : big.vertices) p *= scale;
  const MeshScales unit_scales = prepare_mesh(unit, MeshUnits::rescale_extremes);
  testing::internal::CaptureStderr();
  const MeshScales big_scales = prepare_mesh(big, MeshUnits::rescale_extremes);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(unit_scales.length_exponent, 0);
  EXPECT_EQ(big_scales.length_exponent, 101);  // the torus is 2.8 across
  for (size_t i = 0; i < unit.vertices.size(); i++)
    EXPECT_EQ(big.vertices[i] * 2.0f, unit.vertices[i]);
  EXPECT_EQ(big.bounding_sphere.radius * 2, unit.bounding_sphere.radius);
  EXPECT_EQ(big_scales.feature_scale * 2, unit_scales.feature_scale);
  EXPECT_NE(said.find("radius = 1.77"), std::string::npos) << said;
}

// Start-up mends an inside-out file unless mend_mesh is off, which keeps
// the file's faces and says nothing of them.
TEST(OpenMesh, MendsAtStartUpUnlessTheOptionIsOff) {
  testfiles::TempDir dir;
  Polyx inside_out = shapes::cube();
  for (Face &f : inside_out.faces) f = Face(f[0], f[2], f[1]);
  const std::string path = dir.path() + "/inside_out.off";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(inside_out.write_mesh(path.c_str()));
  testing::internal::GetCapturedStderr();
  for (const char *value : {"true", "false"}) {
    DrawOptions opts;
    ASSERT_EQ(set_option(opts, "mend_mesh", value), "");
    const testfiles::RecordedMessages recorded;
    MeshScales scales;
    Polyx *m = open_mesh(path.c_str(), scales, nullptr, opts.mend_mesh);
    ASSERT_NE(m, nullptr);
    const std::string notes = recorded.text(MessageKind::note);
    if (opts.mend_mesh) {
      EXPECT_EQ(m->faces, shapes::cube().faces);
      EXPECT_EQ(notes, "Flipped 12 of 12 faces in [" + path +
                           "] to wind each part one way and outwards\n");
    } else {
      EXPECT_EQ(m->faces, inside_out.faces);
      EXPECT_EQ(notes, "");
    }
    delete m;
  }
  EXPECT_EQ(DrawOptions().mend_mesh, 1);
}
