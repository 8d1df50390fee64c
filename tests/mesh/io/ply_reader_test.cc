/*
 * Builds small PLY files in memory, writes them to a temporary directory, reads them back into a
 * fresh Polyx and compares the mesh arrays, the success flag and the captured messages. Binary
 * bodies are put together value by value, so the order and width of the writes must follow the
 * property lines of the header exactly; where a test covers both text and binary, both files must
 * give the same mesh. Tables of cases feed the parameterized tests, and helper functions build the
 * files that several cases share. The later tests turn to damaged or overstated files, where the
 * wording of the message matters as much as the failure.
 */
#include "mesh/io/ply_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/param_name.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

using testfiles::Bytes;
using testfiles::ReadOutcome;
using testfiles::TempDir;
using Faces = std::vector<Face>;

// Advances by one character after a hit, so overlapping matches would count too. The callers need
// the exact number, not mere presence, to tell one warning from a repeated one.
int count_of(const std::string &haystack, const std::string &needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    n++;
  return n;
}

// Copies the bit pattern instead of converting the number, which a cast from uint32_t would do.
// memcpy also avoids reading an integer through a float pointer, which the aliasing rules forbid.
float from_bits(uint32_t u) {
  float f;
  memcpy(&f, &u, 4);
  return f;
}

// Its bytes read in the other order make a NaN, so a wrong byte order shows.
const float odd_x = from_bits(0x3F80FF7Fu);

// What the header says and how the bytes are written are separate flags; the reader has to
// compensate only when they differ. The third flag picks an int or a uchar for the face list's
// count, since a four-byte count has a byte order of its own and a single byte has none.
struct ByteOrderCase {
  bool declared_big;
  bool data_big;
  bool four_byte_count;
};

class PlyByteOrder : public testing::TestWithParam<ByteOrderCase> {};

TEST_P(PlyByteOrder, ReadsEitherOrderAndCompensatesOnce) {
  const ByteOrderCase &c = GetParam();
  const bool big = c.data_big;
  Bytes b;
  b.text(std::string("ply\nformat ") +
         (c.declared_big ? "binary_big_endian" : "binary_little_endian") +
         " 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 2\n" +
         (c.four_byte_count ? "property list int int vertex_indices\n"
                            : "property list uchar int vertex_indices\n") +
         "end_header\n");
  // The squared length of diagonal 0-2 is about 64 + 36 + 36 = 136, and that of 1-3 is 9 + 16 + 25
  // = 50. The quad must therefore split along 1-3. With bytes in the wrong order these lengths,
  // and so perhaps the cut, would come out differently.
  const std::vector<point> v = {{odd_x, 2, 3}, {4, 5, 6}, {-7, 8, 9}, {1, 1, 1}};
  for (const point &p : v) b.f32(p.x, big).f32(p.y, big).f32(p.z, big);
  auto count = [&](int k) { c.four_byte_count ? b.i32(k, big) : b.u8(k); };
  count(3);
  b.i32(0, big).i32(1, big).i32(2, big);
  count(4);  // a quad after a triangle: the cut takes the shorter diagonal 1-3
  b.i32(0, big).i32(1, big).i32(2, big).i32(3, big);
  TempDir dir;
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(dir.write("o.ply", b.str()), m);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(m.vertices, v);
  EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2), Face(1, 2, 3), Face(1, 3, 0)}));
  // Equality with 1 also fails if the warning is printed again for the faces after the vertices,
  // and equality with 0 fails on a needless swap of a correctly declared file.
  EXPECT_EQ(count_of(r.err, "Compensating for bogus endianness.\n"),
            c.declared_big != c.data_big ? 1 : 0)
      << r.err;
}

// Four of the eight combinations suffice: each pairing of declared and actual order appears once,
// and each count width meets both a matching and a mismatched header, as well as both data orders.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlyByteOrder,
    testing::Values(ByteOrderCase{false, false, false}, ByteOrderCase{true, true, true},
                    ByteOrderCase{true, false, true}, ByteOrderCase{false, true, false}),
    [](const testing::TestParamInfo<ByteOrderCase> &i) {
      // Test names must be unique within the suite and hold only letters, digits and underscores,
      // so the name spells out the three flags.
      return std::string(i.param.declared_big ? "declared_big" : "declared_little") +
             (i.param.data_big ? "_data_big" : "_data_little") +
             (i.param.four_byte_count ? "_int_counts" : "_uchar_counts");
    });

// The file made from a case has vertices only, so the reader has no list count or index to judge
// the byte order by, just these positions.
struct GuessCase {
  const char *what;
  std::vector<point> vertices;
  // Used as the expected result: true where the reader should notice the swap and say so once. The
  // test writes big-endian data under a little-endian header in both cases.
  bool flips;  // the data is written in the other order than declared
};

class PlyByteOrderGuess : public testing::TestWithParam<GuessCase> {};

// Data in the order opposite to the declared one: the guess takes the
// other order only on the evidence of two or more different vertices.
TEST_P(PlyByteOrderGuess, NeedsSeveralVertices) {
  const GuessCase &c = GetParam();
  Bytes b;
  b.text("ply\nformat binary_little_endian 1.0\nelement vertex " +
         std::to_string(c.vertices.size()) +
         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n");
  for (const point &p : c.vertices) b.f32(p.x, true).f32(p.y, true).f32(p.z, true);
  TempDir dir;
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(dir.write("g.ply", b.str()), m);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(count_of(r.err, "Compensating for bogus endianness.\n"), c.flips ? 1 : 0) << r.err;
  // When no swap is expected the bytes are taken in the declared order and the positions come out
  // as different numbers, so there is nothing meaningful to compare.
  if (c.flips) {
    EXPECT_EQ(m.vertices, c.vertices);
  }
}

// Whole numbers have mostly zero bytes, so in the wrong order they turn into tiny values rather
// than wild ones: 4.0 is 40 80 00 00, which read backwards is about 4.6e-41. The NaN from odd_x in
// the first vertex checks that a value which compares false with everything does not upset the
// guess. The last two cases separate the number of vertices from the number of different ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlyByteOrderGuess,
    testing::Values(
        GuessCase{"full mantissas",
                  {{0.1234567f, -2.718282f, 3.141593f},
                   {1.414214f, 0.3f, -7.7f},
                   {0.7071068f, 1.732051f, 2.236068f}},
                  true},
        GuessCase{"whole numbers, a NaN first", {{odd_x, 2, 3}, {4, 5, 6}, {7, 8, 9}}, true},
        GuessCase{"one vertex is no evidence", {{4, 5, 6}}, false},
        GuessCase{"one vertex repeated is no evidence", {{4, 5, 6}, {4, 5, 6}, {4, 5, 6}}, false}),
    [](const testing::TestParamInfo<GuessCase> &info) {
      // Spaces and commas in the description are not allowed in a test name and become
      // underscores. The cast matters because isalnum is undefined for a negative char.
      std::string s = info.param.what;
      for (char &ch : s)
        if (!isalnum((unsigned char)ch)) ch = '_';
      return s;
    });

// x y z nx ny nz and byte colours, in text and in binary.
TEST(PlyVertexFields, NormalsAndByteColours) {
  // One set of declarations serves both headers, so the two bodies below must list the same values
  // in the same order.
  const char *props =
      "element vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
      "property float nx\nproperty float ny\nproperty float nz\n"
      "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
  TempDir dir;
  Bytes bin;
  bin.text(std::string("ply\nformat binary_little_endian 1.0\n") + props);
  bin.f32(1, false).f32(2, false).f32(3, false).f32(0, false).f32(0, false).f32(1, false);
  // These three bytes follow the six floats without padding, so a vertex record is 27 bytes long.
  // A reader that rounded the record up to a multiple of four would misread the second vertex.
  bin.u8(255).u8(0).u8(51);
  bin.f32(4, false).f32(5, false).f32(6, false).f32(1, false).f32(0, false).f32(0, false);
  bin.u8(0).u8(255).u8(0);
  const std::string text = std::string("ply\nformat ascii 1.0\n") + props +
                           "1 2 3 0 0 1 255 0 51\n4 5 6 1 0 0 0 255 0\n";
  for (const std::string &content : {bin.str(), text}) {
    Polyx m;
    ReadOutcome r = testfiles::read_capturing(dir.write("n.ply", content), m);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(m.vertices, (std::vector<point>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(m.normals, (std::vector<vec>{{0, 0, 1}, {1, 0, 0}}));
    // Stops the test here on a wrong size, before the lines below index into the array.
    ASSERT_EQ(m.colors.size(), 2u);
    EXPECT_FLOAT_EQ(m.colors[0].r, 1.0f);
    EXPECT_FLOAT_EQ(m.colors[0].g, 0.0f);
    // Byte colours are scaled from 0..255 to 0..1, so 51 becomes 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(m.colors[0].b, 0.2f);
    EXPECT_FLOAT_EQ(m.colors[1].g, 1.0f);
    EXPECT_TRUE(m.faces.empty());  // a point set
  }
}

// The two sizes count only when ok is true. A failing case gives zeros there, and the test looks
// for the closing error line instead.
struct OutcomeCase {
  const char *what;
  std::string content;
  bool ok;
  size_t vertices, faces;
};

class PlyOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(PlyOutcome, ReadsOrFails) {
  const OutcomeCase &c = GetParam();
  TempDir dir;
  Polyx m;
  std::string path = dir.write("c.ply", c.content);
  ReadOutcome r = testfiles::read_capturing(path, m);
  EXPECT_EQ(r.ok, c.ok) << c.what << "\n" << r.err;
  if (c.ok) {
    EXPECT_EQ(m.vertices.size(), c.vertices) << c.what;
    EXPECT_EQ(m.faces.size(), c.faces) << c.what;
  } else {
    // The line must carry the full path as it was passed to the reader, and stand on a line of its
    // own, hence the newlines at both ends.
    EXPECT_NE(r.err.find("\nError reading file [" + path + "]\n"), std::string::npos) << r.err;
  }
}

// Left without end_header so that a case can append more vertex properties, further elements, or
// just the end of the header and a body.
const std::string ascii_xyz =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\n";

// The two files without an index list differ only in the face count: one face that cannot be read
// is an error, none is not. The file with five edges has no edge data at all, so it passes only if
// the reader stops after the faces. The long comment line has 3008 characters and so arrives in
// three parts, the later ones starting with the letter c instead of a keyword. With the alpha, a
// vertex takes seven numbers; a reader taking six would run out of step with the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlyOutcome,
    testing::Values(
        OutcomeCase{"no vertices",
                    "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
                    "property float z\nend_header\n",
                    false, 0, 0},
        OutcomeCase{"point set", ascii_xyz + "end_header\n1 2 3 4 5 6 7 8 9\n", true, 3, 0},
        OutcomeCase{"faces without an index list",
                    ascii_xyz + "element face 1\nproperty int material\nend_header\n"
                                "1 2 3 4 5 6 7 8 9\n0\n",
                    false, 0, 0},
        OutcomeCase{"no index list but no faces either",
                    ascii_xyz + "element face 0\nproperty int material\nend_header\n"
                                "1 2 3 4 5 6 7 8 9\n",
                    true, 3, 0},
        OutcomeCase{"elements after the faces are ignored",
                    ascii_xyz + "element face 1\nproperty list uchar int vertex_indices\n"
                                "element edge 5\nproperty list int int x\nend_header\n"
                                "1 2 3 4 5 6 7 8 9\n3 0 1 2\n",
                    true, 3, 1},
        OutcomeCase{"CR line ends in a text file",
                    "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\n"
                    "property float y\r\nproperty float z\r\nelement face 1\r\n"
                    "property list uchar int vertex_indices\r\nend_header\r\n"
                    "1 2 3\r\n4 5 6\r\n7 8 9\r\n3 0 1 2\r\n",
                    true, 3, 1},
        OutcomeCase{"header line over 1023 characters comes in parts",
                    "ply\nformat ascii 1.0\ncomment " + std::string(3000, 'c') +
                        "\nelement vertex 3\nproperty float x\nproperty float y\n"
                        "property float z\nend_header\n1 2 3 4 5 6 7 8 9\n",
                    true, 3, 0},
        OutcomeCase{"float colours, an extra alpha field",
                    ascii_xyz + "property float red\nproperty float green\nproperty float blue\n"
                                "property float alpha\nend_header\n"
                                "1 2 3 0 0 1 1 4 5 6 0 0 1 1 7 8 9 0 0 1 1\n",
                    true, 3, 0}),
    [](const testing::TestParamInfo<OutcomeCase> &i) { return param_name(i.param.what); });

// Layouts that real files use beyond the float / uchar-int core: other
// integer types for the list count, uint indices, doubles narrowed to
// float, byte colours with an alpha to skip.
struct LayoutCase {
  const char *what;
  // The whole file, header and body, as text or as raw bytes.
  std::string content;
  std::vector<point> vertices;
  Faces faces;
  // Empty here, as for the faces and colours, is an expectation of its own: the reader must leave
  // the array empty when the file has no such data.
  std::vector<vec> normals;
  // Colours are kept as vec so that a case can be written with plain braces; x, y and z stand for
  // r, g and b in the comparison.
  std::vector<vec> colors;  // r, g, b
};

class PlyLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(PlyLayouts, AreRead) {
  const LayoutCase &c = GetParam();
  TempDir dir;
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(dir.write("l.ply", c.content), m);
  ASSERT_TRUE(r.ok) << c.what << "\n" << r.err;
  // Positions, faces and normals are compared exactly, since the values are either held exactly or
  // narrowed once from double to float. Colours may have gone through a division, so they get the
  // tolerant comparison.
  EXPECT_EQ(m.vertices, c.vertices) << c.what;
  EXPECT_EQ(m.faces, c.faces) << c.what;
  EXPECT_EQ(m.normals, c.normals) << c.what;
  ASSERT_EQ(m.colors.size(), c.colors.size()) << c.what;
  for (size_t i = 0; i < c.colors.size(); i++) {
    EXPECT_FLOAT_EQ(m.colors[i].r, c.colors[i].x) << c.what;
    EXPECT_FLOAT_EQ(m.colors[i].g, c.colors[i].y) << c.what;
    EXPECT_FLOAT_EQ(m.colors[i].b, c.colors[i].z) << c.what;
  }
}

// Both diagonals have squared length 2, so cutting the quad 0 1 2 3 is a tie and the expected
// faces below depend on how the tie is broken.
const std::vector<point> unit_square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// A binary file of the unit square with one triangle and one quad, whose
// face list is declared by `list` and whose count is `count_bytes` wide.
std::string square_with_list(bool big, const char *list, int count_bytes) {
  Bytes b;
  b.text(std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
         " 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 2\n" +
         list + "\nend_header\n");
  for (const point &p : unit_square) b.f32(p.x, big).f32(p.y, big).f32(p.z, big);
  // The width must agree with the count type named in `list`, which is not checked here. Another
  // value than 1, 2 or 4 would write no count at all and leave the body out of step with its
  // header. The indices take four bytes whatever the count does.
  auto count = [&](int k) {
    if (count_bytes == 1) b.u8(k);
    if (count_bytes == 2) b.i16(k, big);
    if (count_bytes == 4) b.i32(k, big);
  };
  count(3);
  b.i32(0, big).i32(1, big).i32(2, big);
  count(4);
  b.i32(0, big).i32(1, big).i32(2, big).i32(3, big);
  return b.str();
}
// The triangle comes through as it is. The tied quad is cut along 1-3, not 0-2, giving 1 2 3 and 1
// 3 0.
const Faces square_faces = {Face(0, 1, 2), Face(1, 2, 3), Face(1, 3, 0)};

std::string doubles_file() {
  Bytes b;
  b.text(
      "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty double x\n"
      "property double y\nproperty double z\nproperty float64 nx\nproperty float64 ny\n"
      "property float64 nz\nproperty uint8 red\nproperty uint8 green\nproperty uint8 blue\n"
      "property uint8 alpha\nend_header\n");
  // 1e-3 has no exact float or double form, so it shows that the value is rounded to the nearest
  // float; the case expects 1e-3f.
  b.f64(1.5, false).f64(-2, false).f64(1e-3, false).f64(0, false).f64(0, false).f64(1, false);
  // The fourth byte is the alpha, which has no place in the expected colours but must still be
  // stepped over. A record is 6 * 8 + 4 = 52 bytes, and a reader counting 51 would start the
  // second vertex one byte early.
  b.u8(255).u8(0).u8(51).u8(128);
  b.f64(4, false).f64(5, false).f64(6, false).f64(1, false).f64(0, false).f64(0, false);
  b.u8(0).u8(255).u8(0).u8(7);
  return b.str();
}

// Floating-point colours are taken as they are, without the scaling that bytes get, so 0.25 stays
// 0.25. The values are exact in binary, and the diffuse_ spelling of the property names is covered
// along the way.
std::string double_colours_file() {
  Bytes b;
  b.text(
      "ply\nformat binary_big_endian 1.0\nelement vertex 1\nproperty float64 x\n"
      "property float64 y\nproperty float64 z\nproperty double diffuse_red\n"
      "property double diffuse_green\nproperty double diffuse_blue\nend_header\n");
  b.f64(1, true).f64(2, true).f64(3, true).f64(0.25, true).f64(0.5, true).f64(1, true);
  return b.str();
}

// Two vertices with normals and byte colours, a list of uchar count and
// ushort entries (2, 0) before the normal and one of int count and float
// entries (1, 9.5) after the colour, then the square's faces.
std::string binary_vertex_lists(bool big) {
  Bytes b;
  b.text(std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
         " 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "property list uchar ushort corners\nproperty float nx\nproperty float ny\n"
         "property float nz\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
         "property list int float uv\nelement face 2\n"
         "property list uchar int vertex_indices\nend_header\n");
  // The records differ in length because of their lists: 32 + 2 * (i % 3) + 4 * i bytes, that is
  // 32, 38, 44 and 44. No fixed stride can find the next vertex; the reader has to look at both
  // counts in each record.
  for (int i = 0; i < 4; i++) {
    const point &p = unit_square[i];
    b.f32(p.x, big).f32(p.y, big).f32(p.z, big);
    // The first list has 0, 1, 2 and 0 entries for the four vertices, so an empty list is met both
    // at the start and after longer ones.
    b.u8(i % 3);
    for (int k = 0; k < i % 3; k++) b.i16(k, big);
    b.f32(0, big).f32(0, big).f32(1, big).u8(255).u8(0).u8(0);
    // This count is a four-byte int in the file's byte order, unlike the single byte above. It
    // runs from 0 to 3, and the floats that follow are filler which must not show up in the mesh.
    b.i32(i, big);
    for (int k = 0; k < i; k++) b.f32(9.5f, big);
  }
  b.u8(3).i32(0, big).i32(1, big).i32(2, big);
  b.u8(4).i32(0, big).i32(1, big).i32(2, big).i32(3, big);
  return b.str();
}

// Much like the binary layout but with no colours, so the case built on it expects an empty colour
// array. It ends after end_header; the case adds the body.
const std::string text_vertex_lists_header =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
    "property float z\nproperty list uchar int corners\nproperty float nx\nproperty float ny\n"
    "property float nz\nproperty list int float uv\nelement face 2\n"
    "property list uchar int vertex_indices\nend_header\n";
// One normal for each corner of the square. The same values for the four vertices make a reader
// that loses its place in a list easy to spot.
const std::vector<vec> up4 = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
// What the bytes 255 0 0 become after scaling.
const std::vector<vec> red4 = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};

// In the text lists, the line "1 0 0 1 7 0 0 1 1 0.5" is a position, one corner (7), the normal 0
// 0 1 and one uv entry (0.5); taking 1 7 0 for the normal would show at once. In the last case the
// first three lines stop before the count, with a bare newline, a trailing blank and a carriage
// return, and must not borrow the count from the next line. The fourth line does have a list, of
// two entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlyLayouts,
    testing::Values(
        LayoutCase{"text, uchar count and uint indices",
                   "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                   "property float y\nproperty float z\nelement face 2\n"
                   "property list uchar uint vertex_indices\nend_header\n"
                   "0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n4 0 1 2 3\n",
                   unit_square,
                   square_faces,
                   {},
                   {}},
        LayoutCase{"ushort count",
                   square_with_list(false, "property list ushort int vertex_indices", 2),
                   unit_square,
                   square_faces,
                   {},
                   {}},
        LayoutCase{"int16 count, big-endian",
                   square_with_list(true, "property list int16 uint32 vertex_index", 2),
                   unit_square,
                   square_faces,
                   {},
                   {}},
        LayoutCase{"uint count and uint indices",
                   square_with_list(true, "property list uint uint vertex_indices", 4),
                   unit_square,
                   square_faces,
                   {},
                   {}},
        LayoutCase{"uchar count and uint indices",
                   square_with_list(false, "property list uchar uint vertex_indices", 1),
                   unit_square,
                   square_faces,
                   {},
                   {}},
        LayoutCase{"int8 count and uint32 indices",
                   square_with_list(false, "property list int8 uint32 vertex_indices", 1),
                   unit_square,
                   square_faces,
                   {},
                   {}},
        LayoutCase{"double positions and normals, byte colours with alpha",
                   doubles_file(),
                   {{1.5f, -2, 1e-3f}, {4, 5, 6}},
                   {},
                   {{0, 0, 1}, {1, 0, 0}},
                   {{1, 0, 0.2f}, {0, 1, 0}}},
        LayoutCase{"double colours", double_colours_file(), {{1, 2, 3}}, {}, {}, {{0.25, 0.5, 1}}},
        LayoutCase{"text doubles",
                   "ply\nformat ascii 1.0\nelement vertex 1\nproperty double x\n"
                   "property double y\nproperty double z\nproperty double red\n"
                   "property double green\nproperty double blue\nend_header\n"
                   "0.5 1 2 0 0.5 1\n",
                   {{0.5, 1, 2}},
                   {},
                   {},
                   {{0, 0.5, 1}}},
        // List properties in the vertex element are stepped over.
        LayoutCase{"binary vertex lists", binary_vertex_lists(false), unit_square, square_faces,
                   up4, red4},
        LayoutCase{"binary vertex lists, big-endian", binary_vertex_lists(true), unit_square,
                   square_faces, up4, red4},
        LayoutCase{"text vertex lists",
                   text_vertex_lists_header +
                       "0 0 0 0 0 0 1 0\n1 0 0 1 7 0 0 1 1 0.5\n1 1 0 2 7 7 0 0 1 2 0.5 0.5\n"
                       "0 1 0 0 0 0 1 0\n3 0 1 2\n4 0 1 2 3\n",
                   unit_square,
                   square_faces,
                   up4,
                   {}},
        // A writer that declares a list and writes none: a line that ends
        // where a list's count belongs has an empty list.
        LayoutCase{"text vertex lists missing at the end of their lines",
                   "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                   "property float y\nproperty float z\nproperty float nx\nproperty float ny\n"
                   "property float nz\nproperty list uchar uint vertex_indices\nend_header\n"
                   "0 0 0 0 0 1\n1 0 0 0 0 1 \n1 1 0 0 0 1\r\n0 1 0 0 0 1 2 5 6\n",
                   unit_square,
                   {},
                   up4,
                   {}}),
    [](const auto &i) { return param_name(i.param.what); });

// Checks the order of two steps: the indices must be shifted to start at 0 before the diagonals
// are measured. Taken unshifted, the second quad 5 6 7 8 would use the points (12, 0), (11, 3),
// (10, 0) and (20, 0), whose first diagonal is the shorter at 2 against about 9.5, and it would be
// cut the wrong way.
TEST(PlyPolygons, QuadsAndFansAreCutByTheCornersTheFileMeans) {
  // Two quads with opposite short diagonals, a tie square and a hexagon,
  // written 1-based so that the cut must follow the shift.
  std::string body =
      "0 0 0\n1 -3 0\n2 0 0\n1 3 0\n"                        // 0-3: a-c short
      "11 -3 0\n12 0 0\n11 3 0\n10 0 0\n"                    // 4-7: b-d short
      "20 0 0\n21 0 0\n21 1 0\n20 1 0\n"                     // 8-11: square
      "32 0 0\n31 2 0\n29 2 0\n28 0 0\n29 -2 0\n31 -2 0\n";  // 12-17: hexagon
  std::string faces = "4 1 2 3 4\n4 5 6 7 8\n4 9 10 11 12\n6 13 14 15 16 17 18\n";
  std::string content =
      "ply\nformat ascii 1.0\nelement vertex 18\nproperty float x\nproperty float y\n"
      "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n" +
      body + faces;
  TempDir dir;
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(dir.write("q.ply", content), m);
  ASSERT_TRUE(r.ok) << r.err;
  // The first quad has diagonals 2 and 6 and is cut from its first corner; the second has 6 and 2
  // and is cut from its second corner, as is the tied square. The hexagon is a fan around its
  // first corner, 6 - 2 = 4 triangles, with no diagonal compared.
  EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2), Face(0, 2, 3), Face(5, 6, 7), Face(5, 7, 4),
                            Face(9, 10, 11), Face(9, 11, 8), Face(12, 13, 14), Face(12, 14, 15),
                            Face(12, 15, 16), Face(12, 16, 17)}));
  EXPECT_NE(r.err.find("Found indices ranging from 1 through 18\nRemapping to 0 through 17\n"),
            std::string::npos)
      << r.err;
}

// The width matters for the binary file only. In text a value is one word whatever its type.
struct SkipCase {
  const char *type;
  int bytes;
};

class PlySkippedElements : public testing::TestWithParam<SkipCase> {};

// Two leading records and three middle records of one property each are
// stepped over by their declared size, in binary and in text.
TEST_P(PlySkippedElements, AreSteppedOverByTheirSize) {
  const SkipCase &c = GetParam();
  const std::string prop = std::string("property ") + c.type + " value\n";
  for (bool binary : {true, false}) {
    Bytes b;
    b.text(std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
           " 1.0\nelement lead 2\n" + prop +
           "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           "element middle 3\n" +
           prop + prop + "element face 1\nproperty list uchar int vertex_indices\nend_header\n");
    // The vertices lie between the two skipped elements, so a wrong size for the leading one
    // spoils the positions and a wrong size for the middle one spoils the face.
    const std::vector<point> v = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    if (binary) {
      for (int k = 0; k < 2 * c.bytes; k++) b.u8(0xEE);
      for (const point &p : v) b.f32(p.x, false).f32(p.y, false).f32(p.z, false);
      // Three records of two properties each, as the header repeats the property line: for double
      // that is 3 * 2 * 8 = 48 bytes, after 2 * 8 = 16 leading ones.
      for (int k = 0; k < 3 * 2 * c.bytes; k++) b.u8(0xEE);
      b.u8(3).i32(2, false).i32(1, false).i32(0, false);
    } else {
      // The same counts in words: two leading values, nine coordinates, six middle values and the
      // face. The -5 is written for unsigned types too, since a skipped value is not checked
      // against its type.
      b.text("-5 77\n1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6\n3 2 1 0\n");
    }
    TempDir dir;
    Polyx m;
    ReadOutcome r = testfiles::read_capturing(dir.write("s.ply", b.str()), m);
    ASSERT_TRUE(r.ok) << c.type << "\n" << r.err;
    EXPECT_EQ(m.vertices, v) << c.type;
    EXPECT_EQ(m.faces, (Faces{Face(2, 1, 0)})) << c.type;
  }
}

// Both families of type names are listed, the C-like ones and those with a size in them, as a file
// may use either.
INSTANTIATE_TEST_SUITE_P(
    Types, PlySkippedElements,
    testing::Values(SkipCase{"char", 1}, SkipCase{"uchar", 1}, SkipCase{"int8", 1},
                    SkipCase{"uint8", 1}, SkipCase{"short", 2}, SkipCase{"ushort", 2},
                    SkipCase{"int16", 2}, SkipCase{"uint16", 2}, SkipCase{"int", 4},
                    SkipCase{"uint", 4}, SkipCase{"float", 4}, SkipCase{"int32", 4},
                    SkipCase{"uint32", 4}, SkipCase{"float32", 4}, SkipCase{"double", 8},
                    SkipCase{"float64", 8}),
    [](const testing::TestParamInfo<SkipCase> &i) { return param_name(i.param.type); });

// Stops after the five vertices so that each test can append its own strip data, beginning with
// the entry count. The count of five is what the index checks measure against.
const char *strip_header_text =
    "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\n"
    "property float z\nelement tristrips 1\nproperty list int int vertex_indices\nend_header\n"
    "0 0 1 1 0 1 0 1 1 1 1 1 2 0 1\n";

// The file ends each strip with -1, while the mesh puts the length in front. The nine entries 0 1
// 2 3 -1 2 3 4 -1 become 4 0 1 2 3 3 2 3 4, again nine, because each strip gives up its terminator
// and gains a length.
TEST(PlyStrips, TerminatedListsBecomeLengthPrefixed) {
  TempDir dir;
  Bytes bin;
  bin.text(
      "ply\nformat binary_big_endian 1.0\nelement vertex 5\nproperty float x\n"
      "property float y\nproperty float z\nelement tristrips 1\n"
      "property list int int vertex_indices\nend_header\n");
  for (int i = 0; i < 5; i++) bin.f32(float(i + 1), true).f32(1, true).f32(1, true);
  const std::vector<int> entries = {0, 1, 2, 3, -1, 2, 3, 4, -1};
  bin.i32(int(entries.size()), true);
  for (int e : entries) bin.i32(e, true);
  // The line starting with # stands between the vertices and the strips, so the text reader has to
  // step over it before it looks for the count.
  const std::string text = std::string(strip_header_text) + "# strips\n9 0 1 2 3 -1 2 3 4 -1\n";
  for (const std::string &content : {bin.str(), text}) {
    Polyx m;
    ReadOutcome r = testfiles::read_capturing(dir.write("t.ply", content), m);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(m.vertices.size(), 5u);
    EXPECT_EQ(m.strips, (std::vector<int>{4, 0, 1, 2, 3, 3, 2, 3, 4}));
    EXPECT_NE(r.err.find("\n  Reading triangle strips... "), std::string::npos);
  }
}

// The entries are text that begins with the declared count. The message holds one %s for the path,
// which is known only once the file has been written.
struct BadStripCase {
  const char *entries;
  const char *message;
};

class PlyBadStrips : public testing::TestWithParam<BadStripCase> {};

TEST_P(PlyBadStrips, FailWithOneClearLine) {
  TempDir dir;
  std::string path = dir.write("b.ply", std::string(strip_header_text) + GetParam().entries);
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(path, m);
  EXPECT_FALSE(r.ok);
  std::string msg = GetParam().message;
  // The %s has to be there: without it find returns npos, and replace throws std::out_of_range.
  msg.replace(msg.find("%s"), 2, path);
  EXPECT_NE(r.err.find(msg), std::string::npos) << r.err;
}

// Entries are numbered from 0 after the count, so in "5 0 1 7 3 -1" the 7 is entry 2. Only -1 ends
// a strip; -2 is a bad index. "4 5 0 1 2" has no -1 and is taken as length-prefixed, where a
// length of 5 has just three entries behind it. The last two counts, one negative and one far
// larger than the data, must fail on the count itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlyBadStrips,
    testing::Values(
        BadStripCase{"5 0 1 7 3 -1\n",
                     "Strip entry 2 in [%s] has vertex index 7, but the file has 5 vertices\n"},
        BadStripCase{"4 0 1 -2 -1\n",
                     "Strip entry 2 in [%s] has vertex index -2, but the file has 5 vertices\n"},
        BadStripCase{"4 5 0 1 2\n",
                     "Strip entry 0 in [%s] has strip length 5, more than the entries left\n"},
        BadStripCase{"-3\n", "Triangle strips of [%s] claim -3 entries"},
        BadStripCase{"2000000000\n1 2\n", "Triangle strips of [%s] claim 2000000000 entries"}),
    [](const testing::TestParamInfo<BadStripCase> &i) {
      return param_name(i.index, i.param.entries);
    });

// The arguments change only the header. The body is always the same 2 by 2 grid, so the file is
// consistent for 2, 2, 4 and contradicts itself otherwise.
std::string grid_file(bool binary, int cols, int rows, int cells) {
  Bytes b;
  b.text(std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
         " 1.0\nobj_info num_cols " + std::to_string(cols) + "\nobj_info num_rows " +
         std::to_string(rows) +
         "\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element range_grid " +
         std::to_string(cells) + "\nproperty list uchar int vertex_indices\nend_header\n");
  if (binary) {
    for (int i = 0; i < 3; i++)
      b.f32(float(i + 1), false).f32(float(i % 2 + 1), false).f32(1, false);
    b.u8(1).i32(0, false);                // (0, 0): vertex 0
    b.u8(0);                              // (0, 1): no sample
    b.u8(2).i32(2, false).i32(1, false);  // (1, 0): the second index wins
    b.u8(1).i32(2, false);                // (1, 1): vertex 2
  } else {
    // The same vertices and cells as in the binary branch: (1, 1, 1), (2, 2, 1) and (3, 1, 1),
    // then four lists of which the second is empty.
    b.text("1 1 1 2 2 1 3 1 1\n1 0\n0\n2 2 1\n1 2\n");
  }
  return b.str();
}

TEST(PlyRangeGrid, CellsKeepTheirLastIndexOrStayEmpty) {
  TempDir dir;
  for (bool binary : {true, false}) {
    Polyx m;
    ReadOutcome r = testfiles::read_capturing(dir.write("g.ply", grid_file(binary, 2, 2, 4)), m);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(m.grid_width, 2);
    EXPECT_EQ(m.grid_height, 2);
    // One int per cell, in file order. The empty cell holds -1, and the cell listing 2 and then 1
    // keeps the 1.
    EXPECT_EQ(m.grid, (std::vector<int>{0, -1, 1, 2}));
    EXPECT_NE(r.err.find("\n  Reading range grid... "), std::string::npos);
  }
}

TEST(PlyRangeGrid, SizeMismatchFails) {
  TempDir dir;
  for (bool binary : {true, false}) {
    Polyx m;
    // The header claims 3 * 2 = 6 cells while the element declares 4. The reader must refuse the
    // file, since later code would index the grid by width and height.
    ReadOutcome r = testfiles::read_capturing(dir.write("g.ply", grid_file(binary, 3, 2, 4)), m);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find("Range grid size does not equal num_rows*num_cols in [" + dir.path()),
              std::string::npos)
        << r.err;
  }
}

// CR-LF and lone CR header lines alike: the body starts after the line
// end, with the warning.
TEST(PlyHeader, CarriageReturnAfterEndHeaderWarnsInBinary) {
  // A lone CR is the harder of the two: the reader must look at the next byte to see whether a
  // newline follows, and must not lose that byte when none does.
  for (const std::string end : {"\r\n", "\r"}) {
    Bytes b;
    b.text("ply" + end + "format binary_little_endian 1.0" + end + "element vertex 1" + end +
           "property float x" + end + "property float y" + end + "property float z" + end +
           "end_header" + end);
    // The first byte here is 00, the low end of 1.0f, so it cannot be mistaken for a newline.
    // Starting one byte early or late would change the coordinates, which are checked even though
    // a warning is expected.
    b.f32(1, false).f32(2, false).f32(3, false);
    TempDir dir;
    Polyx m;
    ReadOutcome r = testfiles::read_capturing(dir.write("cr.ply", b.str()), m);
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(m.vertices, (std::vector<point>{{1, 2, 3}}));
    EXPECT_NE(r.err.find("Warning!  Possibly corrupt file\n     If things don't work, make sure "
                         "this file was transferred in BINARY, not ASCII mode\n"),
              std::string::npos)
        << r.err;
  }
}

// Counts from the header must not be trusted for allocation: a tiny file
// claiming 2^31 records fails at once, having reserved next to nothing.
struct HugeCountCase {
  const char *what;
  std::string content;
  const char *message;  // empty: only the closing line
};

class PlyHugeCounts : public testing::TestWithParam<HugeCountCase> {};

TEST_P(PlyHugeCounts, FailBeforeAllocating) {
  const HugeCountCase &c = GetParam();
  TempDir dir;
  std::string path = dir.write("h.ply", c.content);
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(path, m);
  EXPECT_FALSE(r.ok) << c.what;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
  // Looks at capacity, not size, because a failed read can leave the vectors empty and still have
  // reserved room for the claimed count.
  EXPECT_LT(m.faces.capacity() * sizeof(Face) + m.vertices.capacity() * sizeof(point), 4096u)
      << c.what;
}

// The counts are passed as text so that they can exceed an int: 2147483648 is one more than the
// largest 32-bit signed value.
std::string tiny_binary(const char *vertex_count, const char *face_count) {
  Bytes b;
  b.text(std::string("ply\nformat binary_little_endian 1.0\nelement vertex ") + vertex_count +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " + face_count +
         "\nproperty list uchar int vertex_indices\nend_header\n");
  // 40 bytes of body: three vertices and a bit.
  for (int i = 0; i < 9; i++) b.f32(float(i), false);
  // The start of a face: a count of 3 and three of the twelve index bytes it calls for.
  b.u8(3).u8(0).u8(0).u8(0);
  return b.str();
}

// The text cases have some good records, so they fail where the data ends; "face 1" is the second
// face, counted from 0. The skipped element claims 2000000000 * 16 bytes but has 12. In the first
// grid 65536 * 32768 is 2^31, which overflows a 32-bit int and must still be seen to differ from
// 2147483647. In the second, 65535 * 32768 = 2147450880 fits and agrees with the element count, so
// only the lack of data can give it away.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlyHugeCounts,
    testing::Values(
        HugeCountCase{"binary faces", tiny_binary("3", "2147483648"), "Face data of ["},
        HugeCountCase{"binary vertices", tiny_binary("2147483647", "1"), "Vertex data of ["},
        HugeCountCase{"text faces",
                      ascii_xyz + "element face 2147483647\nproperty list uchar int "
                                  "vertex_indices\nend_header\n1 2 3 4 5 6 7 8 9\n3 0 1 2\n",
                      "Couldn't read vertex count for face 1 in ["},
        HugeCountCase{"text vertices",
                      "ply\nformat ascii 1.0\nelement vertex 2147483647\nproperty float x\n"
                      "property float y\nproperty float z\nend_header\n1 2 3 4 5 6\n",
                      "\nError reading file ["},
        HugeCountCase{"skipped binary element",
                      "ply\nformat binary_little_endian 1.0\nelement junk 2000000000\n"
                      "property double a\nproperty double b\nelement vertex 1\nproperty float x\n"
                      "property float y\nproperty float z\nend_header\n0123456789ab",
                      "Skipped elements of ["},
        HugeCountCase{"range grid",
                      "ply\nformat ascii 1.0\nobj_info num_cols 65536\nobj_info num_rows 32768\n"
                      "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                      "element range_grid 2147483647\nproperty list uchar int vertex_indices\n"
                      "end_header\n1 1 1\n1 0\n",
                      "Range grid size does not equal num_rows*num_cols in ["},
        HugeCountCase{"range grid matching its size",
                      "ply\nformat ascii 1.0\nobj_info num_cols 65535\nobj_info num_rows 32768\n"
                      "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                      "element range_grid 2147450880\nproperty list uchar int vertex_indices\n"
                      "end_header\n1 1 1\n1 0\n",
                      "Range grid of ["}),
    [](const testing::TestParamInfo<HugeCountCase> &i) { return param_name(i.param.what); });

}  // namespace
