// 4x4 transforms as 16 doubles in column-major order (as OpenGL keeps them).
#pragma once

namespace polyx {

// Inverse of m by LU decomposition with partial pivoting, in double
// precision. Returns false, leaving inv unspecified, when m is singular.
bool invert_xform(const double m[16], double inv[16]);

}  // namespace polyx
