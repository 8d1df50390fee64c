/*
 * Inverts, multiplies and compares column-major 4x4 matrices; the inverse factors a row-indexed
 * copy once, then solves it for four unit columns.
 */
#include "mesh/xform.h"

#include <cmath>
#include <utility>

namespace polyx {

bool invert_xform(const double m[16], double inv[16]) {
  double a[4][4];
  int perm[4] = {0, 1, 2, 3};
  // m is copied whole before inv is written, so both may be one array.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) a[r][c] = m[c * 4 + r];

  for (int k = 0; k < 4; k++) {
    int p = k;
    for (int r = k + 1; r < 4; r++)
      if (std::fabs(a[r][k]) > std::fabs(a[p][k])) p = r;
    // An exact test: a nearly singular matrix still gets an inverse.
    if (a[p][k] == 0.0) return false;
    if (p != k) {
      std::swap(a[p], a[k]);
      std::swap(perm[p], perm[k]);
    }
    for (int r = k + 1; r < 4; r++) {
      // The multiplier stays below the diagonal as L, so later row swaps carry it along.
      a[r][k] /= a[k][k];
      for (int c = k + 1; c < 4; c++) a[r][c] -= a[r][k] * a[k][c];
    }
  }

  // Solve L U x = P e_j for each column j of the inverse.
  for (int j = 0; j < 4; j++) {
    double x[4];
    for (int r = 0; r < 4; r++) {
      // With perm = {1, 0, 2, 3}, column j = 0 has its 1 at r = 1.
      double s = perm[r] == j ? 1.0 : 0.0;
      for (int c = 0; c < r; c++) s -= a[r][c] * x[c];
      x[r] = s;
    }
    for (int r = 3; r >= 0; r--) {
      double s = x[r];
      for (int c = r + 1; c < 4; c++) s -= a[r][c] * x[c];
      x[r] = s / a[r][r];
    }
    for (int r = 0; r < 4; r++) inv[j * 4 + r] = x[r];
  }
  return true;
}

bool Xform::operator==(const Xform &other) const {
  // 0.0 equals -0.0, and a NaN element makes a transform unequal to itself.
  for (int i = 0; i < 16; i++)
    if (m[i] != other.m[i]) return false;
  return true;
}

std::optional<Xform> Xform::inverse() const {
  Xform inv;
  if (!invert_xform(m, inv.m)) return std::nullopt;
  return inv;
}

Xform operator*(const Xform &a, const Xform &b) {
  Xform out;
  for (int col = 0; col < 4; col++)
    for (int row = 0; row < 4; row++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += a[k * 4 + row] * b[col * 4 + k];
      out[col * 4 + row] = s;
    }
  return out;
}

}  // namespace polyx
