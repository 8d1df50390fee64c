// Per-vertex normals (from faces, or from neighbours for a point cloud) and
// corner and point areas.
//
// Each vertex sums its corners' shares in ascending face order
// (mesh/geometry/corner_sums.h), so the results are the same bits for any
// thread count. A face that cannot give a corner a finite share, such as one
// with two corners at one place, gives that corner nothing, so the vertex's
// other faces decide its normal and area alone.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/geometry/corner_sums.h"
#include "mesh/geometry/point_cloud_normals.h"
#include "mesh/parallel.h"
#include "mesh/undo_on_throw.h"

namespace polyx {

namespace {

// The normalisation of point-cloud normals: on one thread below this many
// vertices, above it in chunks that idle threads take.
constexpr polyx::parallel::Cutover kNormalizeCutover = {16384, polyx::parallel::kNever};
constexpr int kVertexChunk = 4096;
// The face loops of the normals and the areas: a few products and a
// square root a face, which a busy machine never pays back.
constexpr polyx::parallel::Cutover kFaceCutover = {16384, polyx::parallel::kNever};
// The normals' work per face is a handful of products, less than the
// partition's writes cost: on glmark2's bunny subdivided twice two threads
// took 24 ms against one's 18. The areas' square root and divisions pay for
// them from two threads on.
constexpr int kMinThreadsForNormals = 3;

// normalize, also for a sum too long to square in float: a vertex whose
// edges are all near the float limits still has a direction.
void normalize_sum(vec &n) {
  float l2 = len2(n);
  if (std::isinf(l2)) {
    n *= 0x1p-64f;
    l2 = len2(n);
  }
  const float l = std::sqrt(l2);
  if (l > 0.0f) {
    n /= l;
  } else {
    n = vec(1, 0, 0);
  }
}

// The share of each corner of the face (p0, p1, p2): the face vector over
// the product of the squared lengths of the corner's two edges.
inline void normal_shares(const point &p0, const point &p1, const point &p2, vec out[3]) {
  const vec e01 = p0 - p1, e12 = p1 - p2, e20 = p2 - p0;
  const vec n = cross(e01, e12);
  const float a = len2(e01), b = len2(e12), c = len2(e20);
  // A zero-length edge would make the weights of its two corners infinite
  // and, times the zero face vector, not a number; held to 1 / FLT_MIN they
  // stay finite and the share is zero. Only products of squared edges below
  // FLT_MIN (edges shorter than about 3e-10) are changed, whose weights would
  // overflow or nearly.
  out[0] = n * (1.0f / std::max(a * c, FLT_MIN));
  out[1] = n * (1.0f / std::max(a * b, FLT_MIN));
  out[2] = n * (1.0f / std::max(c * b, FLT_MIN));
}

// Corner areas of the face whose widest corner is `wide` (0..2 when that
// corner is obtuse or right, 3 when all are acute), from its edges e (edge
// k lies opposite corner k), their squared lengths l and the area; S is
// float or double, V the matching vector.
template <class S, class V>
inline __attribute__((always_inline)) void areas_in_case(int wide, const V e[3], const S l[3],
                                                         S area, S c[3]) {
  if (wide == 0) {
    // The two acute corners keep what the perpendicular bisectors of their
    // edges cut off, the wide corner the rest.
    c[1] = S(-0.25) * l[2] * area / dot(e[0], e[2]);
    c[2] = S(-0.25) * l[1] * area / dot(e[0], e[1]);
    c[0] = area - c[1] - c[2];
  } else if (wide == 1) {
    c[0] = S(-0.25) * l[2] * area / dot(e[1], e[2]);
    c[2] = S(-0.25) * l[0] * area / dot(e[0], e[1]);
    c[1] = area - c[0] - c[2];
  } else if (wide == 2) {
    c[0] = S(-0.25) * l[1] * area / dot(e[1], e[2]);
    c[1] = S(-0.25) * l[0] * area / dot(e[0], e[2]);
    c[2] = area - c[0] - c[1];
  } else {
    // The regions nearer to each corner meet at the circumcentre.
    const S w0 = l[0] * (l[1] + l[2] - l[0]);
    const S w1 = l[1] * (l[2] + l[0] - l[1]);
    const S w2 = l[2] * (l[0] + l[1] - l[2]);
    const S s = S(0.5) * area / (w0 + w1 + w2);
    c[0] = s * (w1 + w2);
    c[1] = s * (w2 + w0);
    c[2] = s * (w0 + w1);
  }
}

struct dvec {
  double x, y, z;
  explicit dvec(const vec &v) : x(v.x), y(v.y), z(v.z) {}
  dvec(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
};
dvec operator-(const dvec &a, const dvec &b) { return dvec(a.x - b.x, a.y - b.y, a.z - b.z); }
double dot(const dvec &a, const dvec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
dvec cross(const dvec &a, const dvec &b) {
  return dvec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Every share in [0, area], as each is in exact arithmetic.
bool within(const vec &c, float area) {
  for (int k = 0; k < 3; k++)
    if (!(c[k] >= 0.0f && c[k] <= area)) return false;
  return true;
}

// The corner areas of a face where single precision may go wrong: a corner
// within rounding of a right angle, or a needle whose float dot products or
// weights lost their sign. Whether a corner is obtuse decides which formulas
// apply, and near a right angle float can get that wrong and then divide by
// a dot product that should be zero, so the case is chosen in double (where
// products of floats are exact); its formulas are then tried in float, and
// in double when float gives a share outside [0, area].
__attribute__((noinline)) vec careful_corner_areas(const point &p0, const point &p1,
                                                   const point &p2) {
  const vec e[3] = {p2 - p1, p0 - p2, p1 - p0};
  const float l[3] = {len2(e[0]), len2(e[1]), len2(e[2])};
  const float area = 0.5f * len(cross(e[0], e[1]));
  // Two corners at one place, or all three on a line: nothing to share.
  if (!(area > 0.0f)) return vec();
  const dvec d[3] = {dvec(p2) - dvec(p1), dvec(p0) - dvec(p2), dvec(p1) - dvec(p0)};
  // l_i + l_j - l_k is -2 times the dot product of the edges at corner k.
  const int wide = dot(d[1], d[2]) >= 0   ? 0
                   : dot(d[0], d[2]) >= 0 ? 1
                   : dot(d[0], d[1]) >= 0 ? 2
                                          : 3;

  float c[3];
  areas_in_case(wide, e, l, area, c);
  if (within(vec(c[0], c[1], c[2]), area)) return vec(c[0], c[1], c[2]);

  const double dl[3] = {dot(d[0], d[0]), dot(d[1], d[1]), dot(d[2], d[2])};
  const dvec n = cross(d[0], d[1]);
  const double darea = 0.5 * std::sqrt(dot(n, n));
  double dc[3];
  areas_in_case(wide, d, dl, darea, dc);
  if (dc[0] >= 0 && dc[1] >= 0 && dc[2] >= 0 && dc[0] + dc[1] + dc[2] <= 2 * darea)
    return vec((float)dc[0], (float)dc[1], (float)dc[2]);
  // Only a triangle flat even in double: an equal share each.
  return vec(area / 3, area / 3, area / 3);
}

// The corner areas of a face, each in [0, area]. The case is first taken as
// single precision sees it, with the float formulas; where they go wrong
// (near a right angle, a needle, a face without area), careful_corner_areas
// starts again.
inline vec face_corner_areas(const point &p0, const point &p1, const point &p2) {
  const vec e[3] = {p2 - p1, p0 - p2, p1 - p0};
  const float l[3] = {len2(e[0]), len2(e[1]), len2(e[2])};
  const float area = 0.5f * len(cross(e[0], e[1]));
  // w_k > 0 exactly when the angle at corner k is acute.
  const float w0 = l[0] * (l[1] + l[2] - l[0]);
  const float w1 = l[1] * (l[2] + l[0] - l[1]);
  const float w2 = l[2] * (l[0] + l[1] - l[2]);
  const int wide = w0 <= 0.0f ? 0 : w1 <= 0.0f ? 1 : w2 <= 0.0f ? 2 : 3;
  float c[3];
  areas_in_case(wide, e, l, area, c);
  // An obtuse case went wrong when a share is negative or not a number (an
  // infinite share leaves a negative rest), the acute case when its scale
  // 0.5 area / (w0 + w1 + w2) is not finite.
  const bool sound = wide < 3 ? (c[0] >= 0.0f) & (c[1] >= 0.0f) & (c[2] >= 0.0f)
                              : 0.5f * area / (w0 + w1 + w2) <= FLT_MAX;
  if (__builtin_expect(sound, 1)) return vec(c[0], c[1], c[2]);
  return careful_corner_areas(p0, p1, p2);
}

}  // namespace

void Polyx::ensure_normals() {
  if (normals.size() == vertices.size()) return;
  ensure_faces();
  log_progress("Computing normals... ");

  const int nv = (int)vertices.size();
  const UndoOnThrow undo([this] { normals.clear(); });
  normals.assign(nv, vec());
  vec *sums = normals.data();
  if (!faces.empty()) {
    const point *p = vertices.data();
    const Face *fs = faces.data();
    corner_sums::gather(
        faces, normals, kFaceCutover,
        [p, fs](int f, vec out[3]) { normal_shares(p[fs[f][0]], p[fs[f][1]], p[fs[f][2]], out); },
        [sums](int v) { normalize_sum(sums[v]); }, kMinThreadsForNormals);
  } else {
    point_cloud_normals(vertices, normals);
    polyx::parallel::for_range(nv, kVertexChunk, kNormalizeCutover, [sums](size_t b, size_t e) {
      for (size_t i = b; i < e; i++) normalize_sum(sums[i]);
    });
  }

  log_progress("Done.\n");
}

void Polyx::ensure_point_areas() {
  if (point_areas.size() == vertices.size()) return;
  ensure_faces();
  log_progress("Computing point areas... ");

  const UndoOnThrow undo([this] {
    point_areas.clear();
    corner_areas.clear();
  });
  point_areas.assign(vertices.size(), 0.0f);
  // Every entry is overwritten below, so stale entries of the right count
  // need no clearing first.
  corner_areas.resize(faces.size());
  const point *p = vertices.data();
  const Face *fs = faces.data();
  vec *corners = corner_areas.data();
  corner_sums::gather(
      faces, point_areas, kFaceCutover,
      [p, fs, corners](int f, float out[3]) {
        const vec c = face_corner_areas(p[fs[f][0]], p[fs[f][1]], p[fs[f][2]]);
        corners[f] = c;
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
      },
      [](int) {});

  log_progress("Done.\n");
}

}  // namespace polyx
