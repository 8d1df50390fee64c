#include "mesh/geometry/kdtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "mesh/vec.h"

using namespace polyx;

namespace {

using Node = KDtree::Node;

// Points with coordinates in [0, 1) from the usual 32-bit LCG.
std::vector<float> random_points(int n, uint32_t seed) {
  std::vector<float> pts(3 * (size_t)n);
  for (float &x : pts) {
    seed = seed * 1664525u + 1013904223u;
    x = (seed >> 8) * (1.0f / 16777216.0f);
  }
  return pts;
}

struct Walk {
  int points = 0, leaves = 0, inner = 0;
  std::set<int> axes;
  bool leaves_in_range = true;
};

void walk(const Node *node, Walk &w) {
  if (node->num_points) {
    w.leaves++;
    w.points += node->num_points;
    w.leaves_in_range &= node->num_points >= 1 && node->num_points <= KDtree::kMaxLeafPoints;
    return;
  }
  w.inner++;
  w.axes.insert(node->inner.split_axis);
  walk(node->inner.child1, w);
  walk(node->inner.child2, w);
}

float d2(const float *a, const float *b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

class RejectAll : public KDtree::CompatFunc {
 public:
  bool operator()(const float *) const override { return false; }
};

TEST(KDtree, SevenPointsMakeOneLeafInTheirOrder) {
  const std::vector<float> pts = random_points(7, 1);
  const KDtree tree(pts.data(), 7);
  ASSERT_NE(tree.root(), nullptr);
  ASSERT_EQ(tree.root()->num_points, 7);
  for (int i = 0; i < 7; i++) EXPECT_EQ(tree.root()->points[i], pts.data() + 3 * i);
}

TEST(KDtree, EightPointsMakeAnInnerNodeOverTheirBox) {
  // Box [0, 4] x [0, 2] x [0, 1]: split on x at 2.
  const std::vector<float> pts = {0, 0, 0, 4,    2, 1, 1,    1, 0, 3,    0, 1,
                                  2, 2, 0, 0.5f, 0, 1, 3.5f, 1, 0, 1.5f, 2, 1};
  const KDtree tree(pts.data(), 8);
  const Node *root = tree.root();
  ASSERT_EQ(root->num_points, 0);
  EXPECT_EQ(root->inner.split_axis, 0);
  EXPECT_FLOAT_EQ(root->inner.center[0], 2.0f);
  EXPECT_FLOAT_EQ(root->inner.center[1], 1.0f);
  EXPECT_FLOAT_EQ(root->inner.center[2], 0.5f);
  EXPECT_FLOAT_EQ(root->inner.radius, 0.5f * std::sqrt(21.0f));
  const Node *left = root->inner.child1, *right = root->inner.child2;
  ASSERT_EQ(left->num_points, 4);
  ASSERT_EQ(right->num_points, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_LT(left->points[i][0], 2.0f);
    EXPECT_GE(right->points[i][0], 2.0f);
  }
}

TEST(KDtree, IdenticalPointsSplitInHalves) {
  const std::vector<float> pts(3 * 20, 0.25f);
  const KDtree tree(pts.data(), 20);
  Walk w;
  walk(tree.root(), w);
  EXPECT_EQ(tree.root()->num_points, 0);
  EXPECT_EQ(tree.root()->inner.radius, 0.0f);
  EXPECT_EQ(w.points, 20);
  EXPECT_TRUE(w.leaves_in_range);
  // 20 -> 10 + 10 -> four leaves of 5.
  EXPECT_EQ(w.leaves, 4);
  // Of equally near points the first met wins: from below, the search goes
  // down the first halves, so that is the first point stored; from above it
  // goes down the second halves first.
  const float below[3] = {0, 0, 0}, above[3] = {1, 1, 1};
  EXPECT_EQ(tree.nearest_point(below, 100.0f), pts.data());
  EXPECT_EQ(tree.nearest_point(above, 100.0f), pts.data() + 3 * 15);
}

TEST(KDtree, PointsAlongXSplitOnX) {
  std::vector<float> pts;
  for (int i = 0; i < 100; i++) pts.insert(pts.end(), {i * i * 0.01f, 0.5f, -1.0f});
  const KDtree tree(pts.data(), 100);
  Walk w;
  walk(tree.root(), w);
  EXPECT_EQ(w.points, 100);
  EXPECT_EQ(w.axes, std::set<int>{0});
}

TEST(KDtree, FilterRejectingAllFindsNothing) {
  const std::vector<float> pts = random_points(100, 7);
  const KDtree tree(pts.data(), 100);
  const RejectAll reject;
  const float q[3] = {0.5f, 0.5f, 0.5f}, dir[3] = {0, 0, 1};
  EXPECT_NE(tree.nearest_point(q), nullptr);
  EXPECT_EQ(tree.nearest_point(q, 0.0f, &reject), nullptr);
  EXPECT_EQ(tree.nearest_to_ray(q, dir, 0.0f, &reject), nullptr);
}

// Every inner node's box and radius, over the points below it.
bool bounded(const Node *node) {
  if (node->num_points) return true;
  const Node::Inner &in = node->inner;
  for (float c : in.center)
    if (!std::isfinite(c)) return false;
  return std::isfinite(in.radius) && bounded(in.child1) && bounded(in.child2);
}

// NaN and infinite points are left out: they would make every box above
// them unbounded, so that no search could prune.
TEST(KDtree, NonFinitePointsAreLeftOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> pts = random_points(200, 7);
  const float odd[][3] = {{nan, 0, 0}, {inf, 0.5f, 0.5f}, {0.5f, -inf, 0.5f}, {nan, nan, nan}};
  for (int i = 0; i < 200; i += 10)
    for (int k = 0; k < 3; k++) pts[3 * i + k] = odd[i / 10 % 4][k];
  const KDtree tree(pts.data(), 200);
  ASSERT_NE(tree.root(), nullptr);
  Walk w;
  walk(tree.root(), w);
  EXPECT_EQ(w.points, 180);
  EXPECT_TRUE(bounded(tree.root()));
  // The nearest of the finite points, whatever the query.
  const std::vector<float> queries = random_points(20, 3);
  for (size_t j = 0; 3 * j < queries.size(); j++) {
    const float *q = &queries[3 * j];
    const float *best = nullptr;
    for (int i = 0; i < 200; i++)
      if (i % 10 && (!best || d2(&pts[3 * i], q) < d2(best, q))) best = &pts[3 * i];
    const float *got = tree.nearest_point(q, 100.0f);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(d2(got, q), d2(best, q)) << j;
  }

  const float only_odd[] = {nan, 0, 0, inf, 1, 1};
  const KDtree empty(only_odd, 2);
  EXPECT_EQ(empty.root(), nullptr);
  EXPECT_EQ(empty.nearest_point(queries.data()), nullptr);
}

// Brute force: the best distance over points not excluded with d < limit.
struct Brute {
  const float *best = nullptr;
  float best_d2 = 0;
};
template <class Dist>
Brute brute(const std::vector<float> &pts, float limit, const std::set<int> &excluded, Dist dist) {
  Brute b;
  b.best_d2 = limit;
  for (size_t i = 0; 3 * i < pts.size(); i++) {
    const float d = dist(&pts[3 * i]);
    if (d < b.best_d2 && !excluded.count(3 * (int)i)) {
      b.best = &pts[3 * i];
      b.best_d2 = d;
    }
  }
  return b;
}

// Sizes around the leaf limit and beyond; queries inside and outside the
// cloud; explicit limits, the default limit, and an exclusion set.
template <class Query, class Dist>
void check_against_brute_force(Query query, Dist dist_of) {
  for (int n : {0, 1, 2, 7, 8, 9, 50, 1000}) {
    SCOPED_TRACE(testing::Message() << n << " points");
    const std::vector<float> pts = random_points(n, 100 + n);
    const KDtree tree(pts.data(), n);
    std::set<int> excluded;
    for (int i = 0; i < n; i += 3) excluded.insert(3 * i);
    const NotInSet filter(pts.data(), excluded);
    const std::vector<float> queries = random_points(40, 5);
    for (size_t j = 0; 3 * j < queries.size(); j++) {
      float q[3] = {queries[3 * j], queries[3 * j + 1], queries[3 * j + 2]};
      if (j % 4 == 0) q[0] += 2.0f;  // outside the cloud
      auto dist = [&](const float *p) { return dist_of(q, p); };
      const float root_limit = !tree.root() || tree.root()->num_points
                                   ? std::numeric_limits<float>::infinity()
                                   : tree.root()->inner.radius * tree.root()->inner.radius;
      struct Limit {
        float asked, applied;
      };
      for (const Limit &l : {Limit{0.0f, root_limit}, Limit{0.05f, 0.05f}, Limit{100.0f, 100.0f}}) {
        SCOPED_TRACE(testing::Message() << "query " << j << ", limit " << l.asked);
        for (bool filtered : {false, true}) {
          const Brute b = brute(pts, l.applied, filtered ? excluded : std::set<int>(), dist);
          const float *got = query(tree, q, l.asked, filtered ? &filter : nullptr);
          ASSERT_EQ(got == nullptr, b.best == nullptr) << filtered;
          if (!got) continue;
          EXPECT_EQ(dist(got), b.best_d2) << filtered;
          if (filtered) {
            EXPECT_FALSE(excluded.count(int(got - pts.data())));
          }
        }
      }
    }
  }
}

TEST(KDtree, NearestPointMatchesBruteForce) {
  check_against_brute_force(
      [](const KDtree &t, const float *q, float limit, const KDtree::CompatFunc *f) {
        return t.nearest_point(q, limit, f);
      },
      [](const float *q, const float *p) { return d2(q, p); });
}

TEST(KDtree, NearestToRayMatchesBruteForce) {
  const float dir[3] = {1, 2, -2};  // normalised by the query
  const vec u = normalized(vec(dir[0], dir[1], dir[2]));
  check_against_brute_force(
      [&](const KDtree &t, const float *q, float limit, const KDtree::CompatFunc *f) {
        return t.nearest_to_ray(q, dir, limit, f);
      },
      [&](const float *q, const float *p) {
        const vec d = vec(p[0], p[1], p[2]) - vec(q[0], q[1], q[2]);
        return len2(d) - dot(d, u) * dot(d, u);
      });
}

}  // namespace

namespace {

// The k smallest squared distances below the limit, by brute force, to set
// against a k-nearest answer value by value: which of equally distant points
// comes back is the tree's choice, the distances are not.
std::vector<float> brute_k(const std::vector<float> &pts, const float *q, int k, float limit) {
  std::vector<float> d;
  for (size_t i = 0; 3 * i < pts.size(); i++) {
    const float x = d2(&pts[3 * i], q);
    if (x < limit) d.push_back(x);
  }
  std::sort(d.begin(), d.end());
  if ((int)d.size() > k) d.resize(k);
  return d;
}

void expect_k_nearest(const KDtree &tree, const std::vector<float> &pts, const float *q, int k,
                      float asked, float applied) {
  std::vector<const float *> out(k);
  std::vector<float> out_d2(k);
  const int got = tree.nearest_points(q, k, asked, out.data(), out_d2.data());
  const std::vector<float> want = brute_k(pts, q, k, applied);
  ASSERT_EQ(got, (int)want.size());
  std::set<const float *> seen;
  for (int j = 0; j < got; j++) {
    EXPECT_EQ(out_d2[j], want[j]) << j;
    EXPECT_EQ(d2(out[j], q), out_d2[j]) << j;
    EXPECT_TRUE(seen.insert(out[j]).second) << "returned twice: " << j;
  }
}

TEST(KDtree, NearestPointsMatchBruteForce) {
  for (int n : {0, 1, 2, 7, 8, 9, 50, 1000}) {
    SCOPED_TRACE(testing::Message() << n << " points");
    std::vector<float> pts = random_points(n, 200 + n);
    // Some exact duplicates, so that ties reach the k-th place.
    for (int i = 5; i < n; i += 5)
      for (int a = 0; a < 3; a++) pts[3 * i + a] = pts[3 * (i - 5) + a];
    const KDtree tree(pts.data(), n);
    const float root_limit = !tree.root() || tree.root()->num_points
                                 ? std::numeric_limits<float>::infinity()
                                 : tree.root()->inner.radius * tree.root()->inner.radius;
    const std::vector<float> queries = random_points(30, 9);
    for (size_t j = 0; 3 * j < queries.size(); j++) {
      float q[3] = {queries[3 * j], queries[3 * j + 1], queries[3 * j + 2]};
      if (j % 5 == 0) q[1] -= 1.5f;  // outside the cloud
      if (j % 7 == 0 && n > 0)
        std::copy(&pts[3 * (j % n)], &pts[3 * (j % n)] + 3, q);  // a stored point
      for (int k : {1, 3, 14, 40}) {
        SCOPED_TRACE(testing::Message() << "query " << j << ", k " << k);
        expect_k_nearest(tree, pts, q, k, 0.0f, root_limit);
        expect_k_nearest(tree, pts, q, k, 0.02f, 0.02f);
        expect_k_nearest(tree, pts, q, k, 100.0f, 100.0f);
      }
    }
  }
}

// Points an ulp apart cannot be split at their box centre and are only
// halved, so the split plane bounds neither half: here the nearer points
// are all in the half that the plane would put beyond the farther ones.
TEST(KDtree, NearestPointsLookIntoHalvedNodes) {
  const float hi = std::nextafter(1.0f, 2.0f);
  std::vector<float> pts;
  for (int i = 0; i < 20; i++) pts.insert(pts.end(), {i < 10 ? hi : 1.0f, 0, 0});
  const KDtree tree(pts.data(), 20);
  ASSERT_EQ(tree.root()->num_points, 0);
  ASSERT_FALSE(tree.root()->inner.by_plane);
  const float q[3] = {2, 0, 0};
  expect_k_nearest(tree, pts, q, 3, 100.0f, 100.0f);
}

}  // namespace
