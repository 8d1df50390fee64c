// The per-view vertex fields: one flat parallel loop over the vertices for
// n.v, the radial curvature, the suggestive tests and the view-dependent
// curvature, then one for the derivative of that curvature, which reads the
// curvature of the neighbours.
#include "lines/view_fields.h"

#include <algorithm>
#include <cmath>

#include "lines/draw_options.h"
#include "lines/polyx_names.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "mesh/parallel.h"

namespace orvex {

using namespace polyx;

namespace {

// Vertices per task; below two tasks' worth one thread does it all. Every
// vertex is written by itself alone, so the blocks do not change a value.
constexpr int kBlockVertices = 4096;
// A few dozen flops a vertex: a busy machine pays back only large meshes.
constexpr polyx::parallel::Cutover kCutover = {kBlockVertices + 1, 262144};

// Calls body(begin, end) on consecutive blocks of the vertices, on the
// frame's threads.
template <class Body>
void for_blocks(int n, const Body &body) {
  polyx::parallel::for_range(size_t(std::max(n, 0)), kBlockVertices, kCutover,
                             [&](size_t begin, size_t end) { body(int(begin), int(end)); });
}

// The largest eigenvalue of Q Q^T, where Q is the curvature operator seen
// through the projection onto the view plane, and its direction in the
// principal frame. p, m, q: u1^2, u1 u2, u2^2 over u1^2 + u2^2.
inline void view_curvature(float k1, float k2, float ndotv, float p, float m, float q,
                           float &curv_max, std::array<float, 2> &dir) {
  const float a = 1.0f / std::fabs(ndotv) - 1.0f;
  const float q00 = (1.0f + a * p) * k1, q01 = a * m * k2;
  const float q10 = a * m * k1, q11 = (1.0f + a * q) * k2;
  const float l0 = q00 * q00 + q01 * q01, l1 = q10 * q10 + q11 * q11;
  const float c = q00 * q10 + q01 * q11;
  const float mean = 0.5f * (l0 + l1);
  const float root = std::sqrt(0.25f * (l1 - l0) * (l1 - l0) + c * c);
  const float kmax = mean > 0.0f ? mean + root : mean - root;
  float dx = l1 - kmax, dy = -c;
  const float l = std::sqrt(dx * dx + dy * dy);
  if (l > 0.0f) {
    dx /= l;
    dy /= l;
  } else {
    dx = 1.0f;
    dy = 0.0f;
  }
  curv_max = kmax;
  dir = {dx, dy};
}

// Derivative of view_curv_max along view_curv_dir at vertex i, from where
// the plane through the normal and that direction crosses the one-ring:
// the mean of the first two crossings' difference quotients.
inline float view_curv_derivative(const Polyx &mesh, const ViewFields &f, int i) {
  const std::array<float, 2> &d = f.view_curv_dir[i];
  const vec t = d[0] * mesh.dir1[i] + d[1] * mesh.dir2[i];
  const vec m = cross(mesh.normals[i], t);
  const point &pi = mesh.vertices[i];
  const float mi = dot(m, pi);
  const float kmax = f.view_curv_max[i];
  const float abs_cos = std::fabs(f.view_cos[i]);
  float sum = 0.0f;
  int crossings = 0;
  for (int face : mesh.vertex_faces[i]) {
    const Face &fc = mesh.faces[face];
    int e, g;
    if (fc[0] == i) {
      e = fc[1];
      g = fc[2];
    } else if (fc[1] == i) {
      e = fc[2];
      g = fc[0];
    } else {
      e = fc[0];
      g = fc[1];
    }
    const point &pe = mesh.vertices[e], &pg = mesh.vertices[g];
    const float mg = dot(m, pg);
    const float s = (mg - mi) / (mg - dot(m, pe));
    if (!(s >= 0.0f && s < 1.0f)) continue;
    const point x = (1.0f - s) * pg + s * pe;
    const float qv = s * f.view_curv_max[e] + (1.0f - s) * f.view_curv_max[g];
    sum += (qv - kmax) / (dot(t, x - pi) * abs_cos);
    if (++crossings == 2) return 0.5f * sum;
  }
  return sum;
}

// One block of the first loop; the flags are template arguments so the
// common frame (contours and suggestive contours only) runs without tests
// of options per vertex.
template <bool kDwkr, bool kHighlights, bool kApparent>
void vertex_fields(const Polyx &mesh, const point &viewpos, float sc, float sh,
                   bool texture_mapping, ViewFields &f, int begin, int end) {
  const point *x = mesh.vertices.data();
  const vec *n = mesh.normals.data(), *d1 = mesh.dir1.data(), *d2 = mesh.dir2.data();
  const float *k1 = mesh.k1.data(), *k2 = mesh.k2.data();
  float *view_cos = f.view_cos.data(), *radial = f.radial_curv.data();
  for (int i = begin; i < end; i++) {
    const vec w = normalized(viewpos - x[i]);
    const float ndotv = dot(w, n[i]);
    const float u1 = dot(w, d1[i]), u2 = dot(w, d2[i]);
    const float u1_2 = u1 * u1, u2_2 = u2 * u2;
    view_cos[i] = ndotv;
    radial[i] = k1[i] * u1_2 + k2[i] * u2_2;
    const float s2 = u1_2 + u2_2;
    if (kApparent) {
      const float inv = 1.0f / s2;
      view_curvature(k1[i], k2[i], ndotv, u1_2 * inv, u1 * u2 * inv, u2_2 * inv, f.view_curv_max[i],
                     f.view_curv_dir[i]);
    }
    if (kDwkr) {
      const std::array<float, 4> &C = mesh.curv_deriv[i];
      const float d = (u1_2 * u1 * C[0] + 3.0f * u1_2 * u2 * C[1] + 3.0f * u1 * u2_2 * C[2] +
                       u2_2 * u2 * C[3]) /
                      s2;
      const float j = u1 * u2 * (k2[i] - k1[i]) / s2;
      float dwkr = d - 2.0f * ndotv * j * j;
      // Texture-mapped strokes want the test scaled by sin^2 of the view angle.
      if (texture_mapping) dwkr *= s2;
      f.sc_test_weight[i] = ndotv;
      if (kHighlights) f.sh_test_value[i] = -dwkr - sh * ndotv;
      f.sc_test_value[i] = dwkr - sc * ndotv;
    }
  }
}

template <bool kDwkr, bool kHighlights>
void vertex_fields_for(bool apparent, const Polyx &mesh, const point &viewpos, float sc, float sh,
                       bool texture_mapping, ViewFields &f, int begin, int end) {
  if (apparent) {
    vertex_fields<kDwkr, kHighlights, true>(mesh, viewpos, sc, sh, texture_mapping, f, begin, end);
  } else {
    vertex_fields<kDwkr, kHighlights, false>(mesh, viewpos, sc, sh, texture_mapping, f, begin, end);
  }
}

}  // namespace

void compute_view_fields(const Polyx &mesh, const DrawOptions &opts, const View &view,
                         ViewFields &fields) {
  const bool texture_mapping = opts.texture_mapping != 0;
  const bool apparent = opts.draw_apparent_ridges;
  const bool highlights = opts.draw_suggestive_highlights;
  const bool need_dwkr = opts.draw_suggestive_contours || highlights || opts.draw_dwkr;

  const int nv = (int)mesh.vertices.size();
  fields.view_cos.resize(nv);
  fields.radial_curv.resize(nv);
  if (apparent) {
    fields.view_curv_max.resize(nv);
    fields.view_curv_dir.resize(nv);
    fields.view_curv_deriv.resize(nv);
  }
  if (need_dwkr) {
    fields.sc_test_value.resize(nv);
    fields.sc_test_weight.resize(nv);
    if (highlights) fields.sh_test_value.resize(nv);
  }

  const float fs2 = view.feature_scale * view.feature_scale;
  const float sc = opts.sc_thresh / fs2, sh = opts.sh_thresh / fs2;
  const point viewpos = view.viewpos;
  for_blocks(nv, [&](int begin, int end) {
    if (need_dwkr && highlights) {
      vertex_fields_for<true, true>(apparent, mesh, viewpos, sc, sh, texture_mapping, fields, begin,
                                    end);
    } else if (need_dwkr) {
      vertex_fields_for<true, false>(apparent, mesh, viewpos, sc, sh, texture_mapping, fields,
                                     begin, end);
    } else {
      vertex_fields_for<false, false>(apparent, mesh, viewpos, sc, sh, texture_mapping, fields,
                                      begin, end);
    }
  });

  if (!apparent) return;
  for_blocks(nv, [&](int begin, int end) {
    for (int i = begin; i < end; i++)
      fields.view_curv_deriv[i] = view_curv_derivative(mesh, fields, i);
  });
}

}  // namespace orvex
