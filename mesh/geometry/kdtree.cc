// KDtree: build by bounding-box midpoint splits, pruned nearest queries,
// and the node pool the trees take their nodes from.
#include "mesh/geometry/kdtree.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "mesh/vec.h"

using Node = KDtree::Node;

namespace {

// Node pool: a free list threaded through `inner.child1`, refilled 63 nodes
// at a time; blocks are never given back. It is per thread, so trees built on
// different threads never race on it (a node freed on another thread simply
// joins that thread's list).
constexpr int kPoolBlock = 63;
thread_local Node *free_nodes = nullptr;

Node *take_node() {
  if (!free_nodes) {
    Node *block = new Node[kPoolBlock];
    for (int i = 0; i < kPoolBlock; i++) block[i].inner.child1 = i + 1 < kPoolBlock ? &block[i + 1] : nullptr;
    free_nodes = block;
  }
  Node *node = free_nodes;
  free_nodes = node->inner.child1;
  return node;
}

void give_back(Node *node) {
  if (node->num_points == 0) {
    give_back(node->inner.child1);
    give_back(node->inner.child2);
  }
  node->inner.child1 = free_nodes;
  free_nodes = node;
}

Node *build(const float **refs, int n) {
  Node *node = take_node();
  if (n <= KDtree::kMaxLeafPoints) {
    node->num_points = n;
    for (int i = 0; i < n; i++) node->points[i] = refs[i];
    return node;
  }
  node->num_points = 0;
  Node::Inner &in = node->inner;

  float lo[3] = {refs[0][0], refs[0][1], refs[0][2]};
  float hi[3] = {lo[0], lo[1], lo[2]};
  for (int i = 1; i < n; i++) {
    for (int a = 0; a < 3; a++) {
      const float x = refs[i][a];
      if (x < lo[a]) lo[a] = x;
      if (x > hi[a]) hi[a] = x;
    }
  }
  for (int a = 0; a < 3; a++) in.center[a] = 0.5f * (lo[a] + hi[a]);
  const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  in.radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
  if (dx > dy) {
    in.split_axis = dx > dz ? 0 : 2;
  } else {
    in.split_axis = dy > dz ? 1 : 2;
  }
  const int axis = in.split_axis;
  const float s = in.center[axis];

  // Hoare-style partition: points with coordinate < s end up in front.
  int left = 0, right = n - 1;
  for (;;) {
    while (left < n && refs[left][axis] < s) left++;
    while (right >= left && refs[right][axis] >= s) right--;
    if (right < left) break;
    std::swap(refs[left], refs[right]);
    left++;
    right--;
  }
  // Identical coordinates (or NaN) leave one side empty; halving still ends.
  if (left == 0 || left == n) left = n / 2;

  in.child1 = build(refs, left);
  in.child2 = build(refs + left, n - left);
  return node;
}

struct Search {
  vec q;
  vec u;  // ray direction, unit length (ray queries only)
  const KDtree::CompatFunc *filter;
  const float *best = nullptr;
  float best_d2;
  float best_d;

  void offer(const float *p, float d2) {
    if (d2 < best_d2 && (!filter || (*filter)(p))) {
      best = p;
      best_d2 = d2;
      best_d = std::sqrt(d2);
    }
  }
  float ray_dist2(const vec &x) const {
    const vec d = x - q;
    const float along = dot(d, u);
    return len2(d) - along * along;
  }
};

vec as_vec(const float *p) { return vec(p[0], p[1], p[2]); }

void search_point(const Node *node, Search &s) {
  if (node->num_points) {
    for (int i = 0; i < node->num_points; i++) {
      const float *p = node->points[i];
      s.offer(p, dist2(as_vec(p), s.q));
    }
    return;
  }
  const Node::Inner &in = node->inner;
  const float reach = in.radius + s.best_d;
  if (dist2(as_vec(in.center), s.q) >= reach * reach) return;
  const float t = in.center[in.split_axis] - s.q[in.split_axis];
  if (t >= 0) {
    search_point(in.child1, s);
    if (t < s.best_d) search_point(in.child2, s);
  } else {
    search_point(in.child2, s);
    if (-t < s.best_d) search_point(in.child1, s);
  }
}

void search_ray(const Node *node, Search &s) {
  if (node->num_points) {
    for (int i = 0; i < node->num_points; i++) {
      const float *p = node->points[i];
      s.offer(p, s.ray_dist2(as_vec(p)));
    }
    return;
  }
  const Node::Inner &in = node->inner;
  const float reach = in.radius + s.best_d;
  if (s.ray_dist2(as_vec(in.center)) >= reach * reach) return;
  if (s.q[in.split_axis] >= in.center[in.split_axis]) {
    search_ray(in.child2, s);
    search_ray(in.child1, s);
  } else {
    search_ray(in.child1, s);
    search_ray(in.child2, s);
  }
}

Search start(const Node *root, const float *q, float max_dist_squared,
             const KDtree::CompatFunc *filter) {
  Search s;
  s.q = as_vec(q);
  s.filter = filter;
  s.best_d2 = max_dist_squared;
  if (!(max_dist_squared > 0.0f)) {
    // A leaf root has no radius, so its search is unbounded.
    s.best_d2 = root->num_points ? std::numeric_limits<float>::infinity()
                                 : root->inner.radius * root->inner.radius;
  }
  s.best_d = std::sqrt(s.best_d2);
  return s;
}

}  // namespace

KDtree::KDtree(const float *points, int n) {
  if (n <= 0) return;
  // A point with a NaN or infinite coordinate has no distance to anything
  // and would make every bounding box above it unbounded, so that no
  // search could prune: it is left out.
  std::vector<const float *> refs;
  refs.reserve(n);
  for (int i = 0; i < n; i++) {
    const float *p = points + 3 * (size_t)i;
    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) refs.push_back(p);
  }
  if (!refs.empty()) root_ = build(refs.data(), int(refs.size()));
}

KDtree::~KDtree() {
  if (root_) give_back(root_);
}

const float *KDtree::nearest_point(const float *q, float max_dist_squared,
                                   const CompatFunc *filter) const {
  if (!root_) return nullptr;
  Search s = start(root_, q, max_dist_squared, filter);
  search_point(root_, s);
  return s.best;
}

const float *KDtree::nearest_to_ray(const float *q, const float *dir, float max_dist_squared,
                                    const CompatFunc *filter) const {
  if (!root_) return nullptr;
  Search s = start(root_, q, max_dist_squared, filter);
  s.u = normalized(as_vec(dir));
  search_ray(root_, s);
  return s.best;
}
