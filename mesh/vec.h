// Small value types of the mesh library: 3-vectors and colours.
#pragma once

#include <cmath>

namespace polyx {

// Three single-precision floats with the usual vector arithmetic.
// `point` is the same type, named for positions.
struct vec {
  float x = 0, y = 0, z = 0;

  constexpr vec() = default;
  constexpr vec(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  vec &operator+=(const vec &o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  vec &operator-=(const vec &o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  vec &operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  vec &operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
  }
};
using point = vec;

inline vec operator+(vec a, const vec &b) { return a += b; }
inline vec operator-(vec a, const vec &b) { return a -= b; }
inline vec operator-(const vec &a) { return vec(-a.x, -a.y, -a.z); }
inline vec operator*(vec a, float s) { return a *= s; }
inline vec operator*(float s, vec a) { return a *= s; }
inline vec operator/(vec a, float s) { return a /= s; }
inline bool operator==(const vec &a, const vec &b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const vec &a, const vec &b) { return !(a == b); }

inline float dot(const vec &a, const vec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec cross(const vec &a, const vec &b) {
  return vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float len2(const vec &a) { return dot(a, a); }
inline float len(const vec &a) { return std::sqrt(len2(a)); }
inline float dist2(const point &a, const point &b) { return len2(a - b); }
inline float dist(const point &a, const point &b) { return len(a - b); }

// Normalises in place and returns the length. A zero or not-a-number length
// gives (1, 0, 0): the geometry and the line code rely on that fallback.
inline float normalize(vec &v) {
  float l = len(v);
  if (l > 0.0f) {
    v /= l;
  } else {
    v = vec(1, 0, 0);
  }
  return l;
}
inline vec normalized(vec v) {
  normalize(v);
  return v;
}

// Per-vertex colour, three floats in 0..1.
struct Color {
  float r = 0, g = 0, b = 0;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
  float &operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }
  float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
};

}  // namespace polyx
