// Bounding box, smallest enclosing sphere and the sampled feature size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/parallel.h"

namespace polyx {

void Polyx::ensure_bounding_box() {
  if (vertices.empty() || bounding_box.valid) return;
  log_progress("Computing bounding box... ");
  point lo = vertices[0], hi = vertices[0];
  for (size_t i = 1; i < vertices.size(); i++) {
    const point &p = vertices[i];
    for (int k = 0; k < 3; k++) {
      if (p[k] < lo[k]) lo[k] = p[k];
      if (p[k] > hi[k]) hi[k] = p[k];
    }
  }
  bounding_box.min = lo;
  bounding_box.max = hi;
  bounding_box.valid = true;
  log_progress("Done.\n  x = %g .. %g, y = %g .. %g, z = %g .. %g\n", lo.x, hi.x, lo.y, hi.y, lo.z,
               hi.z);
}

namespace {

// The ball works in double: in float, rounding puts points that lie on a
// common circle or sphere (grids, polygons, tessellated spheres) outside it,
// and the pivots they trigger can lose points of the answer.
using Real = double;
struct V3 {
  Real x = 0, y = 0, z = 0;
  V3() = default;
  V3(Real x_, Real y_, Real z_) : x(x_), y(y_), z(z_) {}
  explicit V3(const point &p) : x(p.x), y(p.y), z(p.z) {}
  V3 operator+(const V3 &o) const { return V3(x + o.x, y + o.y, z + o.z); }
  V3 operator-(const V3 &o) const { return V3(x - o.x, y - o.y, z - o.z); }
  V3 operator*(Real s) const { return V3(x * s, y * s, z * s); }
  Real dot(const V3 &o) const { return x * o.x + y * o.y + z * o.z; }
};

// Smallest enclosing ball by move-to-front with pivoting. The list is kept
// in two index arrays over the points themselves (node i is point i, node n
// the sentinel), so that scans run mostly in memory order and a move costs
// a few stores.
class EnclosingBall {
 public:
  // Points a thread scans at a time: pieces much shorter would cost more to
  // hand out than to scan.
  static constexpr int kPiece = 1 << 14;
  // A scan is a few products a point, which a busy machine never pays back.
  static constexpr polyx::parallel::Cutover kCutover = {2 * kPiece, polyx::parallel::kNever};

  explicit EnclosingBall(const std::vector<point> &pts)
      : pts_(pts),
        n_((int)pts.size()),
        next_(new int[n_ + 1]),
        prev_(new int[n_ + 1]),
        moved_(new unsigned char[n_ + 1]) {
    // Filled on all threads: for a large mesh the cost is the first touch
    // of fresh pages, not the stores.
    polyx::parallel::for_range(size_t(n_) + 1, kPiece, kCutover, [this](size_t b, size_t e) {
      for (int i = int(b); i < int(e); i++) {
        next_[i] = i + 1;
        prev_[i] = i - 1;
        moved_[i] = 0;
      }
    });
    next_[n_] = 0;
    prev_[0] = n_;
    support_end_ = first();
  }

  void run() {
    int start = first();
    for (;;) {
      int pivot = -1;
      if (!(max_excess(start, pivot) > 0)) break;
      start = support_end_;
      if (start == pivot) start = next_[start];
      const V3 old_c = c_;
      const Real old_r2 = r2_;
      push(pt(pivot));
      mtf(support_end_);
      pop();
      move_to_front(pivot);
      // A true pivot always grows the ball. One that does not was on the
      // boundary up to rounding, and the ball it led to may have dropped a
      // point of the answer: the previous ball is kept then.
      if (!(r2_ > old_r2)) {
        c_ = old_c;
        r2_ = old_r2;
        break;
      }
    }
  }

  point center() const { return point((float)c_.x, (float)c_.y, (float)c_.z); }

  // The radius about c, the centre as stored, that holds every point: the
  // largest distance from c, rounded up to a float. The ball's own radius
  // rounded to the nearest float, about a centre rounded to floats, would
  // leave points just outside. A maximum is exact in any order, so the
  // pieces give the serial scan's answer.
  float radius_about(const point &c) const {
    // Read back through memory: GCC 12's vectoriser folds the float
    // rounding of a centre it has just made away, and the distances would
    // be taken from the unrounded one.
    const volatile float rounded[3] = {c.x, c.y, c.z};
    const V3 cd(rounded[0], rounded[1], rounded[2]);
    auto farthest2 = [&](int lo, int hi) {
      Real far2 = 0;
      for (int i = lo; i < hi; i++) {
        const V3 d = pt(i) - cd;
        far2 = std::max(far2, d.dot(d));
      }
      return far2;
    };
    Real far2 = 0;
    if (!polyx::parallel::worth_parallel(n_, kCutover)) {
      far2 = farthest2(0, n_);
    } else {
      const int pieces = (n_ + kPiece - 1) / kPiece;
      std::vector<Real> piece_far2(pieces, Real(0));
      polyx::parallel::for_each(pieces, [&](size_t p) {
        const int lo = int(p) * kPiece;
        piece_far2[p] = farthest2(lo, std::min(n_, lo + kPiece));
      });
      for (Real f : piece_far2) far2 = std::max(far2, f);
    }
    const Real r = std::sqrt(far2);
    const float nearest = (float)r;
    return Real(nearest) < r ? std::nextafter(nearest, INFINITY) : nearest;
  }

 private:
  static constexpr int kMaxSupport = 4;
  // Nearly dependent support points would put the centre far off in a
  // direction that only rounding defines, so they are refused.
  static constexpr Real kRefuse = Real(1e-13);

  V3 pt(int i) const { return V3(pts_[i]); }
  int first() const { return next_[n_]; }
  Real excess(const V3 &p) const {
    V3 d = p - c_;
    return d.dot(d) - r2_;
  }

  void move_to_front(int j) {
    moved_[j] = 1;
    if (support_end_ == j) support_end_ = next_[j];
    next_[prev_[j]] = next_[j];
    prev_[next_[j]] = prev_[j];
    int f = first();
    next_[j] = f;
    prev_[j] = n_;
    prev_[f] = j;
    next_[n_] = j;
  }

  // Makes the ball of the points before `end` with the support set on its
  // boundary; the points that defined it end up at the front of the list.
  void mtf(int end) {
    support_end_ = first();
    if (m_ == kMaxSupport) return;
    for (int k = first(); k != end;) {
      int j = k;
      k = next_[k];
      V3 p = pt(j);
      if (excess(p) > 0 && push(p)) {
        mtf(j);
        pop();
        move_to_front(j);
      }
    }
  }

  // The point of greatest excess from `from` to the end of the list, the
  // first in list order among equals. Points once moved are all at the
  // front and the others follow in index order, so past the moved ones the
  // scan runs over the array itself instead of chasing links, in pieces on
  // all threads when it is long; the pieces' answers are merged in order,
  // so the pivot is the serial scan's at any thread count.
  Real max_excess(int from, int &pivot) const {
    Real best = 0;
    int k = from;
    for (; k != n_ && moved_[k]; k = next_[k]) consider(k, best, pivot);
    if (k == n_) return pivot < 0 ? Real(0) : best;
    const int count = n_ - k;
    if (!polyx::parallel::worth_parallel(count, kCutover)) {
      scan(k, n_, best, pivot);
    } else {
      const int pieces = (count + kPiece - 1) / kPiece;
      std::vector<Real> piece_best(pieces, Real(0));
      std::vector<int> piece_pivot(pieces, -1);
      polyx::parallel::for_each(pieces, [&](size_t p) {
        const int lo = k + int(p) * kPiece;
        scan(lo, std::min(n_, lo + kPiece), piece_best[p], piece_pivot[p]);
      });
      for (int p = 0; p < pieces; p++)
        if (piece_pivot[p] >= 0 && (pivot < 0 || piece_best[p] > best)) {
          best = piece_best[p];
          pivot = piece_pivot[p];
        }
    }
    return pivot < 0 ? Real(0) : best;
  }

  void consider(int k, Real &best, int &pivot) const {
    const Real e = excess(pt(k));
    if (pivot < 0 || e > best) {
      best = e;
      pivot = k;
    }
  }

  // The points not yet moved among indices lo..hi-1, in index order.
  void scan(int lo, int hi, Real &best, int &pivot) const {
    for (int i = lo; i < hi; i++)
      if (!moved_[i]) consider(i, best, pivot);
  }

  // Adds p to the support set: the new centre moves from the circumcentre of
  // the others along the part of (p - q0) orthogonal to their affine hull.
  bool push(const V3 &p) {
    if (m_ == 0) {
      q0_ = p;
      cs_[0] = p;
      r2s_[0] = 0;
    } else {
      V3 q = p - q0_;
      for (int i = 1; i < m_; i++) q = q - v_[i] * (2 * v_[i].dot(q) / z_[i]);
      Real z = 2 * q.dot(q);
      if (z < kRefuse * r2_) return false;
      v_[m_] = q;
      z_[m_] = z;
      V3 d = p - cs_[m_ - 1];
      Real e = d.dot(d) - r2s_[m_ - 1];
      Real f = e / z;
      cs_[m_] = cs_[m_ - 1] + q * f;
      r2s_[m_] = r2s_[m_ - 1] + e * f / 2;
    }
    c_ = cs_[m_];
    r2_ = r2s_[m_];
    m_++;
    return true;
  }

  // The current ball stays: it is the best one found with that point.
  void pop() { m_--; }

  const std::vector<point> &pts_;
  int n_;
  std::unique_ptr<int[]> next_, prev_;
  std::unique_ptr<unsigned char[]> moved_;  // 1 once moved to the front
  int support_end_;

  int m_ = 0;
  V3 q0_;
  V3 v_[kMaxSupport];
  Real z_[kMaxSupport] = {};
  V3 cs_[kMaxSupport];
  Real r2s_[kMaxSupport] = {};
  V3 c_;
  Real r2_ = -1;  // the empty ball
};

}  // namespace

void Polyx::ensure_bounding_sphere() {
  if (vertices.empty() || bounding_sphere.valid) return;
  log_progress("Computing bounding sphere... ");
  // A NaN or infinite position would make the ball infinite and the default
  // view blank, so only finite positions count; the copy is made only when
  // such a position exists.
  auto finite = [](const point &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  };
  std::vector<point> kept;
  if (!std::all_of(vertices.begin(), vertices.end(), finite))
    std::copy_if(vertices.begin(), vertices.end(), std::back_inserter(kept), finite);
  const std::vector<point> &points = kept.empty() ? vertices : kept;
  auto enclose = [&] {
    EnclosingBall ball(points);
    ball.run();
    bounding_sphere.center = ball.center();
    bounding_sphere.radius = ball.radius_about(bounding_sphere.center);
  };
  // Where the scans are split, one entry into the threads serves the set-up
  // and every pivot's scan: the scans are short, and the threads wait at
  // hand for the next one.
  if (polyx::parallel::worth_parallel(points.size(), EnclosingBall::kCutover))
    polyx::parallel::run(enclose);
  else
    enclose();
  bounding_sphere.valid = true;
  const point &c = bounding_sphere.center;
  log_progress("Done.\n  center = (%g, %g, %g), radius = %g\n", c.x, c.y, c.z,
               bounding_sphere.radius);
}

namespace {

// The generator of feature_size's samples.
uint32_t next_sample(uint32_t state) { return state * 1664525u + 1013904223u; }

// Halving leaves a single face unsampled; its own edges are the answer then.
size_t samples_of(size_t faces) {
  return faces == 0 ? 0 : std::max<size_t>(std::min<size_t>(faces / 2, 333), 1);
}

}  // namespace

float Polyx::feature_size(uint32_t seed) const {
  const size_t nf = faces.size();
  if (nf == 0) return 0;
  const size_t n = samples_of(nf);
  std::vector<float> samples;
  samples.reserve(3 * n);
  uint32_t state = seed;
  for (size_t i = 0; i < n; i++) {
    state = next_sample(state);
    const Face &f = faces[state % nf];
    const point &p0 = vertices[f[0]], &p1 = vertices[f[1]], &p2 = vertices[f[2]];
    samples.push_back(dist2(p0, p1));
    samples.push_back(dist2(p2, p1));
    samples.push_back(dist2(p2, p0));
  }
  auto mid = samples.begin() + samples.size() / 2;
  std::nth_element(samples.begin(), mid, samples.end());
  return std::sqrt(*mid);
}

uint32_t Polyx::feature_size_seed(int calls) const {
  const size_t steps = samples_of(faces.size()) * size_t(std::max(calls, 0));
  uint32_t state = 0;
  for (size_t i = 0; i < steps; i++) state = next_sample(state);
  return state;
}

}  // namespace polyx
