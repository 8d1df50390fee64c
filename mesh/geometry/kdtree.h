// KDtree: nearest-neighbour queries over a caller's array of points.
//
// The tree keeps references into the caller's float array (three floats per
// point) and copies no coordinates: that array must stay alive and unchanged
// while the tree is used. A tree is built once, queried, and destroyed.
// Nodes come from a per-thread pool of 63-node blocks, so building and
// destroying are cheap and trees may be built on several threads at once
// (a large tree is built and destroyed by tasks over its subtrees); queries
// only read the tree.
#pragma once

#include <set>

namespace polyx {

class KDtree {
 public:
  // Leaves hold at most this many points; any larger set is split.
  static constexpr int kMaxLeafPoints = 7;

  // A predicate on stored points: a query returns only points for which it
  // answers true.
  class CompatFunc {
   public:
    virtual bool operator()(const float *p) const = 0;
    virtual ~CompatFunc() {}
  };

  struct Node {
    struct Inner {
      float center[3];  // centre of the bounding box of the points below
      float radius;     // half the box diagonal
      int split_axis;   // 0, 1 or 2
      // child1 holds exactly the points with coordinate < center[split_axis];
      // false when the points were only halved (all within an ulp or so).
      bool by_plane;
      Node *child1;  // coordinates < center[split_axis] (or the first half)
      Node *child2;
    };
    int num_points;  // 1..kMaxLeafPoints for a leaf, 0 for an inner node
    union {
      const float *points[kMaxLeafPoints];  // leaf: in build order
      Inner inner;
    };
  };

  // Builds the tree over points[3 i .. 3 i + 2] for i < n, leaving out the
  // points with a coordinate that is not finite (no query can find them).
  // n <= 0, or no finite point, gives an empty tree, on which every query
  // answers null.
  KDtree(const float *points, int n);
  ~KDtree();
  KDtree(const KDtree &) = delete;
  KDtree &operator=(const KDtree &) = delete;

  // The nearest stored point p with |p - q|^2 < max_dist_squared that the
  // filter (when given) accepts, or null. max_dist_squared <= 0 means the
  // squared radius of the root. Of equally distant points the first met wins.
  const float *nearest_point(const float *q, float max_dist_squared = 0.0f,
                             const CompatFunc *filter = nullptr) const;

  // The up to k nearest stored points p with |p - q|^2 < max_dist_squared
  // (<= 0 means the root's squared radius, as above), nearest first, into
  // out[0 .. k) with their squared distances in out_d2; returns how many.
  // Of equally distant points the first met comes first. The caller's arrays
  // are the working set, so a query allocates nothing.
  int nearest_points(const float *q, int k, float max_dist_squared, const float **out,
                     float *out_d2) const;

  // The same for the distance from p to the line through q with direction
  // dir (normalised here).
  const float *nearest_to_ray(const float *q, const float *dir, float max_dist_squared = 0.0f,
                              const CompatFunc *filter = nullptr) const;

  // The root node, or null for an empty tree (for inspection).
  const Node *root() const { return root_; }

 private:
  Node *root_ = nullptr;
  int stored_ = 0;         // points in the tree
  float reach_slack_ = 0;  // absolute slack of the k-nearest sphere test
};

// Accepts the points whose float offset from `base` (3 x the point's index)
// is not in `excluded`.
class NotInSet : public KDtree::CompatFunc {
 public:
  NotInSet(const float *base, const std::set<int> &excluded) : base_(base), excluded_(excluded) {}
  bool operator()(const float *p) const override {
    return excluded_.find(int(p - base_)) == excluded_.end();
  }

 private:
  const float *base_;
  const std::set<int> &excluded_;
};

}  // namespace polyx
