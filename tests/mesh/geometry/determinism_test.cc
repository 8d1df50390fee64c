// The start-up geometry (strips, bounding sphere, normals, point and corner
// areas, curvatures and their derivatives) is the same bytes at every
// thread count and on every run: each per-vertex sum adds its terms in one
// fixed order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mesh/Polyx.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

namespace {

const char *const kBunny = "/usr/share/glmark2/models/bunny.obj";
constexpr int kThreadCounts[] = {1, 2, 3, 8};

// The faces in an order of the repeatable generator, so that neighbouring
// faces lie far apart in the list as on a real mesh.
Polyx shuffled(Polyx m) {
  uint32_t x = 0;
  for (size_t i = m.faces.size() - 1; i > 0; i--) {
    x = x * 1664525u + 1013904223u;
    std::swap(m.faces[i], m.faces[x % (i + 1)]);
  }
  return m;
}

// glmark2's bunny Loop-subdivided twice (1.1M faces), else a torus of faces
// in shuffled order; what it is in `name`.
Polyx large_mesh(std::string &name) {
  testing::internal::CaptureStderr();
  Polyx *bunny = Polyx::read_mesh(kBunny);
  if (bunny) {
    bunny->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
    bunny->subdivide_mesh(SubdivisionScheme::loop_fixed_weights);
  }
  testing::internal::GetCapturedStderr();
  if (!bunny) {
    name = "shuffled torus (no glmark2-data)";
    return shuffled(shapes::torus(1.0f, 0.3f, 400, 250));
  }
  name = "bunny subdivided twice";
  Polyx m = *bunny;
  delete bunny;
  return m;
}

Polyx startup_geometry(const Polyx &base, int threads) {
  Polyx m = base;
  thread_count::with(threads, [&] {
    testing::internal::CaptureStderr();
    m.ensure_strips();
    m.ensure_bounding_sphere();
    m.ensure_normals();
    m.ensure_curvatures();
    m.ensure_curv_derivs();
    testing::internal::GetCapturedStderr();
  });
  return m;
}

void expect_same_bits(const Polyx &a, const Polyx &b, const std::string &what) {
  const Polyx::BSphere &sa = a.bounding_sphere, &sb = b.bounding_sphere;
  EXPECT_TRUE(
      compare::same_bits(std::vector<float>{sa.center.x, sa.center.y, sa.center.z, sa.radius},
                         std::vector<float>{sb.center.x, sb.center.y, sb.center.z, sb.radius}))
      << what << ": bounding sphere";
  EXPECT_EQ(a.strips, b.strips) << what << ": strips";
  EXPECT_TRUE(compare::same_bits(a.normals, b.normals)) << what << ": normals";
  EXPECT_TRUE(compare::same_bits(a.point_areas, b.point_areas)) << what << ": point areas";
  EXPECT_TRUE(compare::same_bits(a.corner_areas, b.corner_areas)) << what << ": corner areas";
  EXPECT_TRUE(compare::same_bits(a.k1, b.k1)) << what << ": k1";
  EXPECT_TRUE(compare::same_bits(a.k2, b.k2)) << what << ": k2";
  EXPECT_TRUE(compare::same_bits(a.dir1, b.dir1)) << what << ": dir1";
  EXPECT_TRUE(compare::same_bits(a.dir2, b.dir2)) << what << ": dir2";
  EXPECT_TRUE(compare::same_bits(a.curv_deriv, b.curv_deriv)) << what << ": curvature derivatives";
}

TEST(StartupGeometry, SameBitsAtEveryThreadCountAndOnEveryRun) {
  struct Case {
    std::string name;
    Polyx mesh;
  };
  std::vector<Case> cases;
  // Above the size from which the face loops split their work.
  cases.push_back({"small shuffled torus", shuffled(shapes::torus(1.0f, 0.4f, 160, 90))});
  cases.push_back({"", Polyx()});
  cases.back().mesh = large_mesh(cases.back().name);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Polyx reference = startup_geometry(c.mesh, 1);
    ASSERT_EQ(reference.curv_deriv.size(), c.mesh.vertices.size());
    for (int threads : kThreadCounts) {
      for (int run = 1; run <= 2; run++) {
        const Polyx again = startup_geometry(c.mesh, threads);
        expect_same_bits(again, reference,
                         std::to_string(threads) + " threads, run " + std::to_string(run));
      }
    }
  }
}

}  // namespace
