// Principal curvatures per vertex, and the tangent-frame operations that the
// curvature, derivative and smoothing code share.
//
// Each face fits a constant second fundamental form to the change of the
// vertex normals along its edges; each vertex sums the fits of its faces in
// its own frame, weighted by the corner's share of its point area, and the
// sum is diagonalised.
#include "mesh/geometry/curvature.h"

#include <climits>
#include <cmath>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/geometry/corner_sums.h"
#include "mesh/parallel.h"
#include "mesh/progress.h"
#include "mesh/undo_on_throw.h"

namespace polyx {

void extract_principal(const vec &old_u, const vec &old_v, const vec &normal, float ku, float kuv,
                       float kv, float &k1, float &k2, vec &dir1, vec &dir2) {
  vec u, v;
  rotate_frame(old_u, old_v, normal, u, v);
  const float h = 0.5f * (ku + kv);
  const float r = std::sqrt(kuv * kuv + 0.25f * (ku - kv) * (ku - kv));
  const float big = h > 0.0f ? h + r : h - r;
  const float small = h > 0.0f ? h - r : h + r;
  // The first row of (II - k1) gives the eigenvector below, which loses
  // precision as u turns towards dir2; the second row gives the same line
  // with the roles swapped, so take the better conditioned one, signed alike.
  const vec from_row1 = (kv - big) * u - kuv * v;
  const vec from_row2 = kuv * u + (big - ku) * v;
  vec d1 = from_row1;
  if (std::fabs(big - ku) > std::fabs(kv - big)) {
    d1 = dot(from_row1, from_row2) < 0.0f ? -from_row2 : from_row2;
  }
  const float l = len(d1);
  if (l > 0.0f) {
    d1 /= l;
  } else {
    d1 = u;  // both rows vanish only at an umbilic, where any tangent is principal
  }
  k1 = big;
  k2 = small;
  dir1 = d1;
  dir2 = cross(normal, d1);
}

// The frames' loops: a cross product or two an element. On a busy machine
// only a mesh whose fits are split is worth splitting them for.
constexpr polyx::parallel::Cutover kFrameCutover = {4096, 262144};
// The fits: a small least-squares solve a face.
constexpr polyx::parallel::Cutover kFitCutover = {16384, 262144};
// Pieces taken by whichever thread is free, so a busy core holds no one up.
static const int kChunk = 4096;

// A unit tangent when a vertex has no usable edge (no face, or an edge along
// the normal): the (1, 0, 0) fallback of normalize, made tangent.
static inline vec any_tangent(const vec &n) {
  vec t = std::fabs(n.x) < 0.9f ? vec(1, 0, 0) - n.x * n : vec(0, 1, 0) - n.y * n;
  normalize(t);
  return t;
}

namespace {

// Per vertex, 3 * face + corner of its first corner in face order, INT_MAX
// for a vertex of no face. Taking the first keeps the frame (and the sign of
// dir1 that follows from it) independent of how the faces are split among
// threads. Within a chunk the corners come in rising order, so after a
// vertex's first one the plain read mostly rules the exchange out.
std::vector<int> first_corners(const Polyx &m) {
  const int nv = (int)m.vertices.size(), nf = (int)m.faces.size();
  const std::vector<Face> &faces = m.faces;
  std::vector<int> first_corner(nv, INT_MAX);
  polyx::parallel::for_range(nf, kChunk, kFrameCutover, [&](size_t begin, size_t end) {
    for (int f = int(begin); f < int(end); f++) {
      for (int i = 0; i < 3; i++) {
        const int corner = 3 * f + i;
        int *slot = &first_corner[faces[f][i]];
        // An atomic minimum: corners of one vertex may be in several pieces.
        int seen = __atomic_load_n(slot, __ATOMIC_RELAXED);
        while (seen > corner && !__atomic_compare_exchange_n(slot, &seen, corner, true,
                                                             __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
        }
      }
    }
  });
  return first_corner;
}

// Initial frames in dir1 and dir2: the outgoing edge of each vertex's first
// corner, turned tangent.
void initial_frames(Polyx &m) {
  const int nv = (int)m.vertices.size();
  const std::vector<int> first_corner = first_corners(m);
  polyx::parallel::for_range(nv, kChunk, kFrameCutover, [&](size_t begin, size_t end) {
    for (int w = int(begin); w < int(end); w++) {
      const vec &n = m.normals[w];
      vec t(0, 0, 0);
      if (first_corner[w] != INT_MAX) {
        const Face &face = m.faces[first_corner[w] / 3];
        const int i = first_corner[w] % 3;
        t = cross(m.vertices[face[(i + 1) % 3]] - m.vertices[face[i]], n);
      }
      m.dir1[w] = normalize(t) > 0.0f ? t : any_tangent(n);
      m.dir2[w] = cross(n, m.dir1[w]);
    }
  });
}

// The fit of II to the normal differences along the edges of face f, seen
// in each corner vertex's own frame and weighted by the corner's share of
// its point area: (ku, kuv, kv) per corner. A face whose fit fails gives
// nothing, and so does a corner whose weighted tensor is not finite (a
// vertex whose faces have no area has a point area of zero).
void face_fit(const Polyx &m, int f, vec out[3]) {
  const Face &face = m.faces[f];
  const point &p0 = m.vertices[face[0]], &p1 = m.vertices[face[1]], &p2 = m.vertices[face[2]];
  vec X, Y;
  face_frame(p0, p1, p2, X, Y);
  const vec e[3] = {p2 - p1, p0 - p2, p1 - p0};
  const vec &n0 = m.normals[face[0]], &n1 = m.normals[face[1]], &n2 = m.normals[face[2]];
  const vec dn[3] = {n2 - n1, n0 - n2, n1 - n0};
  float a[3][4] = {}, r[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++) {
    const float x = dot(e[i], X), y = dot(e[i], Y);
    const float nx = dot(dn[i], X), ny = dot(dn[i], Y);
    a[0][0] += x * x;
    a[0][1] += x * y;
    a[2][2] += y * y;
    r[0] += nx * x;
    r[1] += nx * y + ny * x;
    r[2] += ny * y;
  }
  a[1][1] = a[0][0] + a[2][2];
  a[1][2] = a[0][1];
  float II[3];
  if (!solve_ldlt(3, a, r, II)) return;
  for (int j = 0; j < 3; j++) {
    const int w = face[j];
    float ku, kuv, kv;
    reproject_curvature(X, Y, II[0], II[1], II[2], m.dir1[w], m.dir2[w], ku, kuv, kv);
    const float weight = m.corner_areas[f][j] / m.point_areas[w];
    const vec t(weight * ku, weight * kuv, weight * kv);
    if (corner_sums::is_finite(t)) out[j] = t;
  }
}

}  // namespace

void Polyx::ensure_curvatures() {
  const int nv = (int)vertices.size();
  if ((int)k1.size() == nv) return;
  ensure_faces();
  ensure_normals();
  ensure_point_areas();
  log_progress("Computing curvatures... ");

  const UndoOnThrow undo([this] {
    k1.clear();
    k2.clear();
    dir1.clear();
    dir2.clear();
  });
  k1.assign(nv, 0.0f);
  k2.assign(nv, 0.0f);
  dir1.assign(nv, vec(0, 0, 0));
  dir2.assign(nv, vec(0, 0, 0));
  // The face fits are the work; the other phases take a fraction of it.
  ProgressMeter meter(faces.size(), "faces");
  initial_frames(*this);
  // Each vertex's (ku, kuv, kv), summed in its initial frame, then
  // diagonalised as soon as it is complete.
  std::vector<vec> tensors(nv);
  const vec *t = tensors.data();
  corner_sums::gather(
      faces, tensors, kFitCutover,
      [this](int f, vec out[3]) {
        progress_tick(size_t(f));
        face_fit(*this, f, out);
      },
      [this, t](int w) {
        extract_principal(dir1[w], dir2[w], normals[w], t[w].x, t[w].y, t[w].z, k1[w], k2[w],
                          dir1[w], dir2[w]);
      });

  log_progress("Done.\n");
}

}  // namespace polyx
