/*
 * Checks that the normals stored with a mesh have unit length after reading, and that the reader
 * says on stderr what it changed. Normals of another length are scaled, while zero or non-finite
 * ones are replaced by normals computed from the faces, or by (1, 0, 0) in a mesh without faces.
 * The first tests go through whole PLY files; the later ones call mend_stored_normals directly,
 * whose result is the number of normals changed, scaled and replaced together.
 */
#include "mesh/io/stored_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/compare.h"
#include "tests/support/param_name.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

using testfiles::ReadOutcome;
using testfiles::TempDir;

// A text PLY of the triangle (0,0,0), (1,0,0), (0,1,0) with the given
// normals (nine words), and its face when `face` is set.
std::string triangle_ply(const std::string &normals, bool face) {
  std::string n[9];
  size_t at = 0;
  for (std::string &word : n) {
    // For the last word find() gives npos, and substr() then takes the rest of the text. `at`
    // becomes npos as well, so with fewer than nine words the next substr() would throw.
    size_t end = normals.find(' ', at);
    word = normals.substr(at, end - at);
    at = end == std::string::npos ? end : end + 1;
  }
  return "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nproperty float nx\nproperty float ny\nproperty float nz\n" +
         std::string(face ? "element face 1\nproperty list uchar int vertex_indices\n" : "") +
         "end_header\n0 0 0 " + n[0] + " " + n[1] + " " + n[2] + "\n1 0 0 " + n[3] + " " + n[4] +
         " " + n[5] + "\n0 1 0 " + n[6] + " " + n[7] + " " + n[8] + "\n" +
         (face ? "3 0 1 2\n" : "");
}

// `rest` is what follows the bracketed file name. Its default, a bare newline, demands that the
// message ends there, without a part about replaced normals.
struct NormalCase {
  const char *what;
  std::string content;
  std::vector<vec> normals;
  const char *message;  // after "Normalised ", up to "[file]"; empty: no message
  const char *rest = "\n";
};

class StoredNormals : public testing::TestWithParam<NormalCase> {};

TEST_P(StoredNormals, AreUnitAfterReading) {
  const NormalCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.write("n.ply", c.content);
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(path, m);
  ASSERT_TRUE(r.ok) << c.what << "\n" << r.err;
  // The direction is compared as well as the length, since a unit normal pointing the wrong way
  // would pass the length check alone.
  compare::expect_near(m.normals, c.normals, 1e-6f, c.what);
  for (const vec &n : m.normals) EXPECT_NEAR(len(n), 1.0f, 1e-6f) << c.what;
  const size_t said = r.err.find("Normalised ");
  if (*c.message) {
    EXPECT_NE(r.err.find(std::string("Normalised ") + c.message + " [" + path + "]" + c.rest),
              std::string::npos)
        << c.what << "\n"
        << r.err;
  } else {
    EXPECT_EQ(said, std::string::npos) << c.what << "\n" << r.err;
  }
}

// The triangle's own normal: its edges (1,0,0) and (0,1,0) have the cross product (0,0,1).
const std::vector<vec> up = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};

// The first number in the message includes the replaced normals. For lengths 1, 2 and 0 it is 2,
// one scaled and one replaced, and the second number is 1. A single bad component makes a normal
// unusable, as in (nan, 0, 1). The silent case includes (0.6, 0.8, 0), whose length is sqrt(0.36 +
// 0.64) = 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredNormals,
    testing::Values(
        NormalCase{"lengths from 0.07 to 6.3",
                   triangle_ply("0 0 0.07 6.3 0 0 0 -2 0", true),
                   {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
                   "3 stored normals in"},
        NormalCase{"zero and not-a-number normals take the face's",
                   triangle_ply("0 0 0 nan 0 1 0 inf 0", true), up, "3 stored normals in",
                   "; 3 of them zero or not finite, replaced by normals from the faces\n"},
        NormalCase{"one unit, one scaled, one zero", triangle_ply("0 0 1 0 0 2 0 0 0", true), up,
                   "2 stored normals in",
                   "; 1 of them zero or not finite, replaced by normals from the faces\n"},
        NormalCase{"a point cloud's zero normal gets the fallback",
                   triangle_ply("0 0 0 0 3 0 0 0 1", false),
                   {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                   "2 stored normals in",
                   "; 1 of them zero or not finite, replaced by (1, 0, 0)\n"},
        NormalCase{"unit normals say nothing",
                   triangle_ply("0 0 1 0 0 -1 0.6 0.8 0", true),
                   {{0, 0, 1}, {0, 0, -1}, {0.6f, 0.8f, 0}},
                   ""}),
    [](const auto &i) { return param_name(i.param.what); });

// A normal that six printed digits leave within the tolerance of unit
// length is kept bit for bit, as the file gave it.
TEST(StoredNormals, NearlyUnitNormalsAreKeptAsStored) {
  TempDir dir;
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(
      dir.write("n.ply",
                triangle_ply("0.577350 0.577350 0.577350 0.707107 0.707107 0 0 0 1", true)),
      m);
  ASSERT_TRUE(r.ok) << r.err;
  ASSERT_EQ(m.normals.size(), 3u);
  // Three times 0.577350 squared is about 0.999999, a length some 5e-7 short of 1. Scaling could
  // change the last bits, so the comparison is exact.
  EXPECT_EQ(m.normals[0], vec(0.577350f, 0.577350f, 0.577350f));
  EXPECT_EQ(m.normals[1], vec(0.707107f, 0.707107f, 0));
  EXPECT_EQ(r.err.find("Normalised"), std::string::npos) << r.err;
}

// On a closed mesh, unusable normals get exactly what ensure_normals gives
// the same vertices; the others are only scaled.
TEST(StoredNormals, UnusableOnesTakeTheComputedNormals) {
  Polyx computed = shapes::sphere(2.0f, 8, 12);
  computed.ensure_normals();
  Polyx m = shapes::sphere(2.0f, 8, 12);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  m.normals.resize(m.vertices.size());
  std::vector<vec> expected(m.vertices.size());
  for (size_t i = 0; i < m.vertices.size(); i++) {
    const vec outward = normalized(m.vertices[i]);
    // Vertices take turns by index: 0, 3, 6 are three times too long, 1, 4, 7 unusable, and 2, 5,
    // 8 already of unit length. Among the unusable ones odd indices get a zero vector and even
    // ones a NaN, so 1 is zero and 4 is NaN.
    switch (i % 3) {
      case 0:
        m.normals[i] = outward * 3.0f;
        expected[i] = outward;
        break;
      case 1:
        m.normals[i] = i % 2 ? vec(0, 0, 0) : vec(nan, 0, 0);
        expected[i] = computed.normals[i];
        break;
      default:
        m.normals[i] = outward;
        expected[i] = outward;
        break;
    }
  }
  testing::internal::CaptureStderr();
  const size_t changed = mend_stored_normals(&m, "sphere");
  const std::string err = testing::internal::GetCapturedStderr();
  size_t unusable = 0, scaled = 0;
  for (size_t i = 0; i < m.vertices.size(); i++) {
    unusable += i % 3 == 1;
    scaled += i % 3 == 0;
  }
  // The normals already of unit length must not be counted. With 9 vertices the result would be 3
  // + 3 = 6.
  EXPECT_EQ(changed, unusable + scaled);
  for (size_t i = 0; i < m.vertices.size(); i++) {
    // Replaced normals come from the same computation on the same sphere, so they must match
    // exactly. Scaled ones were multiplied by 3 and brought back, which can round, hence the
    // tolerance.
    if (i % 3 == 1)
      EXPECT_EQ(m.normals[i], expected[i]) << i;  // bit for bit
    else
      compare::expect_near(m.normals[i], expected[i], 1e-6f, std::to_string(i));
  }
  EXPECT_NE(err.find("Normalised " + std::to_string(changed) + " stored normals in [sphere]; " +
                     std::to_string(unusable) + " of them"),
            std::string::npos)
      << err;
}

TEST(StoredNormals, NoNormalsOrAMismatchedCountAreLeftAlone) {
  Polyx none = shapes::triangle();
  EXPECT_EQ(mend_stored_normals(&none, "t"), 0u);
  EXPECT_TRUE(none.normals.empty());
  Polyx odd = shapes::triangle();
  // One normal for several vertices cannot be matched to them, so it keeps its length of 5 and the
  // count of changes is 0.
  odd.normals = {vec(0, 0, 5)};
  EXPECT_EQ(mend_stored_normals(&odd, "t"), 0u);
  EXPECT_EQ(odd.normals[0], vec(0, 0, 5));
}

}  // namespace
