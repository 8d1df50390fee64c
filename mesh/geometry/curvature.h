// Tangent frames, curvature tensors and curvature-derivative tensors.
//
// A tangent frame is a pair of unit vectors (u, v) whose normal is u x v.
// A curvature tensor in a frame is (ku, kuv, kv), the symmetric matrix
// [[ku, kuv], [kuv, kv]] of the second fundamental form, with the sign
// convention d(normal) = II d(position): a sphere with outward normals has
// +1/r. A derivative tensor is (C0, C1, C2, C3) = (d ku/du, d ku/dv = d kuv/du,
// d kuv/dv = d kv/du, d kv/dv), the layout of Polyx::curv_deriv.
//
// Every function here is pure (no state, no allocation) and may be called
// from any thread. Outputs may alias inputs: results are formed in locals
// before they are stored.
#pragma once

#include <array>
#include <cmath>

#include "mesh/vec.h"

namespace polyx {

// Turns the frame (old_u, old_v) rigidly about the common perpendicular of
// its normal old_u x old_v and new_normal (both unit), so that the result's
// normal is new_normal. Opposite normals (to within rounding) give
// (-old_u, -old_v).
inline void rotate_frame(const vec &old_u, const vec &old_v, const vec &new_normal, vec &new_u,
                         vec &new_v);

// The curvature tensor (ku, kuv, kv) given in (old_u, old_v), seen in the
// frame (new_u, new_v); the new frame is first turned into the old plane.
inline void reproject_curvature(const vec &old_u, const vec &old_v, float ku, float kuv, float kv,
                                const vec &new_u, const vec &new_v, float &new_ku, float &new_kuv,
                                float &new_kv);

// The derivative tensor c given in (old_u, old_v), seen in (new_u, new_v).
inline std::array<float, 4> reproject_curv_deriv(const vec &old_u, const vec &old_v,
                                                 const std::array<float, 4> &c, const vec &new_u,
                                                 const vec &new_v);

// Principal curvatures and directions of the tensor (ku, kuv, kv) given in
// (old_u, old_v), the frame first turned to `normal`. |k1| >= |k2|, k1 takes
// the sign of the mean curvature (k1 <= k2 when that is zero or negative);
// dir1 and dir2 are unit and tangent, dir2 = normal x dir1.
void extract_principal(const vec &old_u, const vec &old_v, const vec &normal, float ku, float kuv,
                       float kv, float &k1, float &k2, vec &dir1, vec &dir2);

// Solves a x = b for a symmetric n x n matrix (1 <= n <= 4) by an LDL^T
// factorisation without pivoting; reads only a[i][j] with j >= i. Returns
// false, leaving x untouched, when a pivot is not positive (or not a number).
inline bool solve_ldlt(int n, const float a[][4], const float b[], float x[]);

// The frame of the triangle (p0, p1, p2): X along p2 - p1, Y in the face
// plane with X x Y along the face normal (outward for counter-clockwise
// corners). Degenerate faces get the (1, 0, 0) fallback of normalize.
inline void face_frame(const point &p0, const point &p1, const point &p2, vec &X, vec &Y);

// Definitions, forced inline: they are the body of the per-face loops, where
// a call per corner costs a third of the loop time.
#define CURVATURE_INLINE inline __attribute__((always_inline))

CURVATURE_INLINE void rotate_frame(const vec &old_u, const vec &old_v, const vec &new_normal,
                                   vec &new_u, vec &new_v) {
  const vec old_normal = cross(old_u, old_v);
  const float d = dot(old_normal, new_normal);
  // Unit normals in float miss -1 by a few ulps even when exactly opposite,
  // and there the axis below would be rounding noise.
  if (d <= -1.0f + 1e-6f) {
    new_u = -old_u;
    new_v = -old_v;
    return;
  }
  const vec perp = new_normal - d * old_normal;
  const vec dperp = (old_normal + new_normal) / (1.0f + d);
  const vec u = old_u - dperp * dot(perp, old_u);
  const vec v = old_v - dperp * dot(perp, old_v);
  new_u = u;
  new_v = v;
}

namespace curvature_detail {

// The new frame, turned into the old plane, in old coordinates: new u is
// (a, b), new v is (c, d). Turning the old frame into the new plane instead
// is the inverse rotation, whose cosines are the transpose (a, c, b, d).
struct Cosines {
  float a, b, c, d;
};
CURVATURE_INLINE Cosines frame_cosines(const vec &old_u, const vec &old_v, const vec &new_u,
                                       const vec &new_v) {
  vec ru, rv;
  rotate_frame(new_u, new_v, cross(old_u, old_v), ru, rv);
  return {dot(ru, old_u), dot(ru, old_v), dot(rv, old_u), dot(rv, old_v)};
}
CURVATURE_INLINE Cosines transposed(const Cosines &m) { return {m.a, m.c, m.b, m.d}; }

CURVATURE_INLINE void curvature_in(const Cosines &m, float ku, float kuv, float kv, float &new_ku,
                                   float &new_kuv, float &new_kv) {
  const float a = m.a, b = m.b, c = m.c, d = m.d;
  const float nku = ku * a * a + 2.0f * kuv * a * b + kv * b * b;
  const float nkuv = ku * a * c + kuv * (a * d + b * c) + kv * b * d;
  const float nkv = ku * c * c + 2.0f * kuv * c * d + kv * d * d;
  new_ku = nku;
  new_kuv = nkuv;
  new_kv = nkv;
}

CURVATURE_INLINE std::array<float, 4> curv_deriv_in(const Cosines &m,
                                                    const std::array<float, 4> &c) {
  const float a = m.a, b = m.b, cc = m.c, d = m.d;
  const float c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
  std::array<float, 4> out;
  out[0] = c0 * a * a * a + 3.0f * c1 * a * a * b + 3.0f * c2 * a * b * b + c3 * b * b * b;
  out[1] = c0 * a * a * cc + c1 * (a * a * d + 2.0f * a * b * cc) +
           c2 * (cc * b * b + 2.0f * a * b * d) + c3 * b * b * d;
  out[2] = c0 * a * cc * cc + c1 * (cc * cc * b + 2.0f * a * cc * d) +
           c2 * (a * d * d + 2.0f * cc * b * d) + c3 * b * d * d;
  out[3] = c0 * cc * cc * cc + 3.0f * c1 * cc * cc * d + 3.0f * c2 * cc * d * d + c3 * d * d * d;
  return out;
}

}  // namespace curvature_detail

CURVATURE_INLINE void reproject_curvature(const vec &old_u, const vec &old_v, float ku, float kuv,
                                          float kv, const vec &new_u, const vec &new_v,
                                          float &new_ku, float &new_kuv, float &new_kv) {
  curvature_detail::curvature_in(curvature_detail::frame_cosines(old_u, old_v, new_u, new_v), ku,
                                 kuv, kv, new_ku, new_kuv, new_kv);
}

CURVATURE_INLINE std::array<float, 4> reproject_curv_deriv(const vec &old_u, const vec &old_v,
                                                           const std::array<float, 4> &c,
                                                           const vec &new_u, const vec &new_v) {
  return curvature_detail::curv_deriv_in(
      curvature_detail::frame_cosines(old_u, old_v, new_u, new_v), c);
}

CURVATURE_INLINE bool solve_ldlt(int n, const float a[][4], const float b[], float x[]) {
  float l[4][4], d[4], y[4];
#pragma GCC unroll 4
  for (int i = 0; i < n; i++) {
#pragma GCC unroll 4
    for (int j = 0; j < i; j++) {
      float s = a[j][i];
      for (int k = 0; k < j; k++) s -= l[i][k] * d[k] * l[j][k];
      l[i][j] = s / d[j];
    }
    float s = a[i][i];
    for (int k = 0; k < i; k++) s -= l[i][k] * l[i][k] * d[k];
    if (!(s > 0.0f)) return false;
    d[i] = s;
  }
  for (int i = 0; i < n; i++) {
    float s = b[i];
    for (int k = 0; k < i; k++) s -= l[i][k] * y[k];
    y[i] = s;
  }
  for (int i = n - 1; i >= 0; i--) {
    float s = y[i] / d[i];
    for (int k = i + 1; k < n; k++) s -= l[k][i] * x[k];
    x[i] = s;
  }
  return true;
}

CURVATURE_INLINE void face_frame(const point &p0, const point &p1, const point &p2, vec &X,
                                 vec &Y) {
  const vec e0 = p2 - p1, e1 = p0 - p2;
  const vec x = normalized(e0);
  Y = normalized(cross(cross(e0, e1), x));
  X = x;
}

}  // namespace polyx
