/*
 * Checks the state of a mesh around its derived data: what a fresh one holds, what clear_derived
 * drops at each level, what is left when memory runs out during a fill, and which calls give a new
 * revision. Much of it is driven by tables. The Part list lets the clear_derived tests go through
 * the mesh piece by piece, and the Fill list pairs emptying an array with computing it again. The
 * usual pattern is to build a complete mesh, copy it, change the copy and compare the two.
 * Progress messages are captured throughout, either to be discarded or to be compared.
 */
#include "mesh/Polyx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "tests/support/alloc_failures.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

TEST(Polyx, FreshMeshIsEmpty) {
  Polyx m;
  // No grid is written as -1, not 0; the "grid size" part further down tests for the same value.
  EXPECT_EQ(m.grid_width, -1);
  EXPECT_EQ(m.grid_height, -1);
  EXPECT_EQ(m.flag_counter, 0u);
  EXPECT_TRUE(m.vertices.empty() && m.faces.empty() && m.strips.empty() && m.grid.empty());
  EXPECT_TRUE(m.colors.empty() && m.confidences.empty() && m.flags.empty() && m.normals.empty());
  EXPECT_TRUE(m.dir1.empty() && m.dir2.empty() && m.k1.empty() && m.k2.empty());
  EXPECT_TRUE(m.curv_deriv.empty() && m.corner_areas.empty() && m.point_areas.empty());
  EXPECT_TRUE(m.vertex_neighbors.empty() && m.vertex_faces.empty() && m.face_across_edge.empty());
  EXPECT_FALSE(m.bounding_box.valid);
  EXPECT_FALSE(m.bounding_sphere.valid);
  EXPECT_EQ(m.bounding_sphere.radius, 0.0f);
}

TEST(Polyx, LogProgressFollowsVerboseFlag) {
  testing::internal::CaptureStderr();
  // The result is the number of characters written, as with printf: "Reading " is 8, "x" is 1 and
  // "... " is 4, together 13.
  int n = log_progress("Reading %s... ", "x");
  set_verbose(0);
  int quiet = log_progress("hidden");
  // The flag is global, so it goes back on before anything is checked and later tests get their
  // messages.
  set_verbose(1);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 13);
  EXPECT_EQ(quiet, 0);
  EXPECT_EQ(out, "Reading x... ");
}

TEST(Vec, NormalizeFallsBackToXAxis) {
  // Neither a zero vector nor one with a NaN has a direction, and both must become the x axis
  // instead of spreading NaN.
  vec zero(0, 0, 0), nan(NAN, 0, 0), v(0, 3, 4);
  normalize(zero);
  normalize(nan);
  EXPECT_EQ(zero, vec(1, 0, 0));
  EXPECT_EQ(nan, vec(1, 0, 0));
  // normalize scales in place and returns the length from before: (0, 3, 4) has length 5, so y
  // becomes 3 / 5 = 0.6.
  EXPECT_FLOAT_EQ(normalize(v), 5.0f);
  EXPECT_FLOAT_EQ(v.y, 0.6f);
}

// ---- clear_derived

namespace {

using Stale = Polyx::Stale;

// Runs something and throws away what it wrote to standard error. Google Test allows one capture
// at a time, so run must not capture by itself or call quietly again. Nor may an exception leave
// run, as the capture would then stay open; callers that expect one catch it inside.
void quietly(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  testing::internal::GetCapturedStderr();
}

// Every array filled and both bounding records valid: a lifted 2 x 2 grid
// of quads held as faces, strips and a range grid at once.
Polyx filled_mesh() {
  Polyx m = shapes::grid(2, 2);
  // The product x * y bends the flat grid into a saddle.
  for (point &p : m.vertices) p.z = 0.1f * p.x * p.y;
  m.grid_width = m.grid_height = 3;
  // A 2 x 2 grid of quads has 3 x 3 = 9 vertices, and each grid cell refers to the vertex of its
  // own number.
  for (int i = 0; i < 9; i++) m.grid.push_back(i);
  for (size_t i = 0; i < m.vertices.size(); i++) {
    m.colors.push_back(Color(0.1f * i, 0.5f, 1));
    m.confidences.push_back(1.0f + i);
  }
  quietly([&] {
    // Normals, areas and curvatures are not asked for by name: they get filled on the way to what
    // is. ClearDerived asserts that no part was left empty.
    m.ensure_curv_derivs();
    m.ensure_strips();
    m.ensure_neighbors();
    m.ensure_bounding_box();
    m.ensure_bounding_sphere();
  });
  // Any value but 0 would do: flag_counter counts as emptied at 0, so a 5 that survives can be
  // told from a cleared one.
  m.flags.assign(m.vertices.size(), 5);
  m.flag_counter = 5;
  return m;
}

// One part of a mesh: whether it is emptied (an empty array, a record not
// valid, no grid size), and whether it is as in another mesh.
struct Part {
  std::string name;
  std::function<bool(const Polyx &)> emptied;
  std::function<bool(const Polyx &, const Polyx &)> same;
};

// Makes a Part from a pointer to a member, so one function serves arrays of any element type. The
// lambdas capture the pointer by value because they outlive this call.
template <class T>
Part array_part(const std::string &name, std::vector<T> Polyx::*a) {
  return {name, [a](const Polyx &m) { return (m.*a).empty(); },
          [a](const Polyx &m, const Polyx &o) { return compare::same_bits(m.*a, o.*a); }};
}
// The nested lists hold ints, for which plain == is already an exact comparison.
Part table_part(const std::string &name, std::vector<std::vector<int>> Polyx::*a) {
  return {name, [a](const Polyx &m) { return (m.*a).empty(); },
          [a](const Polyx &m, const Polyx &o) { return m.*a == o.*a; }};
}

// Lists the pieces of a mesh under the names that StaleCase::emptied uses. The link is by string,
// so a name has to be spelled the same in both places, and a new array needs an entry here to be
// checked at all. For the two bounding records only the valid mark is compared; the ClearDerived
// test compares their values itself.
std::vector<Part> all_parts() {
  return {
      array_part("vertices", &Polyx::vertices),
      array_part("faces", &Polyx::faces),
      array_part("strips", &Polyx::strips),
      array_part("grid", &Polyx::grid),
      {"grid size", [](const Polyx &m) { return m.grid_width == -1 && m.grid_height == -1; },
       [](const Polyx &m, const Polyx &o) {
         return m.grid_width == o.grid_width && m.grid_height == o.grid_height;
       }},
      array_part("colors", &Polyx::colors),
      array_part("confidences", &Polyx::confidences),
      array_part("flags", &Polyx::flags),
      {"flag_counter", [](const Polyx &m) { return m.flag_counter == 0; },
       [](const Polyx &m, const Polyx &o) { return m.flag_counter == o.flag_counter; }},
      array_part("normals", &Polyx::normals),
      array_part("dir1", &Polyx::dir1),
      array_part("dir2", &Polyx::dir2),
      array_part("k1", &Polyx::k1),
      array_part("k2", &Polyx::k2),
      array_part("curv_deriv", &Polyx::curv_deriv),
      array_part("corner_areas", &Polyx::corner_areas),
      array_part("point_areas", &Polyx::point_areas),
      {"bounding_box", [](const Polyx &m) { return !m.bounding_box.valid; },
       [](const Polyx &m, const Polyx &o) { return m.bounding_box.valid == o.bounding_box.valid; }},
      {"bounding_sphere", [](const Polyx &m) { return !m.bounding_sphere.valid; },
       [](const Polyx &m, const Polyx &o) {
         return m.bounding_sphere.valid == o.bounding_sphere.valid;
       }},
      table_part("vertex_neighbors", &Polyx::vertex_neighbors),
      table_part("vertex_faces", &Polyx::vertex_faces),
      array_part("face_across_edge", &Polyx::face_across_edge),
  };
}

struct StaleCase {
  const char *name;
  Stale level;
  // Names of the parts the level must empty. Each part not named here must come through unchanged.
  std::vector<std::string> emptied;
};

// This list, kGeometryParts and kStaleCases are built at run time from one another. Within one
// source file that happens in order of definition, so they must stay in this order.
const std::vector<std::string> kCurvatureParts = {"k1", "k2", "dir1", "dir2", "curv_deriv"};

// Takes the first list by value and appends to that copy, so the shared constants are not altered.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kGeometryParts =
    joined(kCurvatureParts, {"normals", "corner_areas", "point_areas"});

// The levels nest, each emptying all that the one before does: 1 part, then 5, 8 and 17. Of the 22
// parts the last level leaves vertices, faces, colors, confidences and flag_counter. The bounding
// records outlast the geometry level and lose their valid mark only at connectivity.
const StaleCase kStaleCases[] = {
    {"curv_derivs", Stale::curv_derivs, {"curv_deriv"}},
    {"curvatures", Stale::curvatures, kCurvatureParts},
    {"geometry", Stale::geometry, kGeometryParts},
    {"connectivity", Stale::connectivity,
     joined(kGeometryParts,
            {"flags", "strips", "grid", "grid size", "vertex_neighbors", "vertex_faces",
             "face_across_edge", "bounding_box", "bounding_sphere"})},
};

class ClearDerived : public testing::TestWithParam<StaleCase> {};

TEST_P(ClearDerived, EmptiesItsLevelAndKeepsTheRest) {
  const Polyx before = filled_mesh();
  // A part that was empty from the start would pass the emptied check below without clear_derived
  // doing anything, so the test stops here if one is.
  for (const Part &p : all_parts()) ASSERT_FALSE(p.emptied(before)) << p.name << " not filled";
  Polyx m = before;
  // A lambda called on the spot, so that the capture encloses clear_derived alone and the result
  // can be const. Clearing has to be silent.
  const std::string out = [&] {
    testing::internal::CaptureStderr();
    m.clear_derived(GetParam().level);
    return testing::internal::GetCapturedStderr();
  }();
  EXPECT_EQ(out, "");
  const std::vector<std::string> &emptied = GetParam().emptied;
  for (const Part &p : all_parts()) {
    if (std::find(emptied.begin(), emptied.end(), p.name) != emptied.end()) {
      EXPECT_TRUE(p.emptied(m)) << p.name << " kept";
    } else {
      EXPECT_TRUE(p.same(m, before)) << p.name << " changed";
    }
  }
  // Marked not valid or not, the records keep their values for the camera.
  EXPECT_TRUE(compare::same_bits(
      std::vector<point>{m.bounding_box.min, m.bounding_box.max, m.bounding_sphere.center},
      std::vector<point>{before.bounding_box.min, before.bounding_box.max,
                         before.bounding_sphere.center}));
  EXPECT_EQ(m.bounding_sphere.radius, before.bounding_sphere.radius);
}

// The last argument turns the case name into part of the test name, where Google Test accepts only
// letters, digits and underscores; names in the table must be unique and keep to that.
INSTANTIATE_TEST_SUITE_P(Levels, ClearDerived, testing::ValuesIn(kStaleCases),
                         [](const testing::TestParamInfo<StaleCase> &i) { return i.param.name; });

// The viewer's smoothing operations used to empty a few arrays by hand
// (an empty k1 or point_areas is enough to have all of its group
// recomputed); the levels that replace those lists must lead to the same
// recomputation, bit for bit and message for message.
struct ViewerOp {
  const char *name;
  std::function<void(Polyx &)> smooth;
  // Empties the short list of arrays; level is the one that must lead to the same recomputation.
  std::function<void(Polyx &)> by_hand;
  Stale level;
};

const ViewerOp kViewerOps[] = {
    {"smooth_mesh", [](Polyx &m) { m.smooth_mesh(0.3f); },
     [](Polyx &m) {
       m.point_areas.clear();
       m.normals.clear();
       m.k1.clear();
       m.curv_deriv.clear();
     },
     Stale::geometry},
    {"smooth_normals", [](Polyx &m) { m.smooth_normals(0.3f); },
     [](Polyx &m) {
       m.k1.clear();
       m.curv_deriv.clear();
     },
     Stale::curvatures},
    {"smooth_curvatures", [](Polyx &m) { m.smooth_curvatures(0.3f); },
     [](Polyx &m) { m.curv_deriv.clear(); }, Stale::curv_derivs},
};

class ClearDerivedAfter : public testing::TestWithParam<ViewerOp> {};

TEST_P(ClearDerivedAfter, RecomputesAsTheHandListDid) {
  Polyx by_hand = shapes::torus(1.0f, 0.3f, 24, 12);
  // Pushes the vertices outwards by factors that repeat every five: 1.00, 1.04, 1.08, 1.02, 1.06.
  // The uneven surface gives neighbouring vertices different values, so that a stale array is not
  // right by accident.
  for (size_t i = 0; i < by_hand.vertices.size(); i++)
    by_hand.vertices[i] *= 1.0f + 0.02f * (float)((i * 7) % 5);
  // Everything is computed before the smoothing, so there are old values for the two ways of
  // clearing to deal with.
  quietly([&] { by_hand.ensure_curv_derivs(); });
  quietly([&] { GetParam().smooth(by_hand); });
  // Copied after the smoothing and before either clearing, so the two meshes differ only in how
  // they are cleared.
  Polyx by_level = by_hand;
  GetParam().by_hand(by_hand);
  by_level.clear_derived(GetParam().level);

  // Asks for each group in turn and returns the messages, which show what was really computed
  // again and in what order.
  auto recompute = [](Polyx &m) {
    testing::internal::CaptureStderr();
    m.ensure_normals();
    m.ensure_point_areas();
    m.ensure_curvatures();
    m.ensure_curv_derivs();
    return testing::internal::GetCapturedStderr();
  };
  const std::string expected_log = recompute(by_hand);
  EXPECT_EQ(recompute(by_level), expected_log);
  // Two empty logs would also be equal; this makes sure that something was recomputed.
  EXPECT_NE(expected_log, "");
  for (const Part &p : all_parts()) EXPECT_TRUE(p.same(by_level, by_hand)) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Smoothing, ClearDerivedAfter, testing::ValuesIn(kViewerOps),
                         [](const testing::TestParamInfo<ViewerOp> &i) { return i.param.name; });

}  // namespace

// ---- memory that runs out inside a parallel loop

namespace {

// One derived array: how to empty it, fill it, see it absent, and compare it.
struct Fill {
  const char *what;
  // empty removes just the array under test, and fill is the ensure call that brings it back. What
  // the array is computed from stays in place, as the test starts from a complete mesh.
  std::function<void(Polyx &)> empty, fill;
  std::function<bool(const Polyx &)> absent;
  std::function<bool(const Polyx &, const Polyx &)> same;
};

const Fill kFills[] = {
    {"vertex-to-face lists", [](Polyx &m) { m.vertex_faces.clear(); },
     [](Polyx &m) { m.ensure_vertex_faces(); },
     [](const Polyx &m) { return m.vertex_faces.empty(); },
     [](const Polyx &a, const Polyx &b) { return a.vertex_faces == b.vertex_faces; }},
    {"normals", [](Polyx &m) { m.normals.clear(); }, [](Polyx &m) { m.ensure_normals(); },
     [](const Polyx &m) { return m.normals.empty(); },
     [](const Polyx &a, const Polyx &b) { return compare::same_bits(a.normals, b.normals); }},
    {"point areas",
     [](Polyx &m) {
       // One ensure call fills both area arrays, so they are emptied, looked for and compared
       // together.
       m.point_areas.clear();
       m.corner_areas.clear();
     },
     [](Polyx &m) { m.ensure_point_areas(); },
     [](const Polyx &m) { return m.point_areas.empty() && m.corner_areas.empty(); },
     [](const Polyx &a, const Polyx &b) {
       return compare::same_bits(a.point_areas, b.point_areas) &&
              compare::same_bits(a.corner_areas, b.corner_areas);
     }},
    {"curvatures", [](Polyx &m) { m.clear_derived(Stale::curvatures); },
     [](Polyx &m) { m.ensure_curvatures(); },
     [](const Polyx &m) {
       // The curvatures level empties curv_deriv as well, but ensure_curvatures is not asked to
       // bring it back, so neither check of this entry looks at it.
       return m.k1.empty() && m.k2.empty() && m.dir1.empty() && m.dir2.empty();
     },
     [](const Polyx &a, const Polyx &b) {
       return compare::same_bits(a.k1, b.k1) && compare::same_bits(a.k2, b.k2) &&
              compare::same_bits(a.dir1, b.dir1) && compare::same_bits(a.dir2, b.dir2);
     }},
    {"curvature derivatives", [](Polyx &m) { m.curv_deriv.clear(); },
     [](Polyx &m) { m.ensure_curv_derivs(); }, [](const Polyx &m) { return m.curv_deriv.empty(); },
     [](const Polyx &a, const Polyx &b) { return compare::same_bits(a.curv_deriv, b.curv_deriv); }},
};

}  // namespace

// The failure reaches the caller as bad_alloc once the loop has stopped;
// the array it was filling is absent, not half filled (which the next
// ensure call would take for whole), and that call fills it as if nothing
// had happened. A failure early in the loop and one late.
TEST(Polyx, AFillThatRunsOutOfMemoryInALoopLeavesItsArrayAbsent) {
  Polyx base = shapes::torus(1.0f, 0.3f, 200, 100);
  quietly([&] {
    // The finished mesh serves twice: each round starts from a copy of it, and the refilled array
    // is compared with it.
    base.ensure_curv_derivs();
    base.ensure_vertex_faces();
  });
  for (int threads : thread_count::kParallel) {
    const thread_count::Scoped scoped(threads);
    for (const Fill &fill : kFills) {
      for (long nth : {1L, 2L}) {
        SCOPED_TRACE(std::string(fill.what) + ", " + std::to_string(threads) +
                     " threads, allocation " + std::to_string(nth));
        Polyx m = base;
        fill.empty(m);
        {
          // Lives only to the end of the inner block, so the second fill below runs with
          // allocations working again.
          const alloc_failures::InsideLoops failing(nth);
          // EXPECT_THROW sits inside the lambda so that the exception is caught before it could
          // pass through quietly and leave the capture open.
          quietly([&] { EXPECT_THROW(fill.fill(m), std::bad_alloc); });
          // Without a failed allocation the checks that follow would say nothing about recovery,
          // so the round must not go on.
          ASSERT_TRUE(failing.failed()) << "no allocation failed: the test shows nothing";
        }
        EXPECT_TRUE(fill.absent(m));
        // The same call on the same mesh: had the failure left a partly filled array, this would
        // take it as done and the comparison would fail.
        quietly([&] { fill.fill(m); });
        EXPECT_TRUE(fill.same(m, base));
      }
    }
  }
}

// Renderers keep what they made of a mesh while its revision stays: every
// change takes a number that no mesh had before, and what only reads or
// fills in what is absent keeps it, as a copy does.
TEST(Polyx, EveryChangeTakesANewRevision) {
  struct Case {
    const char *name;
    std::function<void(Polyx &)> run;
    // True if the call must give a new revision, false if it must keep the one it found.
    bool changes;
  };
  const Case cases[] = {
      {"clear_derived(curv_derivs)", [](Polyx &m) { m.clear_derived(Stale::curv_derivs); }, true},
      {"clear_derived(curvatures)", [](Polyx &m) { m.clear_derived(Stale::curvatures); }, true},
      {"clear_derived(geometry)", [](Polyx &m) { m.clear_derived(Stale::geometry); }, true},
      {"clear_derived(connectivity)", [](Polyx &m) { m.clear_derived(Stale::connectivity); }, true},
      {"smooth_normals", [](Polyx &m) { m.smooth_normals(0.3f); }, true},
      {"smooth_curvatures", [](Polyx &m) { m.smooth_curvatures(0.3f); }, true},
      {"smooth_curv_derivs", [](Polyx &m) { m.smooth_curv_derivs(0.3f); }, true},
      {"smooth_mesh", [](Polyx &m) { m.smooth_mesh(0.3f); }, true},
      {"smooth_mesh_bilateral", [](Polyx &m) { m.smooth_mesh_bilateral(0.3f, 0.3f); }, true},
      {"subdivide_mesh", [](Polyx &m) { m.subdivide_mesh(SubdivisionScheme::loop_fixed_weights); },
       true},
      {"remove_faces",
       [](Polyx &m) {
         std::vector<bool> gone(m.faces.size(), false);
         gone[0] = true;
         m.remove_faces(gone);
       },
       true},
      {"remove_vertices",
       [](Polyx &m) {
         std::vector<bool> gone(m.vertices.size(), false);
         gone[3] = true;
         m.remove_vertices(gone);
       },
       true},
      {"reorder_verts", [](Polyx &m) { m.reorder_verts(); }, true},
      {"ensure_across_edge", [](Polyx &m) { m.ensure_across_edge(); }, false},
      {"ensure_bounding_box", [](Polyx &m) { m.ensure_bounding_box(); }, false},
      {"feature_size", [](Polyx &m) { m.feature_size(m.feature_size_seed(2)); }, false},
  };
  Polyx start = shapes::torus(1.0f, 0.3f, 24, 12);
  quietly([&] {
    start.ensure_strips();
    start.ensure_curv_derivs();
  });
  // Even two empty meshes get different numbers, so a revision also tells meshes apart.
  EXPECT_NE(Polyx().revision, Polyx().revision);
  // Collects the numbers given so far. Each case starts from a copy of the same mesh, so a counter
  // kept per mesh would fail: two changed copies of revision 7 would both become 8. The numbers
  // have to come from one source shared by all meshes.
  std::vector<uint64_t> seen = {start.revision};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polyx m = start;
    // The copy has the same content, so it keeps the number until it is changed.
    EXPECT_EQ(m.revision, start.revision);
    quietly([&] { c.run(m); });
    if (c.changes) {
      // Compared with the start and with each earlier case, not only with the mesh it was copied
      // from.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), m.revision), 0);
      seen.push_back(m.revision);
    } else {
      EXPECT_EQ(m.revision, start.revision);
    }
  }
}
