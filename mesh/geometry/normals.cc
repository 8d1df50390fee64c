// Per-vertex normals (from faces, or from neighbours for a point cloud) and
// corner and point areas.
//
// Each vertex sums its corners' shares in ascending face order
// (mesh/geometry/corner_sums.h), so the results are the same bits for any
// thread count.
#include <omp.h>

#include <vector>

#include "mesh/Polyx.h"
#include "mesh/geometry/corner_sums.h"
#include "mesh/geometry/point_cloud_normals.h"

namespace {

// The normalisation of point-cloud normals: on one thread below this many
// vertices, above it in chunks that idle threads take.
constexpr int kMinParallelVertices = 16384;
constexpr int kVertexChunk = 4096;

// The share of each corner of the face (p0, p1, p2): the face vector over
// the product of the squared lengths of the corner's two edges.
inline void normal_shares(const point &p0, const point &p1, const point &p2, vec out[3]) {
  const vec e01 = p0 - p1, e12 = p1 - p2, e20 = p2 - p0;
  const vec n = cross(e01, e12);
  const float a = len2(e01), b = len2(e12), c = len2(e20);
  out[0] = n * (1.0f / (a * c));
  out[1] = n * (1.0f / (a * b));
  out[2] = n * (1.0f / (c * b));
}

// The corner areas of the face (p0, p1, p2).
inline vec face_corner_areas(const point &p0, const point &p1, const point &p2) {
  // Edge k lies opposite corner k.
  const vec e0 = p2 - p1, e1 = p0 - p2, e2 = p1 - p0;
  const float l0 = len2(e0), l1 = len2(e1), l2 = len2(e2);
  const float area = 0.5f * len(cross(e0, e1));
  // w_k > 0 exactly when the angle at corner k is acute.
  const float w0 = l0 * (l1 + l2 - l0);
  const float w1 = l1 * (l2 + l0 - l1);
  const float w2 = l2 * (l0 + l1 - l2);
  float c0, c1, c2;
  if (w0 <= 0.0f) {
    // Obtuse or right corner: the other two keep what the perpendicular
    // bisectors of their edges cut off, the wide corner the rest.
    c1 = -0.25f * l2 * area / dot(e0, e2);
    c2 = -0.25f * l1 * area / dot(e0, e1);
    c0 = area - c1 - c2;
  } else if (w1 <= 0.0f) {
    c0 = -0.25f * l2 * area / dot(e1, e2);
    c2 = -0.25f * l0 * area / dot(e0, e1);
    c1 = area - c0 - c2;
  } else if (w2 <= 0.0f) {
    c0 = -0.25f * l1 * area / dot(e1, e2);
    c1 = -0.25f * l0 * area / dot(e0, e2);
    c2 = area - c0 - c1;
  } else {
    // Acute: the regions nearer to each corner meet at the circumcentre.
    const float s = 0.5f * area / (w0 + w1 + w2);
    c0 = s * (w1 + w2);
    c1 = s * (w2 + w0);
    c2 = s * (w0 + w1);
  }
  return vec(c0, c1, c2);
}

}  // namespace

void Polyx::ensure_normals() {
  if (normals.size() == vertices.size()) return;
  ensure_faces();
  log_progress("Computing normals... ");

  const int nv = (int)vertices.size();
  normals.assign(nv, vec());
  vec *sums = normals.data();
  if (!faces.empty()) {
    const point *p = vertices.data();
    const Face *fs = faces.data();
    corner_sums::gather(
        faces, normals,
        [p, fs](int f, vec out[3]) { normal_shares(p[fs[f][0]], p[fs[f][1]], p[fs[f][2]], out); },
        [sums](int v) { normalize(sums[v]); });
  } else {
    point_cloud_normals(vertices, normals);
#pragma omp parallel for schedule(dynamic, kVertexChunk) if (nv >= kMinParallelVertices)
    for (int i = 0; i < nv; i++) normalize(sums[i]);
  }

  log_progress("Done.\n");
}

void Polyx::ensure_point_areas() {
  if (point_areas.size() == vertices.size()) return;
  ensure_faces();
  log_progress("Computing point areas... ");

  point_areas.assign(vertices.size(), 0.0f);
  // Every entry is overwritten below, so stale entries of the right count
  // need no clearing first.
  corner_areas.resize(faces.size());
  const point *p = vertices.data();
  const Face *fs = faces.data();
  vec *corners = corner_areas.data();
  corner_sums::gather(
      faces, point_areas,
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
