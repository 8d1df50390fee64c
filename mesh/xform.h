// 4x4 transforms as 16 doubles in column-major order (as OpenGL keeps them).
#pragma once

#include <optional>

namespace polyx {

// Inverse of m by LU decomposition with partial pivoting, in double
// precision. Returns false, leaving inv unspecified, when m is singular.
bool invert_xform(const double m[16], double inv[16]);

// A 4x4 transform as a value: element (row, col) at m[4 * col + row], so
// that data() can go to glLoadMatrixd and glMultMatrixd as it is. A new
// one is the identity.
struct Xform {
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Xform identity() { return Xform(); }

  double &operator[](int i) { return m[i]; }
  double operator[](int i) const { return m[i]; }
  double *data() { return m; }
  const double *data() const { return m; }

  // Element by element, exactly.
  bool operator==(const Xform &other) const;
  bool operator!=(const Xform &other) const { return !(*this == other); }

  // invert_xform's inverse; none when singular.
  std::optional<Xform> inverse() const;
};

// a . b: each element summed over k = 0..3 in turn, from 0.
Xform operator*(const Xform &a, const Xform &b);

}  // namespace polyx
