// Comparisons of vectors, arrays of them and per-vertex arrays for the
// tests, near or bitwise. Each failure names what was compared and where.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "mesh/vec.h"

using namespace polyx;

namespace compare {

// Every component of `actual` within `tol` of the one of `expected`.
inline void expect_near(const vec &actual, const vec &expected, float tol,
                        const std::string &what = "") {
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(actual[k], expected[k], tol) << what << " component " << k;
}

// The same length, and every element near as above.
inline void expect_near(const std::vector<vec> &actual, const std::vector<vec> &expected, float tol,
                        const std::string &what = "") {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); i++)
    expect_near(actual[i], expected[i], tol, what + " " + std::to_string(i));
}

// The same length, and every value within `tol` times the expected value's
// size, or within `tol` itself for values below 1.
inline void expect_near_scaled(const std::vector<float> &actual, const std::vector<float> &expected,
                               float tol, const std::string &what = "") {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t k = 0; k < actual.size(); k++) {
    EXPECT_NEAR(actual[k], expected[k], tol * std::fmax(1.0f, std::fabs(expected[k])))
        << what << " value " << k;
  }
}

// The same length and the same bytes: results that must not change at all,
// where == would let -0 pass for 0 and fail every NaN.
template <class T>
bool same_bits(const std::vector<T> &a, const std::vector<T> &b) {
  static_assert(std::is_trivially_copyable<T>::value, "compared by its bytes");
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace compare
