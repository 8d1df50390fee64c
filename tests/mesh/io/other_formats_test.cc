// The readers of OFF, SM, ray, 3DS, VIVID and STL, as one table of small
// files over all formats: what each reads, and how each fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mesh/io/mesh_reader.h"
#include "tests/support/param_name.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

using namespace std::string_literals;
using testfiles::Bytes;
using testfiles::expect_read_failure;
using testfiles::FailureCase;
using testfiles::ReadOutcome;
using testfiles::TempDir;
using Faces = std::vector<Face>;
using Points = std::vector<point>;

// Used both to build files, through the functions below, and as the mesh expected back. xyz3
// spells out the same three points as text, so the two must change together.
const Points triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
// Corners in order round the edge, so that 0 1 2 3 is a proper quad. The readers' cut along the
// diagonal 1-3 gives (1, 2, 3) and (1, 3, 0); the STL files bring the other diagonal, 0-2, with
// them.
const Points square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// --- 3DS: chunks of a 16-bit id and a 32-bit length, little-endian unless
// `big` says otherwise.

std::string chunk(int id, const std::string &payload, bool big = false) {
  // The length counts the 6 bytes of id and length as well as the payload, so an empty chunk has
  // length 6. Nested chunks are built from the inside out, as a payload must be complete before
  // its length is known.
  return Bytes().i16(id, big).u32(uint32_t(6 + payload.size()), big).text(payload).str();
}

// The header and count are always little-endian: they are read before the
// coordinates can flip the byte order.
std::string vertex_list(const Points &v, bool big_coordinates = false) {
  Bytes b;
  // A triangle gives 2 bytes of count and 3 x 12 of coordinates, so its chunk is 6 + 38 = 44 bytes
  // long. The count always matches `v`; a case that needs a false one builds the chunk by hand.
  b.i16(int(v.size()), false);
  const bool big = big_coordinates;
  for (const point &p : v) b.f32(p.x, big).f32(p.y, big).f32(p.z, big);
  return chunk(0x4110, b.str());
}

// A face list with a smoothing-group sub-chunk after its faces.
std::string face_list(const Faces &faces, bool big = false) {
  Bytes b;
  b.i16(int(faces.size()), big);
  // Corners count from the first vertex of the face's own object. Each face takes four 16-bit
  // numbers, and the fourth, 7, is no corner: it must not turn up in the mesh.
  for (const Face &f : faces) b.i16(f[0], big).i16(f[1], big).i16(f[2], big).i16(7, big);
  Bytes groups;
  for (size_t i = 0; i < faces.size(); i++) groups.u32(1, big);
  // The groups lie inside the face list's chunk, so its length covers them: for one face 6 + 2 + 8
  // + 10 = 26 bytes. The number of faces therefore cannot be worked out from the length.
  return chunk(0x4120, b.str() + chunk(0x4150, groups.str(), big), big);
}

std::string named_object(const std::string &name, const std::string &mesh_chunks) {
  // The '\0' is added as a char; the literal "\0" would add nothing, and the name would run on
  // into the mesh chunk. That chunk starts right after the zero, so its offset depends on the
  // length of the name.
  return chunk(0x4000, name + '\0' + chunk(0x4100, mesh_chunks));
}

// A version chunk, the editor with the objects, and a keyframer chunk that
// ends exactly at the end of the file.
std::string three_ds(const std::string &objects) {
  // The payload of the last chunk is plain text, not chunks, so it has to be stepped over by its
  // length of 6 + 9 = 15.
  return chunk(0x4D4D, chunk(0x0002, Bytes().u32(3, false).str()) + chunk(0x3D3D, objects) +
                           chunk(0xB000, "keyframes"));
}

// Byte offsets in these files: main 0, editor 6, object 12, its name
// "a\0" 18, triangle mesh 20, first vertex list 26, then for a triangle the
// face list 70.
std::string one_object(const std::string &mesh_chunks) {
  // The headers and the name add up to 6 + 6 + 6 + 2 + 6 = 26 for the first vertex list, and 26 +
  // 44 = 70 for what follows a triangle's. The expected messages quote these numbers, so a longer
  // name or another chunk in front would change them.
  return chunk(0x4D4D, chunk(0x3D3D, named_object("a", mesh_chunks)));
}

// Used for odd_x. As a float 0x3F80FF7F is a little over 1; its bytes reversed are 0x7FFF803F,
// whose exponent bits are all set and whose fraction is not zero, which makes a NaN. That gives
// the reader something to notice when a file has its coordinates in the other order.
float from_bits(uint32_t u) {
  float f;
  // Copies the bit pattern; reading the integer through a float pointer would break the aliasing
  // rules.
  memcpy(&f, &u, 4);
  return f;
}
// Read in the other byte order its bytes make a NaN.
const float odd_x = from_bits(0x3F80FF7Fu);

// --- VIVID: a 132-byte header, big-endian counts, doubles and faces.

std::string vivid(const Points &v, int face_count, const std::vector<std::vector<int>> &faces) {
  // `face_count` is written as given and not taken from `faces`, so a case can announce more faces
  // than it supplies. Each entry of `faces` starts with its own number of corners: {4, 0, 1, 2, 3}
  // is a quad, and {3, 0, 2} at the end of a file is a triangle cut short.
  Bytes b;
  // 5 + 127 bytes make the header and the count fills bytes 132 to 135, so vertex i starts at 136
  // + 24 x i. The failure cases cut files at offsets worked out from this.
  b.text("VIVID" + std::string(127, '\0')).i32(int(v.size()), true);
  for (const point &p : v) b.f64(p.x, true).f64(p.y, true).f64(p.z, true);
  b.i32(face_count, true);
  for (const std::vector<int> &f : faces)
    for (int i : f) b.i32(i, true);
  return b.str();
}

// --- STL

std::string stl_binary(const std::string &header, const std::vector<Points> &triangles) {
  // `header` may have at most 80 characters: beyond that the unsigned subtraction wraps round and
  // std::string throws. Each entry of `triangles` needs exactly three points, to make the fixed
  // record of 12 + 36 + 2 = 50 bytes.
  Bytes b;
  b.text(header + std::string(80 - header.size(), ' ')).u32(uint32_t(triangles.size()), false);
  for (const Points &t : triangles) {
    b.f32(0, false).f32(0, false).f32(1, false);
    for (const point &p : t) b.f32(p.x, false).f32(p.y, false).f32(p.z, false);
    b.i16(0, false);
  }
  return b.str();
}

// Six corners, four different points. Numbered as they first appear, the first facet gives 0, 1,
// 2; in the second, -0 0 0 is point 0 again, 1 1 0 is point 2 and 0 1 0 is new as 3, hence (0, 2,
// 3). Since -0 equals 0 but has other bits, welding by raw bytes would make a fifth point.
const char *stl_text =
    "solid square\n"
    " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 1 1 0\n"
    "  endloop\n endfacet\n"
    // -0 welds with 0.
    " facet normal 0 0 1\n  outer loop\n   vertex -0 0 0\n   vertex 1 1 0\n   vertex 0 1 0\n"
    "  endloop\n endfacet\n"
    "endsolid square\n";

// What the library's ray writer puts out for a triangle.
const char *written_ray =
    "#camera 0 0 1 0 0 -1 0 1 0 0.2\n#background 0 0 0\n#ambient 0 0 0\n#material_num 1\n"
    "#material 0 0 0  1 1 1  0 0 0  0 0 0  0 0 1  -1  !!\n#vertex_num 3\n"
    "#vertex 0 0 0  0 0 1  0 0\n#vertex 1 0 0  0 0 1  0 0\n#vertex 0 1 0  0 0 1  0 0\n"
    "#shape_triangle 0  0 1 2\n";

// All nine numbers stand on one line, which suits vertices read number by number. Where vertices
// carry colours, normals or texture coordinates, the cases write one vertex a line.
const std::string xyz3 = "0 0 0 1 0 0 0 1 0\n";

// --- OFF without its keyword: a closed triangle mesh after `before`, its
// counts, one vertex a line, one triangle a line. Nine digits give each
// float back exactly.
std::string bare_off(const Polyx &m, const std::string &before = "") {
  // In a closed triangle mesh each edge belongs to two faces, so there are 3F / 2 edges: 3 x 4 / 2
  // = 6 for the tetrahedron, whose first line is "4 4 6". An open mesh would get too few. `before`
  // goes in front as it stands, so it must bring its own newline.
  std::string s = before + std::to_string(m.vertices.size()) + " " +
                  std::to_string(m.faces.size()) + " " + std::to_string(3 * m.faces.size() / 2) +
                  "\n";
  // Long enough for both kinds of line: a float takes at most 15 characters with %.9g, so three
  // with blanks, newline and the closing zero need 49.
  char line[96];
  for (const point &p : m.vertices) {
    snprintf(line, sizeof line, "%.9g %.9g %.9g\n", p.x, p.y, p.z);
    s += line;
  }
  for (const Face &f : m.faces) {
    // The leading 3 is the corner count. Corners in OFF count from 0, as in the mesh, so they go
    // out unchanged.
    snprintf(line, sizeof line, "3 %d %d %d\n", f[0], f[1], f[2]);
    s += line;
  }
  return s;
}

// Each fixture is both the source of the file, through bare_off, and the mesh expected from it, so
// the reader has to keep the order of vertices and faces.
const Polyx tetrahedron = shapes::tetrahedron();
const Polyx icosahedron = shapes::icosahedron();

// The defaults of the last two fields let a case leave them out: with no text given, nothing
// particular must be printed, and with no colours given, the mesh must have none.
struct FormatCase {
  const char *what;
  std::string content;
  Points vertices;
  Faces faces;
  const char *stderr_has = "";   // a line the read must print
  // One entry a vertex, with red, green and blue in x, y and z, each in 0..1 as the mesh is to
  // hold them.
  std::vector<vec> colors = {};  // r, g, b
};

// The plain tests further down use the same suite name without a clash, because GoogleTest puts
// "Cases/" in front of the name of this one's instance.
class OtherFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(OtherFormats, ReadTheExpectedMesh) {
  const FormatCase &c = GetParam();
  TempDir dir;
  Polyx m;
  // The file name has no extension, so the format has to be recognised from the content alone.
  ReadOutcome r = testfiles::read_capturing(dir.write("m", c.content), m);
  ASSERT_TRUE(r.ok) << c.what << "\n" << r.err;
  EXPECT_EQ(m.vertices, c.vertices) << c.what;
  EXPECT_EQ(m.faces, c.faces) << c.what;
  // An empty `stderr_has` is found at position 0 of any string, so the check then passes.
  EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << c.what << "\n" << r.err;
  // None of these formats gives normals; OFF may give colours.
  EXPECT_TRUE(m.normals.empty()) << c.what;
  // A different size ends the test here, since the loop below indexes m.colors by the expected
  // size.
  ASSERT_EQ(m.colors.size(), c.colors.size()) << c.what;
  for (size_t i = 0; i < c.colors.size(); i++) {
    // Byte colours are scaled, 255 to 1, so a few units in the last place are allowed, unlike for
    // vertices.
    EXPECT_FLOAT_EQ(m.colors[i].r, c.colors[i].x) << c.what << " colour " << i;
    EXPECT_FLOAT_EQ(m.colors[i].g, c.colors[i].y) << c.what << " colour " << i;
    EXPECT_FLOAT_EQ(m.colors[i].b, c.colors[i].z) << c.what << " colour " << i;
  }
}

const std::vector<vec> rgb = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Some expected values worked out. In 3DS with two objects the first has 3 vertices, so the
// second's face (2, 1, 0) becomes (5, 4, 3). In the ray file "7 2 1 0" is a material and then
// three corners. The truncated VIVID file announces 3 faces, has one whole and one short, and
// gives one face without failing, whereas OFF and SM files cut within a face fail. In the binary
// STL beginning with "solid", the second triangle has two equal corners and goes; the other two
// number their points as the text file does.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherFormats,
    testing::Values(
        FormatCase{"OFF drops face colours and cuts quads",
                   "OFF\n# a square\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
                   "3 0 1 2 255 0 0\n4 0 1 2 3 0.5 0.5 0.5 1\n",
                   square,
                   {Face(0, 1, 2), Face(1, 2, 3), Face(1, 3, 0)}},
        FormatCase{"OFF after blank lines, with comments anywhere",
                   "\n\n  # made by hand\n\nOFF # keyword\n# counts\n3 1 0\n# vertices\n0 0 0\n"
                   "1 0 0 # second\n\n0 1 0\n# faces\n3 0 1 2 # one\n# end\n",
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{"OFF after a comment line",
                   "# a triangle\nOFF\n3 1 0\n" + xyz3 + "3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)}},
        // After a comment OBJ is tried first: this file reads as the OBJ it
        // always has.
        FormatCase{"an OFF keyword line after a comment, in a file of OBJ lines",
                   "# c\nOFF\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{"COFF with byte colours and alpha",
                   "COFF\n3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 128\n"
                   "3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)},
                   "",
                   rgb},
        FormatCase{"COFF with float colours",
                   "COFF\n3 1 0\n0 0 0 1 0 0\n1 0 0 0 1 0\n"
                   "0 1 0 0 0 0.5\n3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)},
                   "",
                   {{1, 0, 0}, {0, 1, 0}, {0, 0, 0.5f}}},
        // Integers no larger than 1 are taken as 0..1 values.
        FormatCase{"COFF with integer colours of 0 and 1",
                   "COFF\n3 1 0\n0 0 0 1 0 0\n1 0 0 0 1 0\n0 1 0 0 0 1\n3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)},
                   "",
                   rgb},
        FormatCase{"COFF with face colours",
                   "# colours\nCOFF\n3 1 0\n0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n"
                   "3 0 1 2 9 9 9\n",
                   triangle,
                   {Face(0, 1, 2)},
                   "",
                   rgb},
        FormatCase{"NOFF: normals skipped",
                   "NOFF\n3 1 0\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{"CNOFF: normal, then colour",
                   "CNOFF\n3 1 0\n0 0 0 0 0 1 255 0 0 255\n1 0 0 0 0 1 0 255 0 255\n"
                   "0 1 0 0 0 1 0 0 255 255\n3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)},
                   "",
                   rgb},
        FormatCase{"STOFF: texture coordinates skipped",
                   "STOFF\n3 1 0\n0 0 0 0 0\n1 0 0 1 0\n0 1 0 0 1\n3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{"STCNOFF: normal, colour, texture coordinates",
                   "STCNOFF\n3 1 0\n0 0 0 0 0 1 1 0 0 1 0 0\n1 0 0 0 0 1 0 1 0 1 1 0\n"
                   "0 1 0 0 0 1 0 0 1 1 0 1\n3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)},
                   "",
                   rgb},
        FormatCase{"nOFF of dimension 3",
                   "nOFF\n3\n3 1 0\n" + xyz3 + "3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)}},
        // Its last vertex's y, -0.577..., was taken for an SM face count of 0.
        FormatCase{"OFF without its keyword: a tetrahedron", bare_off(tetrahedron),
                   tetrahedron.vertices, tetrahedron.faces},
        FormatCase{"OFF without its keyword: an icosahedron", bare_off(icosahedron),
                   icosahedron.vertices, icosahedron.faces},
        FormatCase{"OFF without its keyword after a comment line",
                   bare_off(tetrahedron, "# a tetrahedron\n"), tetrahedron.vertices,
                   tetrahedron.faces},
        FormatCase{"OFF without its keyword after a comment beginning with a ray word",
                   bare_off(tetrahedron, "# vertices, faces, edges\n"), tetrahedron.vertices,
                   tetrahedron.faces},
        FormatCase{"OFF without its keyword after blank lines", bare_off(tetrahedron, "\n  \n"),
                   tetrahedron.vertices, tetrahedron.faces},
        FormatCase{"OFF without its keyword after blank lines and comments",
                   bare_off(icosahedron, "\n\n# an icosahedron\n\n# 12 vertices\n"),
                   icosahedron.vertices, icosahedron.faces},
        FormatCase{"COFF without its keyword: seven values a vertex",
                   "3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)},
                   "",
                   rgb},
        // Six values could be a normal or a colour: no colour is made up.
        FormatCase{"six values a vertex without a keyword are read as NOFF",
                   "3 1\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{
            "SM without a face count is a point set", "3\n0 0 0\n1 0 0\n0 1 0\n", triangle, {}},
        FormatCase{"SM with faces",
                   "3\n0 0 0 1 0 0 0 1 0\n# faces\n1\n0 1 2\n",
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{"SM as the library writes it, closed by 0 0",
                   "3\n0 0 0\n1 0 0\n0 1 0\n1\n0 1 2\n0 0\n",
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{"SM point set as the library writes it",
                   "3\n0 0 0\n1 0 0\n0 1 0\n0\n0 0\n",
                   triangle,
                   {}},
        FormatCase{"ray with #vertex first",
                   "#vertex 0 0 0\n#vertex 1 0 0\n#vertex 0 1 0\n#shape_triangle 7 2 1 0\n",
                   triangle,
                   {Face(2, 1, 0)}},
        FormatCase{"ray as the library writes it: #camera first, #vertex_num skipped",
                   written_ray,
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{"OBJ whose first comment word is a ray word",
                   "# Vertex list\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{"OBJ whose comment has a blank before camera",
                   "# camera\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                   triangle,
                   {Face(0, 1, 2)}},
        FormatCase{"3DS with two objects: the second indexes from its own base",
                   three_ds(named_object("a", vertex_list(triangle) + face_list({Face(0, 1, 2)})) +
                            named_object("b", vertex_list({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}) +
                                                  face_list({Face(2, 1, 0)}))),
                   {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
                   {Face(0, 1, 2), Face(5, 4, 3)}},
        // The coordinates and the face list after them are big-endian; the
        // chunks around them are little-endian and already walked into.
        FormatCase{"3DS byte-order flip holds for later chunks",
                   one_object(vertex_list({{odd_x, 2, 3}, {4, 5, 6}, {7, 8, 9}}, true) +
                              face_list({Face(0, 2, 1)}, true)),
                   {{odd_x, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                   {Face(0, 2, 1)},
                   "Compensating for bogus endianness.\n"},
        FormatCase{"VIVID triangle and quad",
                   vivid(square, 2, {{3, 0, 1, 2}, {4, 0, 1, 2, 3}}),
                   square,
                   {Face(0, 1, 2), Face(1, 2, 3), Face(1, 3, 0)}},
        FormatCase{"VIVID with truncated faces keeps those read",
                   vivid(square, 3, {{3, 0, 1, 2}, {3, 0, 2}}),
                   square,
                   {Face(0, 1, 2)}},
        FormatCase{
            "text STL welds shared corners", stl_text, square, {Face(0, 1, 2), Face(0, 2, 3)}},
        FormatCase{"binary STL beginning with solid, a degenerate triangle dropped",
                   stl_binary("solid made by hand", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                                                     {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}},
                                                     {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}),
                   square,
                   {Face(0, 1, 2), Face(0, 2, 3)}},
        FormatCase{"binary STL with any other header",
                   stl_binary("Exported", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}),
                   triangle,
                   {Face(0, 1, 2)}}),
    [](const testing::TestParamInfo<FormatCase> &i) { return param_name(i.param.what); });

// The keyword-less cases lean on whole fixtures: every face in the file.
TEST(OtherFormats, KeywordlessFixturesHaveAllTheirFaces) {
  // In the cases above, file and expected mesh come from one object, so a fixture with missing
  // faces would still agree with itself. These counts rule that out.
  EXPECT_EQ(tetrahedron.faces.size(), 4u);
  EXPECT_EQ(icosahedron.vertices.size(), 12u);
  EXPECT_EQ(icosahedron.faces.size(), 20u);
  EXPECT_EQ(bare_off(icosahedron).substr(0, 9), "12 20 30\n");
}

// A binary STL whose header begins with a digit is tried as SM first; the
// SM reader's complaint is not printed when the file then reads as STL.
TEST(OtherFormats, AnStlTakenForSmFirstPrintsNoSmMessage) {
  TempDir dir;
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(
      dir.write("s", stl_binary("3D model", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}})), m);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(m.vertices, triangle);
  // Case matters: this finds a complaint such as "Vertex 2 of 3 ...", not a progress line such as
  // "Reading 3 vertices...".
  EXPECT_EQ(r.err.find("Vertex"), std::string::npos) << r.err;
  // Part of the STL reader's progress line, which shows that it was the one to read the file.
  EXPECT_NE(r.err.find("binary STL"), std::string::npos) << r.err;
}

class OtherFormatFailures : public testing::TestWithParam<FailureCase> {};

// The text to match includes the progress printed before the failure, such as "Reading 3
// vertices... ", so it also pins how far the reader got.
TEST_P(OtherFormatFailures, PrintExactlyTheirMessage) { expect_read_failure(GetParam()); }

// ... and that message says why in a line that names the file.
TEST_P(OtherFormatFailures, SayWhyNamingTheFile) {
  // Looks for the placeholder itself, before a name is put in its place, so this checks the table
  // and reads no file.
  EXPECT_NE(GetParam().message.find("[%s]"), std::string::npos) << GetParam().what;
}

// Where some numbers come from. A VIVID file cut at 136 + 24 x 3 bytes has three of its four
// vertices, so vertex 3 is the first one missing; cut at 136 + 24 x 4 it has them all but no face
// count. Five 3DS vertices need 5 x 12 = 60 bytes and 36 are there. In the OFF vertex with a
// comment inside, eight of nine numbers are left, so vertex 2 fails. The s after literals with \0
// keeps the bytes from the first zero on, which a plain literal would lose on its way into a
// std::string.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherFormatFailures,
    testing::Values(
        FailureCase{"OFF count line with one number", "OFF\n3\n" + xyz3,
                    "OFF file [%s] lacks its vertex and face counts: found the end of the file\n"},
        FailureCase{"OFF without counts", "OFF\n# nothing more\n",
                    "OFF file [%s] ends before its vertex and face counts\n"},
        FailureCase{"OFF face cut short", "OFF\n3 1 0\n" + xyz3 + "3 0 1\n",
                    "\n  Reading 3 vertices... \n  Reading 1 faces... "
                    "Couldn't read vertex index 2 for face 0 in [%s]: found the end of the file\n"},
        FailureCase{"OFF vertex with a comment inside", "OFF\n3 1 0\n0 0 # 0\n1 0 0 0 1 0\n",
                    "\n  Reading 3 vertices... "
                    "Vertex 2 of 3 in [%s] cannot be read: found the end of the file\n"},
        FailureCase{"4OFF", "4OFF\n1 0\n0 0 0 1\n",
                    "[%s] is a 4-D OFF file (4OFF); only 3-D vertices are read\n"},
        FailureCase{"4nOFF after a comment", "# four\n4nOFF\n3\n1 0\n0 0 0 1\n",
                    "[%s] is a 4-D OFF file (4nOFF); only 3-D vertices are read\n"},
        FailureCase{"nOFF of dimension 4", "nOFF\n4\n1 0\n0 0 0 0\n",
                    "[%s] is an OFF file of dimension 4 (nOFF); only 3-D vertices are read\n"},
        FailureCase{"nOFF without its dimension", "nOFF\nx\n",
                    "[%s] (nOFF) lacks its dimension: found \"x\"\n"},
        FailureCase{"binary OFF", "OFF BINARY\n\0\0\0\1"s,
                    "[%s] is a binary OFF file (OFF BINARY), which is not read\n"},
        FailureCase{"COFF without vertices", "COFF\n0 0\n",
                    "Vertex count 0 of [%s] is not positive\n"},
        FailureCase{
            "COFF vertex with too few values", "COFF\n1 0\n0 0 0 1 1\n",
            "\n  Reading 1 vertices... "
            "Vertex 0 of 1 in [%s] has 5 values on its line, but a COFF vertex has 6 or 7\n"},
        FailureCase{
            "COFF colour not a number", "COFF\n1 0\n0 0 0 1 x 1\n",
            "\n  Reading 1 vertices... Vertex 0 of 1 in [%s] cannot be read: found \"x\"\n"},
        FailureCase{"COFF vertices cut short", "COFF\n2 0\n0 0 0 1 1 1\n",
                    "\n  Reading 2 vertices... "
                    "Vertex 1 of 2 in [%s] cannot be read: found the end of the file\n"},
        FailureCase{"SM vertices cut short", "3\n0 0 0 1 0 0\n",
                    "\n  Reading 3 vertices... "
                    "Vertex 2 of 3 in [%s] cannot be read: found the end of the file\n"},
        FailureCase{"SM face cut short", "3\n" + xyz3 + "1\n0 1\n",
                    "\n  Reading 3 vertices... \n  Reading 1 faces... "
                    "Couldn't read vertex index 2 for face 0 in [%s]: found the end of the file\n"},
        FailureCase{"SM vertex count not a whole number", "3.5\n" + xyz3,
                    "SM file [%s] has a vertex count that is not a whole number: found \"3.5\"\n"},
        FailureCase{"SM face count not a whole number", "3\n" + xyz3 + "1.5\n0 1 2\n",
                    "\n  Reading 3 vertices... "
                    "SM file [%s] has a face count that is not a whole number: found \"1.5\"\n"},
        FailureCase{"SM with text after its faces",
                    "3\n0 0 0 1 0 0 0 1 0\n# faces\n1\n0 1 2\nignored\n",
                    "\n  Reading 3 vertices... \n  Reading 1 faces... "
                    "SM file [%s] goes on after its 1 faces: found \"ignored\"\n"},
        FailureCase{"SM with a face beyond its count", "3\n" + xyz3 + "1\n0 1 2\n2 1 0\n0 0\n",
                    "\n  Reading 3 vertices... \n  Reading 1 faces... "
                    "SM file [%s] goes on after its 1 faces: found \"2\"\n"},
        FailureCase{"OFF without its keyword, a face cut short",
                    "3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1\n",
                    "\n  Reading 3 vertices... \n  Reading 2 faces... "
                    "Couldn't read vertex index 2 for face 1 in [%s]: found the end of the file\n"},
        FailureCase{"ray #vertex without three numbers", "#vertex 1 2\n#vertex 3 4 5\n",
                    "#vertex 0 in [%s] lacks its three coordinates: found \"#vertex\"\n"},
        FailureCase{"ray #shape_triangle without four integers", "#shape_triangle 0 1 2\n",
                    "#shape_triangle 0 in [%s] lacks its material and three corners: found the "
                    "end of the file\n"},
        FailureCase{"3DS chunk shorter than its header", "MM\3\0\0\0"s,
                    "Chunk 0x4D4D at byte 0 in [%s] has length 3, less than 6\n"},
        FailureCase{"3DS chunk past its parent",
                    chunk(0x4D4D, Bytes().i16(0x3D3D, false).u32(100, false).str() + "0123456789"),
                    "Chunk 0x3D3D at byte 6 in [%s] has length 100, past the end of its parent "
                    "chunk\n"},
        FailureCase{"3DS chunk past the file",
                    Bytes().i16(0x4D4D, false).u32(1000, false).text("012345").str(),
                    "Chunk 0x4D4D at byte 0 in [%s] has length 1000, past the end of the file\n"},
        FailureCase{"3DS header cut short", "MM\x10\0"s,
                    "Chunk header at byte 0 in [%s] is cut short by the end of the file\n"},
        FailureCase{"3DS vertex list without its count", one_object(chunk(0x4110, "")),
                    "Vertex list at byte 26 in [%s] has no room for its count\n"},
        // 65 main chunks, each inside the one before: the 65th starts at 64 x 6.
        FailureCase{"3DS chunks nested too deep",
                    [] {
                      std::string nested;
                      // 65 is the smallest depth past the limit of 64. Each pass wraps what is
                      // there, so the innermost chunk has length 6 and the outermost 390; the
                      // lengths all fit, and depth alone is wrong.
                      for (int i = 0; i < 65; i++) nested = chunk(0x4D4D, nested);
                      return nested;
                    }(),
                    "Chunks in [%s] nest deeper than 64 levels at byte 384\n"},
        FailureCase{"3DS vertex list longer than its chunk",
                    one_object(chunk(0x4110, Bytes().i16(5, false).str() + std::string(36, '\0'))),
                    "Vertex list at byte 26 in [%s] needs 60 bytes, but its chunk holds 36\n"},
        FailureCase{"3DS face list without its count",
                    one_object(vertex_list(triangle) + chunk(0x4120, "")),
                    "\n  Reading 3 vertices... "
                    "Face list at byte 70 in [%s] has no room for its count\n"},
        FailureCase{"3DS face index beyond the vertices read",
                    one_object(vertex_list(triangle) + face_list({Face(0, 1, 3)})),
                    "\n  Reading 3 vertices... \n  Reading 1 faces... Face 0 of the list at byte "
                    "70 in [%s] has vertex index 3, but only 3 vertices have been read\n"},
        FailureCase{"VIVID vertex count cut short", "VIVID" + std::string(129, '\0'),
                    "Couldn't read vertex count of [%s]: the file ends after 134 bytes\n"},
        FailureCase{"VIVID negative vertex count",
                    vivid({}, 0, {}).substr(0, 132) + "\xff\xff\xff\xfe"s,
                    "VIVID file [%s] has the negative vertex count -2\n"},
        FailureCase{
            "VIVID vertex cut short", vivid(square, 0, {}).substr(0, 136 + 24 * 3),
            "\n  Reading 4 vertices... Couldn't read vertex 3 of 4 in [%s]: the file ends\n"},
        FailureCase{"VIVID face count cut short", vivid(square, 0, {}).substr(0, 136 + 24 * 4),
                    "\n  Reading 4 vertices... "
                    "Couldn't read face count of [%s]: the file ends after the vertices\n"},
        FailureCase{"VIVID face index beyond the vertices", vivid(square, 1, {{3, 0, 1, 4}}),
                    "\n  Reading 4 vertices... \n  Reading 1 faces... "
                    "Face 0 in [%s] has vertex index 4, but the file has 4 vertices\n"},
        FailureCase{"text STL vertex without three numbers",
                    "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0\nendloop\nendfacet\n",
                    "\n  Reading triangles of text STL... "
                    "A vertex of facet 0 in [%s] lacks its three coordinates\n"},
        FailureCase{"text STL without triangles", "solid s\nfacet normal 0 0 1\nendfacet\n",
                    "\n  Reading triangles of text STL... STL file [%s] holds no triangle\n"},
        FailureCase{"binary STL without triangles", std::string(84, '\0'),
                    "\n  Reading 0 triangles of binary STL... STL file [%s] holds no triangle\n"}),
    [](const testing::TestParamInfo<FailureCase> &i) { return param_name(i.param.what); });

}  // namespace
