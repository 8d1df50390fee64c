// KDtree: build by bounding-box midpoint splits, pruned nearest queries,
// and the node pool the trees take their nodes from.
#include "mesh/geometry/kdtree.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "mesh/parallel.h"
#include "mesh/vec.h"

namespace polyx {

using Node = KDtree::Node;

namespace {

// Node pool: a free list threaded through `inner.child1`, refilled 63 nodes
// at a time; blocks are never given back. It is per thread, so trees built on
// different threads never race on it (a node freed on another thread simply
// joins that thread's list).
constexpr int kPoolBlock = 63;
thread_local Node *free_nodes = nullptr;

// Null when memory runs out: the failure is recorded and thrown once the
// whole build has stopped, so that the nodes made so far can be given back.
Node *take_node(std::atomic<bool> &failed) {
  if (!free_nodes) {
    Node *block;
    try {
      block = new Node[kPoolBlock];
    } catch (const std::bad_alloc &) {
      failed.store(true, std::memory_order_relaxed);
      return nullptr;
    }
    for (int i = 0; i < kPoolBlock; i++)
      block[i].inner.child1 = i + 1 < kPoolBlock ? &block[i + 1] : nullptr;
    free_nodes = block;
  }
  Node *node = free_nodes;
  free_nodes = node->inner.child1;
  return node;
}

// Subtrees down to `task_depth` are handed back as tasks of their own.
void give_back(Node *node, int task_depth = 0) {
  if (!node) return;
  if (node->num_points == 0) {
    Node *child1 = node->inner.child1, *child2 = node->inner.child2;
    if (task_depth > 0) {
      polyx::parallel::invoke([&] { give_back(child2, task_depth - 1); },
                              [&] { give_back(child1, task_depth - 1); });
    } else {
      give_back(child1);
      give_back(child2);
    }
  }
  node->inner.child1 = free_nodes;
  free_nodes = node;
}

// A point being sorted into the tree: its coordinates copied next to its
// index, so that the passes of the build run through memory in order
// instead of following pointers.
struct Entry {
  float x[3];
  int index;
};

// The bounding box of some points.
struct Box {
  float lo[3] = {kHuge, kHuge, kHuge};
  float hi[3] = {-kHuge, -kHuge, -kHuge};
  static constexpr float kHuge = std::numeric_limits<float>::infinity();

  // Selects, not branches: the comparisons are as good as random.
  void add(const Entry &e) {
    for (int a = 0; a < 3; a++) {
      lo[a] = e.x[a] < lo[a] ? e.x[a] : lo[a];
      hi[a] = e.x[a] > hi[a] ? e.x[a] : hi[a];
    }
  }
  static Box of(const Entry *entries, int n) {
    Box b;
    for (int i = 0; i < n; i++) b.add(entries[i]);
    return b;
  }
};

// Subtrees of more points than this are built as tasks of their own, in
// trees of this many points (a busy machine pays back only large ones).
constexpr int kTaskPoints = 8192;
constexpr polyx::parallel::Cutover kCutover = {kTaskPoints + 1, 262144};

// Fills in the inner node's centre, radius and axis from the box of its points.
void shape_inner(Node::Inner &in, const Box &box) {
  for (int a = 0; a < 3; a++) in.center[a] = 0.5f * (box.lo[a] + box.hi[a]);
  const float dx = box.hi[0] - box.lo[0], dy = box.hi[1] - box.lo[1], dz = box.hi[2] - box.lo[2];
  in.radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
  if (dx > dy) {
    in.split_axis = dx > dz ? 0 : 2;
  } else {
    in.split_axis = dy > dz ? 1 : 2;
  }
}

// Hoare-style partition: points with coordinate < s end up in front. Every
// point is passed over once, so the boxes of both sides come with it.
int partition(Entry *e, int n, int axis, float s, Box &front, Box &back) {
  // Local boxes, so that they stay in registers.
  Box f, b;
  int left = 0, right = n - 1;
  for (;;) {
    for (; left < n && e[left].x[axis] < s; left++) f.add(e[left]);
    for (; right >= left && e[right].x[axis] >= s; right--) b.add(e[right]);
    if (right < left) break;
    std::swap(e[left], e[right]);
    f.add(e[left++]);
    b.add(e[right--]);
  }
  front = f;
  back = b;
  return left;
}

// `box` bounds e[0 .. n), whose indices are into `points`.
// Halves of more than `task_points` points are built at once.
Node *build(const float *points, Entry *e, int n, const Box &box, std::atomic<bool> &failed,
            int task_points) {
  Node *node = take_node(failed);
  if (!node) return nullptr;
  if (n <= KDtree::kMaxLeafPoints) {
    node->num_points = n;
    for (int i = 0; i < n; i++) node->points[i] = points + 3 * (size_t)e[i].index;
    return node;
  }
  node->num_points = 0;
  Node::Inner &in = node->inner;
  shape_inner(in, box);
  Box front, back;
  int left = partition(e, n, in.split_axis, in.center[in.split_axis], front, back);
  // Identical coordinates (or NaN) leave one side empty; halving still ends.
  in.by_plane = left != 0 && left != n;
  if (!in.by_plane) {
    left = n / 2;
    front = Box::of(e, left);
    back = Box::of(e + left, n - left);
  }
  // The halves are disjoint ranges of e, so they may be built at once.
  Node *child1 = nullptr, *child2 = nullptr;
  if (left > task_points) {
    polyx::parallel::invoke(
        [&] { child2 = build(points, e + left, n - left, back, failed, task_points); },
        [&] { child1 = build(points, e, left, front, failed, task_points); });
  } else {
    child1 = build(points, e, left, front, failed, task_points);
    child2 = build(points, e + left, n - left, back, failed, task_points);
  }
  in.child1 = child1;
  in.child2 = child2;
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

// Offers every point of a leaf to a search of either kind.
template <class AnySearch>
void offer_leaf(const Node *node, AnySearch &s) {
  for (int i = 0; i < node->num_points; i++) {
    const float *p = node->points[i];
    s.offer(p, dist2(as_vec(p), s.q));
  }
}

void search_point(const Node *node, Search &s) {
  if (node->num_points) {
    offer_leaf(node, s);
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

// The k best so far, ascending, in the caller's arrays.
struct KSearch {
  vec q;
  int k;
  int count = 0;
  const float **out;
  float *out_d2;
  float worst_d2;  // the bound, then the k-th best
  float worst_d;   // its root, for the sphere test
  float reach_slack;

  void offer(const float *p, float d2) {
    if (!(d2 < worst_d2)) return;
    // Behind its equals, so that of equally distant points the first met stays.
    int at = count < k ? count++ : k - 1;
    for (; at > 0 && out_d2[at - 1] > d2; at--) {
      out[at] = out[at - 1];
      out_d2[at] = out_d2[at - 1];
    }
    out[at] = p;
    out_d2[at] = d2;
    if (count == k) {
      worst_d2 = out_d2[k - 1];
      worst_d = std::sqrt(worst_d2);
    }
  }
  // Whether no point in the sphere may be nearer than the worst kept. The
  // relative and absolute slack cover the rounding of the test and of the
  // node's centre and radius, so that only points that cannot count are lost.
  bool beyond(const Node::Inner &in) const {
    const float r = in.radius + worst_d;
    const float reach = r + r * kReachSlack + reach_slack;
    return dist2(as_vec(in.center), q) > reach * reach;
  }
  static constexpr float kReachSlack = 1.0f / (1 << 18);
};

// `off` holds, per axis, a lower bound of |p - q| over the points below
// node, as the rounded differences: rounding is monotone, so len2(off) never
// exceeds a point's own rounded dist2 and the pruning loses nothing to it.
void search_points(const Node *node, KSearch &s, vec off) {
  if (node->num_points) {
    offer_leaf(node, s);
    return;
  }
  const Node::Inner &in = node->inner;
  if (s.beyond(in)) return;
  const int axis = in.split_axis;
  const float t = in.center[axis] - s.q[axis];
  search_points(t > 0 ? in.child1 : in.child2, s, off);
  // Halved points are not separated by the plane: only the bound inherited holds.
  const float at = std::fabs(t);
  if (in.by_plane && at > off[axis]) off[axis] = at;
  if (len2(off) < s.worst_d2) search_points(t > 0 ? in.child2 : in.child1, s, off);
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

// Blocks of the first pass over the caller's points.
constexpr int kCopyBlock = 16384;

KDtree::KDtree(const float *points, int n) {
  if (n <= 0) return;
  // A point with a NaN or infinite coordinate has no distance to anything
  // and would make every bounding box above it unbounded, so that no
  // search could prune: it is left out. The finite ones are counted per
  // block, then copied in order behind the counts of the blocks before.
  auto finite = [points](int i) {
    const float *p = points + 3 * (size_t)i;
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
  };
  const int blocks = (n + kCopyBlock - 1) / kCopyBlock;
  std::vector<int> start(blocks + 1, 0);
  // Allocated here, on the calling thread, where running out of memory may throw.
  std::vector<Entry> entries(n);
  std::vector<Box> boxes(blocks);
  const bool parallel = polyx::parallel::worth_parallel(n, kCutover);
  auto in_blocks = [&](auto per_block) {
    if (parallel)
      polyx::parallel::for_each(blocks, [&](size_t b) { per_block(int(b)); });
    else
      for (int b = 0; b < blocks; b++) per_block(b);
  };
  in_blocks([&](int b) {
    int count = 0;
    for (int i = b * kCopyBlock; i < std::min(n, (b + 1) * kCopyBlock); i++) count += finite(i);
    start[b + 1] = count;
  });
  for (int b = 0; b < blocks; b++) start[b + 1] += start[b];
  in_blocks([&](int b) {
    int at = start[b];
    for (int i = b * kCopyBlock; i < std::min(n, (b + 1) * kCopyBlock); i++) {
      if (!finite(i)) continue;
      const float *p = points + 3 * (size_t)i;
      entries[at] = Entry{{p[0], p[1], p[2]}, i};
      boxes[b].add(entries[at++]);
    }
  });
  stored_ = start[blocks];
  if (stored_ == 0) return;
  Box box;
  for (const Box &b : boxes) {
    for (int a = 0; a < 3; a++) {
      box.lo[a] = b.lo[a] < box.lo[a] ? b.lo[a] : box.lo[a];
      box.hi[a] = b.hi[a] > box.hi[a] ? b.hi[a] : box.hi[a];
    }
  }
  std::atomic<bool> failed{false};
  root_ = build(points, entries.data(), stored_, box, failed, parallel ? kTaskPoints : INT_MAX);
  if (failed) {
    give_back(root_);
    root_ = nullptr;
    throw std::bad_alloc();
  }
  // Box centres are rounded to their coordinates' ulp, which no relative
  // slack on a node's radius covers.
  if (!root_->num_points) {
    float largest = 0;
    for (float c : root_->inner.center) largest = std::fmax(largest, std::fabs(c));
    reach_slack_ = (largest + 2 * root_->inner.radius) * (1.0f / (1 << 18));
  }
}

KDtree::~KDtree() {
  if (!root_) return;
  // About 64 tasks over the top of a large tree.
  give_back(root_, polyx::parallel::worth_parallel(stored_, kCutover) ? 6 : 0);
}

const float *KDtree::nearest_point(const float *q, float max_dist_squared,
                                   const CompatFunc *filter) const {
  if (!root_) return nullptr;
  Search s = start(root_, q, max_dist_squared, filter);
  search_point(root_, s);
  return s.best;
}

int KDtree::nearest_points(const float *q, int k, float max_dist_squared, const float **out,
                           float *out_d2) const {
  if (!root_ || k <= 0) return 0;
  const Search bounds = start(root_, q, max_dist_squared, nullptr);
  KSearch s;
  s.q = bounds.q;
  s.k = k;
  s.out = out;
  s.out_d2 = out_d2;
  s.worst_d2 = bounds.best_d2;
  s.worst_d = bounds.best_d;
  s.reach_slack = reach_slack_;
  search_points(root_, s, vec());
  return s.count;
}

const float *KDtree::nearest_to_ray(const float *q, const float *dir, float max_dist_squared,
                                    const CompatFunc *filter) const {
  if (!root_) return nullptr;
  Search s = start(root_, q, max_dist_squared, filter);
  s.u = normalized(as_vec(dir));
  search_ray(root_, s);
  return s.best;
}

}  // namespace polyx
