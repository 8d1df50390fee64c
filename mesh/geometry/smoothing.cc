// Gaussian smoothing of normals, curvature tensors, curvature derivatives
// and positions over the surface, and a two-pass bilateral filter of the
// positions over faces.
//
// Every average walks the neighbourhood of one vertex (or, for the bilateral
// filter, of the faces around it), marking what it takes up in the mesh's
// `flags` with a fresh `flag_counter` value. The marks are shared by the whole
// mesh, so all walking loops run one vertex at a time in index order; only
// the loops that touch no marks (the principal-frame extraction, the face
// correction and the position update) run on all threads, each writing only
// its own entries, so every result is the same for any thread count.
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/geometry/curvature.h"
#include "mesh/parallel.h"
#include "mesh/progress.h"

namespace polyx {

namespace {

// From these sizes the loops that touch no marks run on all threads: an
// update or a few exponentials an element, which a busy machine never pays
// back (the walks around them take a hundred times longer).
constexpr polyx::parallel::Cutover kVertexCutover = {16384, polyx::parallel::kNever};
constexpr polyx::parallel::Cutover kFaceCutover = {8192, polyx::parallel::kNever};

// Neighbours farther than three sigma are cut off.
constexpr float kMaxD2 = 9.0f;

using Deriv = std::array<float, 4>;

// Calls body(begin, end) on consecutive chunks of 0..n-1, taken by whichever
// thread is free (so a busy core holds no one up), or once on 0..n-1 for
// small n. The bodies write only their own indices, so the split does not
// change the result.
template <class Body>
void for_blocks(int n, polyx::parallel::Cutover cutover, Body body) {
  constexpr size_t chunk = 4096;
  polyx::parallel::for_range(size_t(std::max(n, 0)), chunk, cutover,
                             [&](size_t begin, size_t end) { body(int(begin), int(end)); });
}

struct Clock {
  timeval start;
  Clock() { gettimeofday(&start, nullptr); }
  void report() const {
    timeval end;
    gettimeofday(&end, nullptr);
    const float sec = (end.tv_usec - start.tv_usec) * 1e-6f + (end.tv_sec - start.tv_sec);
    log_progress("Done.  Filtering took %f sec.\n", sec);
  }
};

// Field arithmetic shared by the vector fields and the derivative tensors.
inline void add_scaled(vec &sum, float w, const vec &x) { sum += w * x; }
inline void add_scaled(Deriv &sum, float w, const Deriv &x) {
  for (int k = 0; k < 4; k++) sum[k] += w * x[k];
}
inline vec scaled(const vec &x, float w) { return w * x; }
inline Deriv scaled(const Deriv &x, float w) { return {w * x[0], w * x[1], w * x[2], w * x[3]}; }
inline vec divided(const vec &x, float d) { return x / d; }
inline Deriv divided(const Deriv &x, float d) { return {x[0] / d, x[1] / d, x[2] / d, x[3] / d}; }

// The walk from v: calls visit(j, w) for every vertex j reachable over edges
// through vertices that pass the tests, with w its weight. A vertex is
// marked when first popped, pass or fail, so a failing vertex is neither
// counted nor expanded. A hub (more than Polyx::kMaxSpreadNeighbors
// neighbours) that passes is counted but not expanded: every walk that
// reached its neighbours through it would take up its whole list, so a fan
// of n faces around one edge would cost n^2. `stack` is reused between
// walks to spare allocations.
template <class Visit>
void walk_vertices(Polyx &m, int v, float inv_sigma2, std::vector<int> &stack, Visit visit) {
  uint32_t *flags = m.flags.data();
  const uint32_t mark = ++m.flag_counter;
  flags[v] = mark;
  const std::vector<int> &start = m.vertex_neighbors[v];
  stack.assign(start.begin(), start.end());
  const point pv = m.vertices[v];
  const vec nv = m.normals[v];
  while (!stack.empty()) {
    const int j = stack.back();
    stack.pop_back();
    if (flags[j] == mark) continue;
    flags[j] = mark;
    const float agree = dot(m.normals[j], nv);
    if (agree <= 0.0f) continue;
    const float d2 = dist2(pv, m.vertices[j]) * inv_sigma2;
    if (d2 >= kMaxD2) continue;
    const float g = std::exp(-0.5f * d2);
    if (!(g > 0.0f)) continue;
    visit(j, agree * g * m.point_areas[j]);
    const std::vector<int> &next = m.vertex_neighbors[j];
    if (next.size() > Polyx::kMaxSpreadNeighbors) continue;
    for (int k : next) {
      if (flags[k] != mark) stack.push_back(k);
    }
  }
}

// The point-area and Gaussian weighted average of value(j) over the walk
// from v; value(v) itself, unweighted, when v has no neighbours or the walk
// collects no weight (a vertex whose faces have no area, with no neighbour
// that passes), rather than 0 / 0.
template <class T, class Value>
T walk_average(Polyx &m, int v, float inv_sigma2, std::vector<int> &stack, Value value) {
  if (m.vertex_neighbors[v].empty()) return value(v);
  T sum = scaled(value(v), m.point_areas[v]);
  float total = m.point_areas[v];
  walk_vertices(m, v, inv_sigma2, stack, [&](int j, float w) {
    add_scaled(sum, w, value(j));
    total += w;
  });
  if (!(total > 0.0f)) return value(v);
  return divided(sum, total);
}

vec field_average(Polyx &m, const std::vector<vec> &field, int v, float inv_sigma2,
                  std::vector<int> &stack) {
  const vec *f = field.data();
  return walk_average<vec>(m, v, inv_sigma2, stack, [f](int j) { return f[j]; });
}

// The walk over faces of the bilateral filter: from the faces of vertex a,
// across edges. accept(f) weighs face f and says whether to go on past it.
template <class Accept>
void walk_faces(Polyx &m, int a, std::vector<int> &stack, Accept accept) {
  uint32_t *flags = m.flags.data();
  const uint32_t mark = ++m.flag_counter;
  const std::vector<int> &start = m.vertex_faces[a];
  stack.assign(start.begin(), start.end());
  while (!stack.empty()) {
    const int f = stack.back();
    stack.pop_back();
    if (flags[f] == mark) continue;
    flags[f] = mark;
    if (!accept(f)) continue;
    for (int g : m.face_across_edge[f]) {
      if (g != -1 && flags[g] != mark) stack.push_back(g);
    }
  }
}

}  // namespace

vec Polyx::gaussian_vertex_average(const std::vector<vec> &field, int v, float inv_sigma2) {
  // A direct caller may not have made what the walk reads, nor sized the
  // marks; the operations below have.
  ensure_normals();
  ensure_point_areas();
  ensure_neighbors();
  if (flags.size() != vertices.size()) flags.resize(vertices.size());
  std::vector<int> stack;
  return field_average(*this, field, v, inv_sigma2, stack);
}

void Polyx::smooth_normals(float sigma) {
  bump_revision();
  ensure_normals();
  ensure_point_areas();
  ensure_neighbors();
  const int nv = (int)vertices.size();
  flags.resize(nv);
  log_progress("\rSmoothing normals... ");
  const Clock clock;
  const float inv_sigma2 = 1.0f / (sigma * sigma);

  std::vector<vec> smoothed(nv);
  std::vector<int> stack;
  ProgressMeter meter(nv, "vertices");
  for (int i = 0; i < nv; i++) {
    progress_tick(i);
    smoothed[i] = normalized(field_average(*this, normals, i, inv_sigma2, stack));
  }
  normals.swap(smoothed);
  clock.report();
}

void Polyx::smooth_curvatures(float sigma) {
  bump_revision();
  ensure_normals();
  ensure_point_areas();
  ensure_curvatures();
  ensure_neighbors();
  const int nv = (int)vertices.size();
  flags.resize(nv);
  log_progress("\rSmoothing curvatures... ");
  const Clock clock;
  const float inv_sigma2 = 1.0f / (sigma * sigma);

  // (ku, kuv, kv) per vertex, each in its own vertex's frame.
  std::vector<vec> tensors(nv);
  std::vector<int> stack;
  ProgressMeter meter(nv, "vertices");
  for (int i = 0; i < nv; i++) {
    progress_tick(i);
    const vec u = dir1[i], v = dir2[i];
    tensors[i] = walk_average<vec>(*this, i, inv_sigma2, stack, [this, &u, &v](int j) {
      vec t;
      reproject_curvature(dir1[j], dir2[j], k1[j], 0.0f, k2[j], u, v, t.x, t.y, t.z);
      return t;
    });
  }

  for_blocks(nv, kVertexCutover, [&](int begin, int end) {
    for (int i = begin; i < end; i++) {
      const vec &t = tensors[i];
      extract_principal(dir1[i], dir2[i], normals[i], t.x, t.y, t.z, k1[i], k2[i], dir1[i],
                        dir2[i]);
    }
  });
  clock.report();
}

void Polyx::smooth_curv_derivs(float sigma) {
  bump_revision();
  ensure_normals();
  ensure_point_areas();
  ensure_curvatures();
  ensure_curv_derivs();
  ensure_neighbors();
  const int nv = (int)vertices.size();
  flags.resize(nv);
  log_progress("\rSmoothing curvature derivatives... ");
  const Clock clock;
  const float inv_sigma2 = 1.0f / (sigma * sigma);

  std::vector<Deriv> smoothed(nv);
  std::vector<int> stack;
  ProgressMeter meter(nv, "vertices");
  for (int i = 0; i < nv; i++) {
    progress_tick(i);
    const vec u = dir1[i], v = dir2[i];
    smoothed[i] = walk_average<Deriv>(*this, i, inv_sigma2, stack, [this, &u, &v](int j) {
      return reproject_curv_deriv(dir1[j], dir2[j], curv_deriv[j], u, v);
    });
  }
  curv_deriv.swap(smoothed);
  clock.report();
}

void Polyx::smooth_mesh(float sigma) {
  bump_revision();
  ensure_faces();
  smooth_normals(0.5f * sigma);
  const int nv = (int)vertices.size(), nf = (int)faces.size();
  flags.resize(nv);
  log_progress("\rSmoothing... ");
  const Clock clock;
  const float inv_sigma2 = 1.0f / (sigma * sigma);

  std::vector<vec> disp(nv);
  std::vector<int> stack;
  // Two walks over the vertices.
  ProgressMeter meter(2 * size_t(nv), "vertices");
  for (int i = 0; i < nv; i++) {
    progress_tick(i);
    disp[i] = field_average(*this, vertices, i, inv_sigma2, stack) - vertices[i];
  }

  // The corner terms are formed in parallel and added serially in face order,
  // so the sums are those of a serial loop whatever the thread count; the
  // exponentials are the cost, the three additions per face are not.
  std::vector<vec> corner_terms((size_t)3 * nf);
  for_blocks(nf, kFaceCutover, [&](int begin, int end) {
    for (int f = begin; f < end; f++) {
      const Face &face = faces[f];
      const point c = (vertices[face[0]] + vertices[face[1]] + vertices[face[2]]) * 0.33333334f;
      for (int k = 0; k < 3; k++) {
        const int v = face[k];
        const vec d = 0.5f * (c - vertices[v]);
        const float w =
            corner_areas[f][k] / point_areas[v] * std::exp(-0.5f * inv_sigma2 * len2(d));
        // A vertex whose faces have no area has a point area of zero: 0 / 0.
        corner_terms[(size_t)3 * f + k] = std::isfinite(w) ? w * d : vec();
      }
    }
  });
  for (int f = 0; f < nf; f++) {
    for (int k = 0; k < 3; k++) disp[faces[f][k]] += corner_terms[(size_t)3 * f + k];
  }

  std::vector<vec> filtered(nv);
  for (int i = 0; i < nv; i++) {
    progress_tick(i);
    filtered[i] = field_average(*this, disp, i, inv_sigma2, stack);
  }

  for_blocks(nv, kVertexCutover, [&](int begin, int end) {
    for (int i = begin; i < end; i++) vertices[i] += disp[i] - filtered[i];
  });
  clock.report();
}

void Polyx::smooth_mesh_bilateral(float sigma_space, float sigma_range) {
  bump_revision();
  ensure_faces();
  ensure_vertex_faces();
  ensure_across_edge();
  const int nv = (int)vertices.size();
  flags.resize(faces.size());
  log_progress("\rSmoothing... ");
  const Clock clock;
  std::vector<int> stack;

  // Pass 1: mollified positions, centroids weighted by area and distance.
  const float inv1 = 1.0f / (0.25f * sigma_space * sigma_space);
  std::vector<point> mollified(nv);
  for (int a = 0; a < nv; a++) {
    const point p = vertices[a];
    vec sum;
    float total = 0.0f;
    walk_faces(*this, a, stack, [&](int f) {
      const point &q0 = vertices[faces[f][0]], &q1 = vertices[faces[f][1]],
                  &q2 = vertices[faces[f][2]];
      const point c = (q0 + q1 + q2) * 0.33333334f;
      const float s = dist2(c, p) * inv1;
      if (s >= kMaxD2) return false;
      const float g = std::exp(-0.5f * s);
      if (g == 0.0f) return false;
      const float w = len(0.5f * cross(q1 - q0, q2 - q0)) * g;
      sum += w * c;
      total += w;
      return true;
    });
    mollified[a] = total == 0.0f ? p : sum / total;
  }

  // Pass 2: each vertex moves to the weighted mean of its faces' tangent-plane
  // predictions. Centroids and areas come from the positions as they were
  // before the pass (a copy), so no vertex's half-finished or already
  // replaced value enters any face, and the result does not depend on the
  // order in which vertices are visited.
  const std::vector<point> before = vertices;
  const float inv_s = 1.0f / (sigma_space * sigma_space);
  const float inv_r = 1.0f / (sigma_range * sigma_range);
  for (int a = 0; a < nv; a++) {
    const point p = mollified[a];
    vec sum;
    float total = 0.0f;
    walk_faces(*this, a, stack, [&](int f) {
      const Face &face = faces[f];
      const point &q0 = before[face[0]], &q1 = before[face[1]], &q2 = before[face[2]];
      const point c = (q0 + q1 + q2) * 0.33333334f;
      const float s = dist2(c, p) * inv_s;
      if (s >= kMaxD2) return false;
      const float g = std::exp(-0.5f * s);
      if (g == 0.0f) return false;
      const float area = len(0.5f * cross(q1 - q0, q2 - q0));
      const point &m0 = mollified[face[0]], &m1 = mollified[face[1]], &m2 = mollified[face[2]];
      const vec n = normalized(cross(m1 - m0, m2 - m0));
      const point prediction = p - dot(p - c, n) * n;
      const float r = dist2(prediction, p) * inv_r;
      if (r >= kMaxD2) return false;
      const float w = area * g * std::exp(-0.5f * r);
      if (w == 0.0f) return false;
      sum += w * prediction;
      total += w;
      return true;
    });
    vertices[a] = total == 0.0f ? p : sum / total;
  }
  clock.report();
}

}  // namespace polyx
