#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/geometry/curvature.h"
#include "tests/support/compare.h"
#include "tests/support/shapes.h"
#include "tests/support/thread_count.h"

using namespace polyx;

namespace {

// GoogleTest allows one stderr capture at a time, so `run` must not itself call this or `quietly`.
std::string stderr_of(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

void quietly(const std::function<void()> &run) { stderr_of(run); }

// Tests index normals, dir1, k1, curv_deriv and the neighbour lists straight after this call.
// Vertices therefore have to be added before it, or they get no entries there.
void compute_all(Polyx &m) {
  quietly([&] {
    m.ensure_curv_derivs();
    m.ensure_neighbors();
  });
}

// Uniform in [-1, 1), repeatable.
struct Noise {
  // The fixed seed makes each new Noise repeat the same sequence, so two meshes built alike get
  // identical displacements.
  uint32_t state = 12345;
  float next() {
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly. The quotient lies in [0, 2):
    // a shifted state of 2^22 gives 0.5 - 1 = -0.5.
    return (float)(state >> 8) / (float)(1u << 23) - 1.0f;
  }
};

// Moves every vertex along its radius by up to `amount`.
void add_radial_noise(Polyx &m, float amount) {
  Noise noise;
  for (point &p : m.vertices) p = p * (1.0f + amount * noise.next());
}

// An edge shared by two faces is measured twice, which does not affect the minimum. A mesh without
// faces yields 1e30.
float min_edge_length(const Polyx &m) {
  float best = 1e30f;
  for (const Face &f : m.faces) {
    for (int k = 0; k < 3; k++)
      best = std::min(best, dist(m.vertices[f[k]], m.vertices[f[(k + 1) % 3]]));
  }
  return best;
}

// One smoothing operation and the values it filters at a vertex. Principal
// directions enter as dir1 dir1^T, which ignores their sign.
struct Operation {
  const char *name;
  void (*run)(Polyx &, float sigma);
  std::vector<float> (*values)(const Polyx &, int v);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Operation. Failure messages then show the name instead of raw bytes.
void PrintTo(const Operation &op, std::ostream *os) { *os << op.name; }

const Operation kOperations[] = {
    {"normals", [](Polyx &m, float s) { m.smooth_normals(s); },
     [](const Polyx &m, int v) {
       const vec &n = m.normals[v];
       return std::vector<float>{n.x, n.y, n.z};
     }},
    {"curvatures", [](Polyx &m, float s) { m.smooth_curvatures(s); },
     [](const Polyx &m, int v) {
       // The six products are the distinct entries of the symmetric matrix. Both (0.6, 0.8, 0) and
       // its negative give 0.36, 0.48, 0, 0.64, 0, 0, so a flipped direction does not count as a
       // change.
       const vec &d = m.dir1[v];
       return std::vector<float>{m.k1[v],   m.k2[v],   d.x * d.x, d.x * d.y,
                                 d.x * d.z, d.y * d.y, d.y * d.z, d.z * d.z};
     }},
    {"curv_derivs", [](Polyx &m, float s) { m.smooth_curv_derivs(s); },
     [](const Polyx &m, int v) {
       const std::array<float, 4> &c = m.curv_deriv[v];
       return std::vector<float>(c.begin(), c.end());
     }},
    {"mesh", [](Polyx &m, float s) { m.smooth_mesh(s); },
     [](const Polyx &m, int v) {
       const point &p = m.vertices[v];
       return std::vector<float>{p.x, p.y, p.z};
     }},
};

std::vector<std::vector<float>> all_values(const Operation &op, const Polyx &m) {
  std::vector<std::vector<float>> out;
  for (int v = 0; v < (int)m.vertices.size(); v++) out.push_back(op.values(m, v));
  return out;
}

class SmoothingOperation : public testing::TestWithParam<Operation> {};

// Three sigma comes to 0.99 of the shortest edge: with an edge of 0.1, sigma is 0.033 and the
// reach 0.099. A filter cut off at three sigma then finds no neighbour to mix in.
TEST_P(SmoothingOperation, SigmaBelowAThirdOfEveryEdgeChangesNothing) {
  Polyx m = shapes::torus(1.0f, 0.3f, 24, 12);
  compute_all(m);
  const Operation &op = GetParam();
  const auto before = all_values(op, m);
  quietly([&] { op.run(m, 0.99f * min_edge_length(m) / 3); });
  const auto after = all_values(op, m);
  for (int v = 0; v < (int)before.size(); v++)
    compare::expect_near_scaled(after[v], before[v], 1e-5f, "vertex " + std::to_string(v));
}

TEST_P(SmoothingOperation, VertexWithoutNeighboursKeepsItsValues) {
  Polyx m = shapes::torus(1.0f, 0.3f, 24, 12);
  // Taken before the push, the size is the index of the new vertex. No face refers to it, so it
  // has no neighbours.
  const int lone = (int)m.vertices.size();
  m.vertices.push_back(point(0.2f, 0.1f, 0.05f));
  compute_all(m);
  // Values of its own that no other vertex shares.
  const vec n = normalized(vec(1, 2, 2));
  m.normals[lone] = n;
  // n is not parallel to z, so the cross product is not zero and can be normalized. Crossing n
  // with dir1 then completes an orthonormal frame.
  m.dir1[lone] = normalized(cross(n, vec(0, 0, 1)));
  m.dir2[lone] = cross(n, m.dir1[lone]);
  m.k1[lone] = 2.0f;
  m.k2[lone] = -0.5f;
  m.curv_deriv[lone] = {1, 2, 3, 4};
  const Operation &op = GetParam();
  const std::vector<float> before = op.values(m, lone);
  // With a sigma this wide, a filter that gathered vertices by distance alone would pull the torus
  // into the average.
  quietly([&] { op.run(m, 10.0f); });
  compare::expect_near_scaled(op.values(m, lone), before, 1e-6f, "lone vertex");
}

TEST_P(SmoothingOperation, ResultDoesNotDependOnTheThreadCount) {
  // Large enough that every parallel loop runs on several threads.
  Polyx reference = shapes::sphere(1.0f, 100, 200);
  add_radial_noise(reference, 0.01f);
  compute_all(reference);
  // Copied after the derived data is made, so the serial run and each parallel run start from the
  // same bits.
  const Polyx start = reference;
  const Operation &op = GetParam();
  const float sigma = 2 * 3.14159f / 200;
  thread_count::with(thread_count::kSerial, [&] { quietly([&] { op.run(reference, sigma); }); });
  for (int threads : thread_count::kParallel) {
    Polyx split = start;
    thread_count::with(threads, [&] { quietly([&] { op.run(split, sigma); }); });
    // The comparison is exact, so even a different order of summation between thread counts would
    // fail it.
    EXPECT_EQ(all_values(op, split), all_values(op, reference)) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Smoothing, SmoothingOperation, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<Operation> &info) {
                           // Becomes part of the test name, where GoogleTest accepts only letters,
                           // digits and underscores, without repeats. New table entries must keep
                           // to that.
                           return std::string(info.param.name);
                         });

TEST(SmoothNormals, FlatMeshKeepsItsNormalsAtAnySigma) {
  Polyx m = shapes::grid(12, 12, 0.1f);
  Noise noise;
  // The vertices move only within the plane, which makes the triangles irregular but leaves the
  // normals at (0, 0, 1).
  for (point &p : m.vertices) p += vec(0.03f * noise.next(), 0.03f * noise.next(), 0);
  compute_all(m);
  for (float sigma : {0.02f, 0.1f, 0.5f, 10.0f}) {
    SCOPED_TRACE(sigma);
    quietly([&] { m.smooth_normals(sigma); });
    for (const vec &n : m.normals) {
      EXPECT_NEAR(n.x, 0, 1e-6);
      EXPECT_NEAR(n.y, 0, 1e-6);
      EXPECT_NEAR(n.z, 1, 1e-6);
    }
  }
}

// The closed box [0, 1]^2 x [0, h] with an n x n grid on top and bottom and
// one band of side faces, outward faces. Top vertices come first.
Polyx thin_box(int n, float h) {
  Polyx m;
  const int side = n + 1;
  for (float z : {h, 0.0f}) {
    for (int j = 0; j <= n; j++) {
      for (int i = 0; i <= n; i++) m.vertices.push_back(point((float)i / n, (float)j / n, z));
    }
  }
  // For n = 10 a row has 11 vertices: top(3, 2) is 2 * 11 + 3 = 25, and bottom(3, 2) lies 121
  // further on, at 146.
  auto top = [&](int i, int j) { return j * side + i; };
  auto bottom = [&](int i, int j) { return side * side + j * side + i; };
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      m.faces.push_back(Face(top(i, j), top(i + 1, j), top(i + 1, j + 1)));
      m.faces.push_back(Face(top(i, j), top(i + 1, j + 1), top(i, j + 1)));
      // The corners run the opposite way from the top faces, so that these face down.
      m.faces.push_back(Face(bottom(i, j), bottom(i + 1, j + 1), bottom(i + 1, j)));
      m.faces.push_back(Face(bottom(i, j), bottom(i, j + 1), bottom(i + 1, j + 1)));
    }
  }
  // The rim counter-clockwise seen from above.
  std::vector<std::array<int, 2>> rim;
  // Each of the four loops stops short of the corner where the next begins, so the rim holds 4n
  // different vertices. A repeated corner would add degenerate side faces.
  for (int i = 0; i < n; i++) rim.push_back({i, 0});
  for (int j = 0; j < n; j++) rim.push_back({n, j});
  for (int i = n; i > 0; i--) rim.push_back({i, n});
  for (int j = n; j > 0; j--) rim.push_back({0, j});
  for (size_t k = 0; k < rim.size(); k++) {
    const auto a = rim[k], b = rim[(k + 1) % rim.size()];
    const int at = top(a[0], a[1]), bt = top(b[0], b[1]);
    const int ab = bottom(a[0], a[1]), bb = bottom(b[0], b[1]);
    // The side faces reuse the rim vertices of both grids. That closes the box and gives a walk
    // along edges a path from top to bottom.
    m.faces.push_back(Face(ab, bb, bt));
    m.faces.push_back(Face(ab, bt, at));
  }
  return m;
}

TEST(GaussianVertexAverage, NoVertexOfTheOtherSideOfAThinPlateEnters) {
  const int n = 10;
  const float h = 0.02f, sigma = 0.1f;
  Polyx m = thin_box(n, h);
  compute_all(m);
  const int nv = (int)m.vertices.size();
  const int top_count = (n + 1) * (n + 1);
  // The remainder by top_count maps a bottom vertex to the grid position of the top vertex above
  // it, so one test serves both layers.
  auto on_rim = [&](int v) {
    const int i = (v % top_count) % (n + 1), j = (v % top_count) / (n + 1);
    return i == 0 || j == 0 || i == n || j == n;
  };
  // Averaging an indicator field reveals who took part: x becomes positive once a marked vertex
  // enters with positive weight, and stays exactly 0 otherwise.
  std::vector<vec> bottom_indicator(nv), top_rim_indicator(nv);
  for (int v = 0; v < nv; v++) {
    if (v >= top_count) bottom_indicator[v] = vec(1, 0, 0);
    if (v < top_count && on_rim(v)) top_rim_indicator[v] = vec(1, 0, 0);
  }
  const float inv_sigma2 = 1 / (sigma * sigma);
  // The bottom lies well within three sigma of every top vertex.
  ASSERT_LT(h, sigma);
  // Guards against passing because the walk goes nowhere. For n = 10, the ring of vertices just
  // inside the rim has 4 * 8 = 32 members, and more than 28 vertices must reach the rim.
  int reaching_rim = 0;
  for (int v = 0; v < top_count; v++) {
    // Rim vertices belong to the side faces too, so the claim is made for interior vertices only.
    if (on_rim(v)) continue;
    EXPECT_EQ(m.gaussian_vertex_average(bottom_indicator, v, inv_sigma2).x, 0.0f) << v;
    if (m.gaussian_vertex_average(top_rim_indicator, v, inv_sigma2).x > 0) reaching_rim++;
  }
  // The walks that stopped at the fold did get there.
  EXPECT_GT(reaching_rim, 4 * (n - 3));
}

// Called on a mesh that has only positions and faces, the average makes the
// normals, areas and neighbour lists that its walk reads.
TEST(GaussianVertexAverage, CalledFirstMakesWhatItReads) {
  Polyx fresh = shapes::sphere(1.0f, 12, 24);
  add_radial_noise(fresh, 0.02f);
  Polyx ready = fresh;
  compute_all(ready);
  const float inv_sigma2 = 1 / (0.3f * 0.3f);
  for (int v : {0, 5, 100}) {
    vec got;
    quietly([&] { got = fresh.gaussian_vertex_average(fresh.vertices, v, inv_sigma2); });
    EXPECT_EQ(got, ready.gaussian_vertex_average(ready.vertices, v, inv_sigma2)) << v;
  }
  EXPECT_EQ(fresh.vertex_neighbors.size(), fresh.vertices.size());
}

// The walk and its weights written out plainly: vertices taken up when
// popped, pass or fail, and every vertex that passes spread from, unless
// it has more than `spread_limit` neighbours.
vec plain_average(const Polyx &m, const std::vector<vec> &field, int v, float inv_sigma2,
                  size_t spread_limit = SIZE_MAX) {
  if (m.vertex_neighbors[v].empty()) return field[v];
  vec sum = m.point_areas[v] * field[v];
  float total = m.point_areas[v];
  std::vector<bool> taken(m.vertices.size(), false);
  taken[v] = true;
  std::vector<int> stack = m.vertex_neighbors[v];
  while (!stack.empty()) {
    const int j = stack.back();
    stack.pop_back();
    if (taken[j]) continue;
    taken[j] = true;
    const float agree = dot(m.normals[j], m.normals[v]);
    const float d2 = dist2(m.vertices[v], m.vertices[j]) * inv_sigma2;
    if (agree <= 0 || d2 >= 9) continue;
    const float g = std::exp(-0.5f * d2);
    if (!(g > 0)) continue;
    const float w = agree * g * m.point_areas[j];
    sum += w * field[j];
    total += w;
    if (m.vertex_neighbors[j].size() > spread_limit) continue;
    for (int k : m.vertex_neighbors[j])
      if (!taken[k]) stack.push_back(k);
  }
  return total > 0 ? sum / total : field[v];
}

// A fan of 50 faces around one edge, every vertex one walk through the two
// ends of the edge from every other: the averages and smoothed normals are
// the plain walk's, bit for bit, at widths that take up none, some and all
// of the fan.
TEST(SmoothingFan, SmallFanIsSmoothedAsThePlainWalkDoes) {
  for (bool alternate : {false, true}) {
    for (float sigma : {0.3f, 0.56f, 2.0f}) {
      SCOPED_TRACE(std::string(alternate ? "turned" : "same way") + " at " + std::to_string(sigma));
      Polyx m = shapes::edge_fan(50, alternate);
      compute_all(m);
      const float inv_sigma2 = 1 / (sigma * sigma);
      std::vector<vec> expected;
      for (int v = 0; v < (int)m.vertices.size(); v++) {
        const vec plain = plain_average(m, m.normals, v, inv_sigma2);
        EXPECT_EQ(m.gaussian_vertex_average(m.normals, v, inv_sigma2), plain) << v;
        EXPECT_EQ(m.gaussian_vertex_average(m.vertices, v, inv_sigma2),
                  plain_average(m, m.vertices, v, inv_sigma2))
            << v;
        expected.push_back(normalized(plain));
      }
      quietly([&] { m.smooth_normals(sigma); });
      EXPECT_EQ(m.normals, expected);
    }
  }
}

// Past the two ends of an edge in more faces than a walk spreads through,
// no walk from the rim reaches the rest of the rim, while the ends' own
// walks still cover it; one fan below the limit still spreads.
TEST(SmoothingFan, WalkDoesNotSpreadThroughAHubOfAHugeFan) {
  const int over = (int)Polyx::kMaxSpreadNeighbors, under = over - 100;
  for (int faces : {under, over}) {
    SCOPED_TRACE(faces);
    Polyx m = shapes::edge_fan(faces);
    compute_all(m);
    // Normals all one way, so that whatever lies within three sigma passes.
    for (vec &n : m.normals) n = vec(0, 0, 1);
    const float inv_sigma2 = 1 / (0.56f * 0.56f);
    for (int v : {2, 3, faces / 3, faces + 1}) {
      std::vector<vec> rest_of_rim(m.vertices.size(), vec(1, 0, 0));
      rest_of_rim[0] = rest_of_rim[1] = rest_of_rim[v] = vec();
      const float reached = m.gaussian_vertex_average(rest_of_rim, v, inv_sigma2).x;
      if (faces == over) {
        EXPECT_EQ(reached, 0.0f) << v;
      } else {
        EXPECT_GT(reached, 0.0f) << v;
      }
      EXPECT_EQ(m.gaussian_vertex_average(m.vertices, v, inv_sigma2),
                plain_average(m, m.vertices, v, inv_sigma2, Polyx::kMaxSpreadNeighbors))
          << v;
    }
    std::vector<vec> rim(m.vertices.size(), vec(1, 0, 0));
    rim[0] = rim[1] = vec();
    EXPECT_GT(m.gaussian_vertex_average(rim, 0, inv_sigma2).x, 0.0f);
  }
}

TEST(SmoothMesh, SmoothsTheNormalsAtHalfSigmaFirstAndReportsBoth) {
  const Polyx fresh = shapes::sphere(1.0f, 12, 24);
  Polyx expected = fresh;
  quietly([&] { expected.smooth_normals(0.1f); });

  Polyx m = fresh;
  set_verbose(1);
  const std::string log = stderr_of([&] { m.smooth_mesh(0.2f); });
  size_t at = 0;
  for (const char *phrase :
       {"Computing normals... ", "\rSmoothing normals... ", "Done.  Filtering took ",
        "\rSmoothing... ", "Done.  Filtering took "}) {
    const size_t found = log.find(phrase, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << phrase << "\nlog: " << log;
    // Searching on from one past the last match makes the repeated "Done." phrase match a second,
    // later occurrence.
    at = found + 1;
  }
  EXPECT_EQ(log.substr(log.size() - 6), " sec.\n");
  // Exact equality also shows that the mesh keeps the normals smoothed at half sigma, not ones
  // recomputed from the moved positions.
  EXPECT_EQ(m.normals, expected.normals);
}

// The filters take different numbers of parameters, so each entry fixes its own sigmas inside
// `run`.
struct PositionFilter {
  const char *name;
  void (*run)(Polyx &);
};

void PrintTo(const PositionFilter &filter, std::ostream *os) { *os << filter.name; }

class PositionSmoothing : public testing::TestWithParam<PositionFilter> {};

struct Radii {
  double mean, rms_about_mean;
};

// The spread is taken about the measured mean, not about 1, so uniform growth or shrinkage does
// not count as noise.
Radii radii(const Polyx &m) {
  double sum = 0, sum2 = 0;
  for (const point &p : m.vertices) sum += len(p);
  const double mean = sum / m.vertices.size();
  for (const point &p : m.vertices) sum2 += (len(p) - mean) * (len(p) - mean);
  return {mean, std::sqrt(sum2 / m.vertices.size())};
}

TEST_P(PositionSmoothing, NoisySphereMovesTowardsTheSphere) {
  Polyx m = shapes::sphere(1.0f, 40, 80);
  add_radial_noise(m, 0.02f);
  const Radii before = radii(m);
  quietly([&] { GetParam().run(m); });
  const Radii after = radii(m);
  EXPECT_LT(after.rms_about_mean, 0.5 * before.rms_about_mean);
  // The bilateral filter, which projects onto neighbouring tangent planes,
  // grows a convex shape a little; neither may drift far.
  EXPECT_NEAR(after.mean, 1.0, 0.01);
}

// Edges of the sphere are about 0.08 long.
INSTANTIATE_TEST_SUITE_P(
    Smoothing, PositionSmoothing,
    testing::Values(PositionFilter{"gaussian", [](Polyx &m) { m.smooth_mesh(0.1f); }},
                    PositionFilter{"bilateral",
                                   [](Polyx &m) { m.smooth_mesh_bilateral(0.1f, 0.05f); }}),
    [](const testing::TestParamInfo<PositionFilter> &info) {
      return std::string(info.param.name);
    });

TEST(SmoothMeshBilateral, ResultDoesNotDependOnTheOrderOfTheVertices) {
  // Each vertex's second pass reads only positions from before the pass, so
  // numbering the vertices backwards (faces kept in order) changes nothing.
  Polyx forward = shapes::sphere(1.0f, 20, 40);
  add_radial_noise(forward, 0.02f);
  const int nv = (int)forward.vertices.size();
  Polyx backward;
  // Old vertex i lands at nv - 1 - i: among 5 vertices, 1 becomes 3. The face indices below are
  // mapped the same way.
  for (int i = nv - 1; i >= 0; i--) backward.vertices.push_back(forward.vertices[i]);
  for (const Face &f : forward.faces)
    backward.faces.push_back(Face(nv - 1 - f[0], nv - 1 - f[1], nv - 1 - f[2]));
  quietly([&] {
    forward.smooth_mesh_bilateral(0.15f, 0.05f);
    backward.smooth_mesh_bilateral(0.15f, 0.05f);
  });
  for (int i = 0; i < nv; i++) EXPECT_EQ(backward.vertices[nv - 1 - i], forward.vertices[i]) << i;
}

TEST(SmoothCurvatures, NeighboursGivenInTurnedFramesAverageToTheSameTensor) {
  // A cylinder of radius 1: k = 1 around, 0 along the axis.
  Polyx m = shapes::cylinder(1.0f, 2.0f, 30, 90);
  compute_all(m);
  // Every other vertex states its tensor in the frame turned by 90 degrees,
  // which names the same tensor with k1 and k2 swapped.
  for (int v = 1; v < (int)m.vertices.size(); v += 2) {
    // Saved because dir1 is overwritten first. Turning (d1, d2) into (d2, -d1) keeps the frame's
    // handedness.
    const vec d1 = m.dir1[v];
    m.dir1[v] = m.dir2[v];
    m.dir2[v] = -d1;
    std::swap(m.k1[v], m.k2[v]);
  }
  quietly([&] { m.smooth_curvatures(0.15f); });
  for (int v = 0; v < (int)m.vertices.size(); v++) {
    if (std::fabs(m.vertices[v].z) > 0.5f) continue;  // away from the open ends
    // Vertices that went in with k1 = 0 and k2 = 1 must also come out with k1 near 1. Averaging
    // the raw numbers without regard to frames would give about 0.5.
    EXPECT_NEAR(m.k1[v], 1.0f, 0.03f) << v;
    EXPECT_NEAR(m.k2[v], 0.0f, 0.03f) << v;
    EXPECT_GT(std::fabs(m.dir2[v].z), 0.99f) << v;
  }
}

TEST(SmoothCurvDerivs, FieldGivenInTurnedFramesStaysTheSameField) {
  Polyx m = shapes::grid(10, 10, 0.1f);
  compute_all(m);
  // One derivative tensor in the (x, y) frame, stated at each vertex in a
  // frame turned by its own angle about the normal.
  const vec x(1, 0, 0), y(0, 1, 0);
  const std::array<float, 4> c = {0.5f, -1.0f, 2.0f, 0.25f};
  Noise noise;
  for (int v = 0; v < (int)m.vertices.size(); v++) {
    const float angle = 3.14159f * noise.next();
    m.dir1[v] = vec(std::cos(angle), std::sin(angle), 0);
    // Crossing with the normal keeps the frame right-handed: at 90 degrees dir1 is (0, 1, 0) and
    // dir2 is (-1, 0, 0).
    m.dir2[v] = cross(m.normals[v], m.dir1[v]);
    m.curv_deriv[v] = reproject_curv_deriv(x, y, c, m.dir1[v], m.dir2[v]);
  }
  // The four numbers differ from vertex to vertex though the tensor is one. Each vertex must get
  // its own numbers back, so the filter has to bring neighbours into that vertex's frame before
  // averaging.
  const auto expected = m.curv_deriv;
  quietly([&] { m.smooth_curv_derivs(0.3f); });
  for (int v = 0; v < (int)m.vertices.size(); v++) {
    for (int k = 0; k < 4; k++) EXPECT_NEAR(m.curv_deriv[v][k], expected[v][k], 1e-4) << v;
  }
}

}  // namespace
