// Per-vertex normals (from faces, or from neighbours for a point cloud) and
// corner and point areas.
//
// Face loops scatter into per-vertex sums. Measured on a 2M-face torus with
// 15 threads: atomics on every corner took 6-7 ms, full per-thread copies of
// the sums 120-180 ms (allocation and merge), atomics only where a vertex
// block is shared between threads 4-5 ms, against 24 ms on one thread. So
// each thread first marks the blocks of vertices its faces touch; blocks no
// other thread touches get plain additions, the rest atomic ones. Sums of
// shared vertices may add in another order: results differ by rounding only.
#include <omp.h>

#include <algorithm>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/geometry/point_cloud_normals.h"

namespace {

// Below this many faces one thread is faster than starting a team.
constexpr int kMinParallelFaces = 8192;
constexpr int kMinParallelVertices = 16384;
// Vertices are tracked in blocks of 2^8: fine enough for few shared blocks,
// coarse enough that the marks stay in cache.
constexpr int kBlockShift = 8;

void atomic_add(float &sum, float x) {
#pragma omp atomic
  sum += x;
}
void atomic_add(vec &sum, const vec &x) {
  atomic_add(sum.x, x.x);
  atomic_add(sum.y, x.y);
  atomic_add(sum.z, x.z);
}

// Calls contribute(f, out) for every face f, which fills out[k] with the
// share of corner k, and adds out[k] into sums[faces[f][k]] without losing
// updates. Each thread takes one contiguous block of ceil(nf / T) faces.
template <class T, class Contribute>
void add_face_contributions(const std::vector<Face> &faces, std::vector<T> &sums,
                            Contribute contribute) {
  const int nf = (int)faces.size();
  const int max_threads = nf < kMinParallelFaces ? 1 : omp_get_max_threads();
  if (max_threads == 1) {
    for (int f = 0; f < nf; f++) {
      T out[3];
      contribute(f, out);
      for (int k = 0; k < 3; k++) sums[faces[f][k]] += out[k];
    }
    return;
  }

  const int nblocks = ((int)sums.size() >> kBlockShift) + 1;
  // Row t: the vertex blocks that thread t's faces touch; then, in a row of
  // its own, those that no other thread touches.
  std::vector<unsigned char> touched((size_t)max_threads * nblocks, 0);
  std::vector<unsigned char> exclusive((size_t)max_threads * nblocks, 0);
#pragma omp parallel num_threads(max_threads)
  {
    const int nt = omp_get_num_threads(), t = omp_get_thread_num();
    const int chunk = (nf + nt - 1) / nt;
    const int begin = (int)std::min<long>(nf, (long)t * chunk);
    const int end = (int)std::min<long>(nf, (long)begin + chunk);

    unsigned char *mine = touched.data() + (size_t)t * nblocks;
    unsigned char *own = exclusive.data() + (size_t)t * nblocks;
    for (int f = begin; f < end; f++)
      for (int k = 0; k < 3; k++) mine[faces[f][k] >> kBlockShift] = 1;
#pragma omp barrier
    for (int b = 0; b < nblocks; b++) {
      if (!mine[b]) continue;
      bool alone = true;
      for (int s = 0; s < nt && alone; s++) alone = s == t || !touched[(size_t)s * nblocks + b];
      own[b] = alone;
    }
    for (int f = begin; f < end; f++) {
      T out[3];
      contribute(f, out);
      for (int k = 0; k < 3; k++) {
        const int v = faces[f][k];
        if (own[v >> kBlockShift]) {
          sums[v] += out[k];
        } else {
          atomic_add(sums[v], out[k]);
        }
      }
    }
  }
}

}  // namespace

void Polyx::ensure_normals() {
  if (normals.size() == vertices.size()) return;
  ensure_faces();
  log_progress("Computing normals... ");

  const int nv = (int)vertices.size();
  normals.assign(nv, vec());
  if (!faces.empty()) {
    const point *p = vertices.data();
    const Face *fs = faces.data();
    add_face_contributions(faces, normals, [p, fs](int f, vec out[3]) {
      const point &p0 = p[fs[f][0]], &p1 = p[fs[f][1]], &p2 = p[fs[f][2]];
      const vec e01 = p0 - p1, e12 = p1 - p2, e20 = p2 - p0;
      const vec n = cross(e01, e12);
      const float a = len2(e01), b = len2(e12), c = len2(e20);
      // Each corner: n over the product of its two squared edge lengths.
      out[0] = n * (1.0f / (a * c));
      out[1] = n * (1.0f / (a * b));
      out[2] = n * (1.0f / (c * b));
    });
  } else {
    point_cloud_normals(vertices, normals);
  }

#pragma omp parallel for schedule(static) if (nv >= kMinParallelVertices)
  for (int i = 0; i < nv; i++) normalize(normals[i]);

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
  add_face_contributions(faces, point_areas, [p, fs, corners](int f, float out[3]) {
    const point &p0 = p[fs[f][0]], &p1 = p[fs[f][1]], &p2 = p[fs[f][2]];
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
    corners[f] = vec(c0, c1, c2);
    out[0] = c0;
    out[1] = c1;
    out[2] = c2;
  });

  log_progress("Done.\n");
}
