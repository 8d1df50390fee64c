// Point-cloud normals: the k nearest neighbours by one k-nearest query (or,
// near ties, by repeated single nearest queries with an exclusion set), a
// scatter matrix about the vertex, and the eigenvector of its smallest
// eigenvalue.
#include "mesh/geometry/point_cloud_normals.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>

#include "mesh/geometry/kdtree.h"
#include "mesh/parallel.h"

namespace polyx {

namespace {

constexpr int kN = 3;
constexpr int kNeighbors = 12;
// The QL stopping threshold is relative to the largest |d| + |e| seen; it is
// a double epsilon although the arithmetic is single precision, which works
// because the off-diagonal element is formed as a product and so shrinks
// geometrically instead of stalling at rounding level.
constexpr float kEps = 2.220446049250313e-16f;  // 2^-52
// A safety net only: convergence takes a handful of sweeps.
constexpr int kMaxSweeps = 64;

// Reduces the symmetric w to tridiagonal form by reflections from the last
// row upwards, accumulating them into q (w_original = q T q^T). Afterwards
// d holds the diagonal and e[i] couples rows i and i + 1 (e[kN - 1] = 0).
void tridiagonalize(float w[kN][kN], float q[kN][kN], float d[kN], float e[kN]) {
  for (int i = 0; i < kN; i++)
    for (int j = 0; j < kN; j++) q[i][j] = i == j ? 1.0f : 0.0f;

  for (int i = kN - 1; i >= 2; i--) {
    // Row i must keep only w[i][i - 1] left of the diagonal.
    float off = 0.0f;
    for (int j = 0; j < i - 1; j++) off += std::fabs(w[i][j]);
    if (off == 0.0f) continue;

    double sigma = 0.0;
    for (int j = 0; j < i; j++) sigma = std::hypot(sigma, (double)w[i][j]);
    // The sign opposite to the kept element avoids cancellation in u.
    const float alpha = w[i][i - 1] >= 0.0f ? (float)-sigma : (float)sigma;
    float u[kN] = {};
    for (int j = 0; j < i; j++) u[j] = w[i][j];
    u[i - 1] -= alpha;
    float uu = 0.0f;
    for (int j = 0; j < i; j++) uu += u[j] * u[j];

    float h[kN][kN];  // H = I - 2 u u^T / (u . u), symmetric and orthogonal
    for (int r = 0; r < kN; r++)
      for (int c = 0; c < kN; c++) h[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * u[r] * u[c] / uu;

    float hw[kN][kN], nq[kN][kN];
    for (int r = 0; r < kN; r++) {
      for (int c = 0; c < kN; c++) {
        float s = 0.0f, t = 0.0f;
        for (int k = 0; k < kN; k++) {
          s += h[r][k] * w[k][c];
          t += q[r][k] * h[k][c];
        }
        hw[r][c] = s;
        nq[r][c] = t;
      }
    }
    for (int r = 0; r < kN; r++) {
      for (int c = 0; c < kN; c++) {
        float s = 0.0f;
        for (int k = 0; k < kN; k++) s += hw[r][k] * h[k][c];
        w[r][c] = s;
        q[r][c] = nq[r][c];
      }
    }
    // Exact zeros where the reflection annihilated the row.
    for (int j = 0; j < i - 1; j++) w[i][j] = w[j][i] = 0.0f;
    w[i][i - 1] = w[i - 1][i] = alpha;
  }

  for (int i = 0; i < kN; i++) d[i] = w[i][i];
  for (int i = 0; i + 1 < kN; i++) e[i] = w[i + 1][i];
  e[kN - 1] = 0.0f;
}

// Diagonalises the tridiagonal (d, e) by QL sweeps, applying every rotation
// to the columns of q. Each sweep first shifts the matrix by the eigenvalue
// of its leading 2x2 block nearer to d[l], which makes that block singular,
// then factors with plane rotations from the bottom of the unreduced block up.
void ql_iterate(float d[kN], float e[kN], float q[kN][kN]) {
  float shift = 0.0f, tst1 = 0.0f;
  for (int l = 0; l < kN; l++) {
    tst1 = std::fmax(tst1, std::fabs(d[l]) + std::fabs(e[l]));
    int m = l;
    while (m < kN - 1 && std::fabs(e[m]) > kEps * tst1) m++;

    for (int sweep = 0; m > l && sweep < kMaxSweeps; sweep++) {
      const float d_l = d[l];
      const float p0 = (d[l + 1] - d_l) / (2.0f * e[l]);
      const float r0 = std::copysign((float)std::hypot((double)p0, 1.0), p0);
      d[l] = e[l] / (p0 + r0);
      d[l + 1] = e[l] * (p0 + r0);
      const float d_l1 = d[l + 1];
      const float mu = d_l - d[l];
      for (int i = l + 2; i < kN; i++) d[i] -= mu;
      shift += mu;

      // c, s: the rotation just made; the `prev` values are those of the one
      // (and two) before, which the closing formula needs.
      float p = d[m], c = 1.0f, s = 0.0f, c_prev = 1.0f, c_prev2 = 1.0f, s_prev = 0.0f;
      const float e_l1 = e[l + 1];
      for (int i = m - 1; i >= l; i--) {
        c_prev2 = c_prev;
        c_prev = c;
        s_prev = s;
        const float g = c * e[i];
        const float hp = c * p;
        const float r = (float)std::hypot((double)p, (double)e[i]);
        e[i + 1] = s * r;
        s = e[i] / r;
        c = p / r;
        p = c * d[i] - s * g;
        d[i + 1] = hp + s * (c * g + s * d[i]);
        for (int k = 0; k < kN; k++) {
          const float t = q[k][i + 1];
          q[k][i + 1] = s * q[k][i] + c * t;
          q[k][i] = c * q[k][i] - s * t;
        }
      }
      // The last pivot, from the singular leading block (d_l * d_l1 = e_l^2)
      // rather than from c d[l] - s g, which would cancel to rounding noise.
      p = -s * s_prev * c_prev2 * e_l1 * e[l] / d_l1;
      e[l] = s * p;
      d[l] = c * p;
      if (!(std::fabs(e[l]) > kEps * tst1)) break;
    }
    d[l] += shift;
    e[l] = 0.0f;
  }
}

// The points already found, as float offsets: at most kNeighbors + 1, so a
// scan of the few entries beats a tree set, and a query allocates nothing.
class NotFound : public KDtree::CompatFunc {
 public:
  bool operator()(const float *p) const override {
    const int offset = int(p - base_);
    for (int k = 0; k < count_; k++)
      if (found_[k] == offset) return false;
    return true;
  }
  void reset(const float *base, int first) {
    base_ = base;
    found_[0] = first;
    count_ = 1;
  }
  void add(int offset) { found_[count_++] = offset; }
  int count() const { return count_; }
  // The offsets in ascending order, as a tree set would hold them.
  const int *sorted() {
    std::sort(found_, found_ + count_);
    return found_;
  }

 private:
  const float *base_ = nullptr;
  int found_[kNeighbors + 1] = {};
  int count_ = 0;
};

// Tops `found` up to k neighbours by the queries nearest_neighbors makes,
// each excluding what came before.
void find_neighbors(const KDtree &tree, const float *base, int i, int k, NotFound &found) {
  for (int n = found.count() - 1; n < k; n++) {
    const float *p = tree.nearest_point(base + 3 * i, 0.0f, &found);
    if (!p) break;
    found.add(int(p - base));
  }
}

// The vertex itself, its neighbours and one more, to see a tie at the edge.
constexpr int kQueried = kNeighbors + 2;

// How far the repeated queries' float pruning may be off. Their sphere test
// may skip a point nearer than the best so far by about 8 ulps of the node
// radius plus the best distance, and 2 of the box centre's coordinates
// (which its rounding shifts); 32 ulps of the best distance, twice the root
// radius and the root centre's largest coordinate leave room over that.
struct Slack {
  float bound;         // the squared search radius, as the tree applies it
  bool bounded;        // false for a leaf root, whose search has no radius
  double reach_slack;  // absolute part, in distance
};
constexpr double kRelativeSlack = 1.0 / (1 << 19);

Slack slack_of(const KDtree &tree) {
  const KDtree::Node *root = tree.root();
  Slack s{0.0f, false, 0.0};
  if (!root || root->num_points) return s;
  const KDtree::Node::Inner &in = root->inner;
  s.bound = in.radius * in.radius;
  s.bounded = true;
  double largest = 0;
  for (float c : in.center) largest = std::fmax(largest, std::fabs(c));
  s.reach_slack = kRelativeSlack * (2.0 * in.radius + largest);
  return s;
}

// Whether every search that the repeated queries could make tells a point at
// squared distance near_d2 from one at far_d2: far enough apart that no
// rounding of their pruning swaps them.
bool apart(float near_d2, float far_d2, const Slack &slack) {
  const double far_d = std::sqrt((double)far_d2);
  return far_d - std::sqrt((double)near_d2) > kRelativeSlack * far_d + slack.reach_slack;
}

// Per thread: the repeated queries' exclusion set and the k-nearest answer.
struct Scratch {
  NotFound found;
  const float *near[kQueried];
  float d2[kQueried];
  int offsets[kNeighbors + 1];  // the other vertices, nearest first
  float offsets_d2[kNeighbors + 1];
  int count;
};

// Vertex i's nearest other vertices by one k-nearest query, into s.offsets.
// Returns how many of the first of them the repeated queries surely find
// first, whatever their rounding: those that lie clearly nearer than the
// rest and clearly inside the radius. Each repeated query can only return
// a point about as near as the nearest not yet found, so such a prefix is
// found, as a set, before anything else. All s.count of them are sure when
// nothing else lies within the radius or the next one is clearly farther.
int sure_nearest(const KDtree &tree, const float *base, int i, const Slack &slack, Scratch &s) {
  const float *self = base + 3 * i;
  const int got = tree.nearest_points(self, kQueried, 0.0f, s.near, s.d2);
  int n = 0;
  for (int j = 0; j < got && n <= kNeighbors; j++) {
    if (s.near[j] == self) continue;
    s.offsets[n] = int(s.near[j] - base);
    s.offsets_d2[n++] = s.d2[j];
  }
  // n > kNeighbors also when the vertex was crowded out by duplicates: then
  // all are at 0 and none is sure.
  s.count = std::min(n, kNeighbors);
  const float *d2 = s.offsets_d2;
  for (int sure = s.count; sure > 0; sure--) {
    // sure == n: nothing else lies within the radius.
    const bool clear_of_next = sure == n || apart(d2[sure - 1], d2[sure], slack);
    const bool inside = !slack.bounded || apart(d2[sure - 1], slack.bound, slack);
    if (clear_of_next && inside) return sure;
  }
  return 0;
}

// The plane normal of vertex v from the neighbours at `offsets` (ascending;
// the vertex's own offset is skipped), turned towards +z.
vec plane_normal(const std::vector<point> &vertices, const point &v, int self, const int *offsets,
                 int count) {
  // Scatter about the vertex itself, summed in ascending offset order.
  float m[3][3] = {};
  for (int k = 0; k < count; k++) {
    if (offsets[k] == self) continue;
    const vec d = vertices[offsets[k] / 3] - v;
    for (int r = 0; r < 3; r++)
      for (int c = r; c < 3; c++) m[r][c] += d[r] * d[c];
  }
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < r; c++) m[r][c] = m[c][r];

  float values[3], vectors[3][3];
  symmetric_eigen3(m, values, vectors);
  vec n(vectors[0][0], vectors[1][0], vectors[2][0]);
  if (!(dot(n, vec(0, 0, 1)) >= 0.0f)) n = -n;
  return n;
}

// Vertex i's normal, or false when it has too few neighbours (or is not
// finite, so that the tree left it out). `repeated` says whether any of its
// neighbours came from the repeated queries.
bool fitted_normal(const std::vector<point> &vertices, const KDtree &tree, const float *base, int i,
                   NeighbourSearch search, const Slack &slack, Scratch &s, vec &normal,
                   bool &repeated) {
  const point &v = vertices[i];
  repeated = false;
  if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))) return false;
  int sure = 0;
  if (search == NeighbourSearch::kNearestK) {
    sure = sure_nearest(tree, base, i, slack, s);
    if (sure == s.count) {
      if (s.count < 3) return false;
      std::sort(s.offsets, s.offsets + s.count);
      normal = plane_normal(vertices, v, 3 * i, s.offsets, s.count);
      return true;
    }
  }
  // The rest as the repeated queries find it, after the sure ones.
  repeated = true;
  s.found.reset(base, 3 * i);
  for (int k = 0; k < sure; k++) s.found.add(s.offsets[k]);
  find_neighbors(tree, base, i, kNeighbors, s.found);
  if (s.found.count() < 4) return false;
  normal = plane_normal(vertices, v, 3 * i, s.found.sorted(), s.found.count());
  return true;
}

// From this many points the fits run on all threads: a k-nearest query and
// an eigen solve a point pay back even a busy machine's waits.
constexpr polyx::parallel::Cutover kCutover = {4096, 16384};

// Subtrees this many levels down (a few hundred points each) are the units
// of work: a thread's queries then stay among the same nodes and points.
constexpr int kChunkDepth = 11;

void collect_chunks(const KDtree::Node *node, int depth,
                    std::vector<const KDtree::Node *> &chunks) {
  if (node->num_points || depth == kChunkDepth) {
    chunks.push_back(node);
    return;
  }
  collect_chunks(node->inner.child1, depth + 1, chunks);
  collect_chunks(node->inner.child2, depth + 1, chunks);
}

// Calls visit(i) for the vertex index of every point below node, in leaf order.
template <class Visit>
void for_each_point(const KDtree::Node *node, const float *base, Visit &visit) {
  if (node->num_points) {
    for (int k = 0; k < node->num_points; k++) visit(int(node->points[k] - base) / 3);
    return;
  }
  for_each_point(node->inner.child1, base, visit);
  for_each_point(node->inner.child2, base, visit);
}

}  // namespace

void symmetric_eigen3(const float a[3][3], float values[3], float vectors[3][3]) {
  float w[kN][kN], e[kN];
  for (int i = 0; i < kN; i++)
    for (int j = 0; j < kN; j++) w[i][j] = a[i][j];
  tridiagonalize(w, vectors, values, e);
  ql_iterate(values, e, vectors);

  // Selection sort, ascending; of equal values the first keeps its place.
  for (int i = 0; i < kN - 1; i++) {
    int k = i;
    for (int j = i + 1; j < kN; j++)
      if (values[j] < values[k]) k = j;
    if (k == i) continue;
    const float t = values[i];
    values[i] = values[k];
    values[k] = t;
    for (int r = 0; r < kN; r++) {
      const float v = vectors[r][i];
      vectors[r][i] = vectors[r][k];
      vectors[r][k] = v;
    }
  }
}

void nearest_neighbors(const KDtree &tree, const float *base, int i, int k, std::set<int> &found) {
  // Each query excludes what is already found, so the next one is the next nearest.
  const NotInSet not_found(base, found);
  found.clear();
  found.insert(3 * i);
  for (int n = 0; n < k; n++) {
    const float *p = tree.nearest_point(base + 3 * i, 0.0f, &not_found);
    if (!p) break;
    found.insert(int(p - base));
  }
}

int point_cloud_normals(const std::vector<point> &vertices, std::vector<vec> &normals,
                        NeighbourSearch search) {
  static_assert(sizeof(point) == 3 * sizeof(float), "points are read as a float array");
  const int nv = (int)vertices.size();
  if (nv == 0) return 0;
  const float *base = &vertices[0].x;
  const KDtree tree(base, nv);
  const Slack slack = slack_of(tree);

  std::vector<const KDtree::Node *> chunks;
  if (tree.root()) collect_chunks(tree.root(), 0, chunks);

  // The queries only read the tree, so chunks go to whichever thread is
  // free; each vertex's normal depends on nothing else, so any thread count
  // gives the same bits. The warnings are printed afterwards, in order.
  std::vector<char> alone(nv, 0);
  // The tree leaves out vertices that are not finite; they fit nothing.
  for (int i = 0; i < nv; i++) {
    const point &v = vertices[i];
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) continue;
    normals[i] = vec(0, 0, 1);
    alone[i] = 1;
  }
  std::atomic<int> repeated_count{0};
  tbb::enumerable_thread_specific<Scratch> scratches;
  auto fit_chunk = [&](size_t c) {
    Scratch &scratch = scratches.local();
    int repeated_here = 0;
    auto fit = [&](int i) {
      bool repeated;
      if (!fitted_normal(vertices, tree, base, i, search, slack, scratch, normals[i], repeated)) {
        normals[i] = vec(0, 0, 1);
        alone[i] = 1;
      }
      repeated_here += repeated;
    };
    for_each_point(chunks[c], base, fit);
    repeated_count.fetch_add(repeated_here, std::memory_order_relaxed);
  };
  if (polyx::parallel::worth_parallel(nv, kCutover))
    polyx::parallel::for_each(chunks.size(), fit_chunk);
  else
    for (size_t c = 0; c < chunks.size(); c++) fit_chunk(c);
  for (int i = 0; i < nv; i++)
    if (alone[i]) printf("Warning: not enough points for vertex %d\n", i);
  return repeated_count.load();
}

}  // namespace polyx
