/*
 * Checks the steps that turn mesh records into vertices and triangles, calling each one directly
 * on small inputs held in memory. Vertex records fill the arrays of a mesh straight away. Face
 * records take a longer path: they are gathered in a PendingFaces, check() compares their indices
 * with the vertices and yields a shift, and finish() completes the faces of the mesh with that
 * shift. The vertices must be in the mesh before the check, and also before a quad is cut, because
 * the cut depends on their positions.
 */
#include "mesh/io/read_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mesh/io/ply_reader.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

using Faces = std::vector<Face>;

Polyx mesh_with(std::vector<point> vertices) {
  Polyx m;
  m.vertices = std::move(vertices);
  return m;
}

struct PolygonCase {
  const char *what;
  std::vector<point> vertices;
  std::vector<int> polygon;
  Faces expected;
};

class TriangulatePolygon : public testing::TestWithParam<PolygonCase> {};

// The faces are compared as an ordered list, so the order of the triangles and the corner each one
// starts with are part of what is tested.
TEST_P(TriangulatePolygon, CutsAsExpected) {
  const PolygonCase &c = GetParam();
  Polyx m = mesh_with(c.vertices);
  ASSERT_TRUE(triangulate_polygon(&m, c.polygon.data(), int(c.polygon.size())));
  EXPECT_EQ(m.faces, c.expected);
}

// Both diagonals have length sqrt(2), which makes this the tie case for the choice of a quad's
// cut.
const std::vector<point> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// a-c short (length 2), b-d long (length 6).
const std::vector<point> kite_ac = {{0, 0, 0}, {1, -3, 0}, {2, 0, 0}, {1, 3, 0}};
// a-c long, b-d short.
const std::vector<point> kite_bd = {{1, -3, 0}, {2, 0, 0}, {1, 3, 0}, {0, 0, 0}};
const std::vector<point> hexagon = {{2, 0, 0},  {1, 2, 0},   {-1, 2, 0},
                                    {-2, 0, 0}, {-1, -2, 0}, {1, -2, 0}};

// A quad a, b, c, d cut along a-c gives (a, b, c) and (a, c, d); cut along b-d it gives (b, c, d)
// and (b, d, a). The two kites are the same shape with the indices turned by one, so only the
// diagonal lengths can explain the different results. A larger polygon of n corners gives n - 2
// triangles, here 6 - 2 = 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, TriangulatePolygon,
    testing::Values(
        PolygonCase{"two indices give nothing", square, {0, 1}, {}},
        PolygonCase{"a triangle stays", square, {2, 0, 1}, {Face(2, 0, 1)}},
        PolygonCase{"quad cut along a-c", kite_ac, {0, 1, 2, 3}, {Face(0, 1, 2), Face(0, 2, 3)}},
        PolygonCase{"quad cut along b-d", kite_bd, {0, 1, 2, 3}, {Face(1, 2, 3), Face(1, 3, 0)}},
        PolygonCase{
            "equal diagonals cut b-d", square, {0, 1, 2, 3}, {Face(1, 2, 3), Face(1, 3, 0)}},
        PolygonCase{"hexagon fans around the first",
                    hexagon,
                    {0, 1, 2, 3, 4, 5},
                    {Face(0, 1, 2), Face(0, 2, 3), Face(0, 3, 4), Face(0, 4, 5)}}),
    [](const testing::TestParamInfo<PolygonCase> &i) { return param_name(i.param.what); });

// With four vertices the valid indices are 0 to 3, so 4 is the first one past the end. The quad
// has its bad index in front and the triangle at the back. A refusal must leave the face list
// empty, without a partial polygon.
TEST(TriangulatePolygonChecks, RefusesIndicesThatAreNotVertices) {
  Polyx m = mesh_with(square);
  for (std::vector<int> bad : {std::vector<int>{0, 1, 4}, std::vector<int>{-1, 0, 1, 2}}) {
    EXPECT_FALSE(triangulate_polygon(&m, bad.data(), int(bad.size())));
    EXPECT_TRUE(m.faces.empty());
  }
}

// Each line must end in a newline, because the expected message is built by dropping the last
// character. A refused line has `added` 0: it must leave the size alone.
struct TypeCase {
  const char *line;
  bool binary;
  bool ok;
  int added;
};

class PlyTypeSize : public testing::TestWithParam<TypeCase> {};

TEST_P(PlyTypeSize, AddsTheLongestMatchingTypeSize) {
  const TypeCase &c = GetParam();
  // Starting from 10 rather than 0 shows that the size is added to and not overwritten: a binary
  // double must give 18.
  int size = 10;
  InputBuffer in("t.ply");
  testing::internal::CaptureStderr();
  bool ok = ply_type_size(c.line, size, c.binary, in);
  // The reason is kept for the read's error, not printed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string err = in.failure();
  EXPECT_EQ(ok, c.ok) << c.line;
  EXPECT_EQ(size, 10 + c.added) << c.line;
  // The line is shown without its line end.
  if (c.ok)
    EXPECT_EQ(err, "");
  else
    EXPECT_EQ(err, "Unsupported vertex property in [t.ply]: " +
                       std::string(c.line, strlen(c.line) - 1) + "\n");
}

// Several names begin with a shorter type name: "float64" with "float", "int16" with "int",
// "uint8" with "uint". Stopping at the shorter one would add 4 bytes instead of 8, 2 or 1. In a
// text file a property counts as one word whatever its type, hence 1 for the double there. Case
// does not matter, but the space after "property" does.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlyTypeSize,
    testing::Values(TypeCase{"property double x\n", true, true, 8},
                    TypeCase{"property float64 x\n", true, true, 8},
                    TypeCase{"property short s\n", true, true, 2},
                    TypeCase{"property int16 s\n", true, true, 2},
                    TypeCase{"property uint8 r\n", true, true, 1},
                    TypeCase{"property char c\n", true, true, 1},
                    TypeCase{"property uint y\n", true, true, 4},
                    TypeCase{"PROPERTY FLOAT32 z\n", true, true, 4},
                    TypeCase{"property double x\n", false, true, 1},
                    TypeCase{"property list uchar int vertex_indices\n", true, false, 0},
                    TypeCase{"property string name\n", false, false, 0},
                    TypeCase{"propertyfloat x\n", true, false, 0}),
    [](const testing::TestParamInfo<TypeCase> &i) { return param_name(i.index, i.param.line); });

// The record readers print progress; these tests call them directly.
struct Quiet {
  Quiet() { set_verbose(0); }
  ~Quiet() { set_verbose(1); }
};

// The length is passed along with the data because binary records contain zero bytes. The name
// given here is the one that failure messages show in brackets.
InputBuffer buffer_of(const std::string &s) {
  InputBuffer in("records");
  in.assign(s.data(), s.size());
  return in;
}

// The '7' must still be unread afterwards, since it belongs to the next value. The second buffer
// ends inside its comment, with no newline to stop at.
TEST(SkipComments, SkipsBlanksAndHashLinesOnly) {
  InputBuffer in = buffer_of("  # one\n\n\t# two # still two\n  7 # not skipped");
  skip_comments(in);
  EXPECT_EQ(in.peek(), '7');
  InputBuffer empty = buffer_of("# only a comment");
  skip_comments(empty);
  EXPECT_TRUE(empty.at_end());
}

TEST(ReadVerticesAscii, SkipsUnknownFieldsAndScalesIntegerColours) {
  Quiet quiet;
  // fields: x y z, an unknown word, r g b, confidence
  InputBuffer in = buffer_of("# c\n1 2 3 w 255 0 51 0.5\n-1 -2 -3 w 0 255 0 1\n");
  Polyx m;
  VertexFields f;
  // These are word positions within the 8 words of a record: the position takes words 0 to 2, the
  // colour 4 to 6 and the confidence 7. Word 3 belongs to no field and is passed over. Integer
  // colours are divided by 255, so 51 becomes 0.2.
  f.position = 0;
  f.color = 4;
  f.confidence = 7;
  ASSERT_TRUE(read_vertices_ascii(in, &m, 2, 8, f));
  ASSERT_EQ(m.vertices.size(), 2u);
  EXPECT_EQ(m.vertices[1], point(-1, -2, -3));
  ASSERT_EQ(m.colors.size(), 2u);
  EXPECT_FLOAT_EQ(m.colors[0].r, 1.0f);
  EXPECT_FLOAT_EQ(m.colors[0].b, 0.2f);
  EXPECT_FLOAT_EQ(m.colors[1].g, 1.0f);
  EXPECT_EQ(m.confidences, (std::vector<float>{0.5f, 1.0f}));
  EXPECT_TRUE(m.normals.empty());
}

// No vertices at all and records of two words, too short for x, y and z, are both refused. The
// last call needs 2 * 3 = 6 words and the buffer holds 5.
TEST(ReadVerticesAscii, FailsOnBadArgumentsAndShortInput) {
  Quiet quiet;
  VertexFields f;
  Polyx m;
  InputBuffer in = buffer_of("1 2 3 4 5");
  EXPECT_FALSE(read_vertices_ascii(in, &m, 0, 3, f));
  EXPECT_FALSE(read_vertices_ascii(in, &m, 1, 2, f));
  EXPECT_FALSE(read_vertices_ascii(in, &m, 2, 3, f));  // the second vertex lacks its z
}

TEST(ReadFacesAscii, CountFieldAndRestOfLineSkipping) {
  Quiet quiet;
  // Each record: count, indices, then colour words to be dropped.
  InputBuffer in = buffer_of("3 0 1 2 255 0 0\n4 0 1 2 3 9\n");
  Polyx m = mesh_with(square);
  PendingFaces pending;
  // The count is at word 0 and the indices start at word 1. The first record uses 4 words, so its
  // colours 255 0 0 must be dropped for the next one to start at its count of 4. That quad lies on
  // the square, where equal diagonals cut b-d.
  ASSERT_TRUE(read_faces_ascii(in, &m, pending, 2, 1, 0, 1, true));
  int shift = -1;
  std::string why;
  ASSERT_TRUE(pending.check(m, "records", &shift, &why)) << why;
  pending.finish(&m, shift);
  EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2), Face(1, 2, 3), Face(1, 3, 0)}));
}

TEST(ReadFacesBinary, NegativeOrHugeListCountFailsWithAMessage) {
  Quiet quiet;
  // Only three indices follow the count. At 4 bytes an index, 1 << 30 of them take 2^32 bytes, a
  // length that would wrap to 0 in 32 bits and seem to fit.
  for (int count : {-1, 1 << 30}) {
    testfiles::Bytes b;
    b.i32(count, false).i32(0, false).i32(1, false).i32(2, false);
    InputBuffer in = buffer_of(b.str());
    Polyx m = mesh_with(square);
    PendingFaces pending;
    EXPECT_FALSE(read_faces_binary(in, &m, pending, false, 1, 4, 0, 4));
    const std::string err = in.failure();
    EXPECT_NE(err.find("Face 0 in [records] has vertex count " + std::to_string(count)),
              std::string::npos)
        << err;
  }
}

// Records of fewer than three indices make no triangle, so the 99 does no harm although the mesh
// has four vertices. The shift starts at -1 to show that check() sets it, to 0 here.
TEST(PendingFaces, PolygonsWithoutFacesAreNotChecked) {
  Polyx m = mesh_with(square);
  PendingFaces pending;
  std::vector<std::vector<int>> records = {{0, 1, 2}, {3, 99}, {1}};
  for (auto &r : records) pending.add(&m, r.data(), int(r.size()));
  int shift = -1;
  std::string why;
  EXPECT_TRUE(pending.check(m, "f.obj", &shift, &why));
  EXPECT_EQ(why, "");
  EXPECT_EQ(shift, 0);
}

TEST(PendingFaces, NamesTheFileRecordOfABadIndex) {
  // Records: quad, 2-gon, triangle, pentagon (3 faces), triangle with index 9.
  Polyx m = mesh_with(hexagon);
  PendingFaces pending;
  // The 2-gon's index 7 makes no face and is not checked.
  std::vector<std::vector<int>> records = {
      {0, 1, 2, 3}, {0, 7}, {1, 2, 3}, {0, 1, 2, 3, 4}, {0, 1, 9}};
  for (auto &r : records) pending.add(&m, r.data(), int(r.size()));
  int shift = -1;
  std::string why;
  // The first four records make 2 + 0 + 1 + 3 = 6 triangles, so the bad index sits in triangle 6.
  // The message must name record 4 instead, which means that records without triangles still
  // count.
  EXPECT_FALSE(pending.check(m, "f.obj", &shift, &why));
  EXPECT_EQ(why, "Face 4 in [f.obj] has vertex index 9, but the file has 6 vertices\n");
}

}  // namespace
