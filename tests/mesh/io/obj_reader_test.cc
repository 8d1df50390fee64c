/*
 * Checks the OBJ reader on small files: a test writes text into a temporary directory, reads it
 * into an empty mesh and compares what comes out. Two tables carry most of the work, one of files
 * that must read, with their vertex count and faces, and one of files that must fail, with the
 * message expected. Corners in the files count from 1, those in the expected faces from 0. The
 * tests share only constant data, so their order does not matter.
 */
#include "mesh/io/obj_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/param_name.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

using testfiles::ReadOutcome;
using testfiles::TempDir;
using Faces = std::vector<Face>;

// `what` serves twice, as the source of the test's name and as the label of a failed check. Only
// the number of vertices is compared, not their coordinates.
struct ObjCase {
  const char *what;
  std::string content;
  size_t vertices;
  Faces faces;
};

class ObjRead : public testing::TestWithParam<ObjCase> {};

TEST_P(ObjRead, GivesTheExpectedMesh) {
  const ObjCase &c = GetParam();
  TempDir dir;
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(dir.write("m.obj", c.content), m);
  ASSERT_TRUE(r.ok) << c.what << "\n" << r.err;
  EXPECT_EQ(m.vertices.size(), c.vertices) << c.what;
  EXPECT_EQ(m.faces, c.faces) << c.what;
}

// Four vertices, so faces added after it may use corners 1 to 4. It is a std::string because two
// literals cannot be joined with +.
const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// ASCII text as UTF-16 with its byte-order mark.
std::string utf16(const std::string &text, bool big) {
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  // Braces make a string of exactly these two bytes; in parentheses '\0' would be a repeat count
  // of zero and c would be lost. 'v' (0x76) becomes 00 76 or 76 00.
  for (char c : text) out += big ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

// Two cases traced. With three vertices read, -3 is corner 0; after a fourth it is corner 1, so
// the same face line gives (0, 1, 2) and then (1, 2, 3). The long vertex line has 7 characters
// before its blanks, so its first 1023 hold 1016 blanks, and "9 9" falls in the next line, which
// adds no vertex.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjRead,
    testing::Values(
        ObjCase{"index/texture/normal words",
                square + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n",
                4,
                {Face(1, 2, 3), Face(1, 3, 0)}},
        ObjCase{"index//normal and index/texture words",
                square + "f 1//1 2//1 3//1\nf 1/1 3/1 4/1\n",
                4,
                {Face(0, 1, 2), Face(0, 2, 3)}},
        ObjCase{"negative indices count back",
                "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n",
                3,
                {Face(0, 1, 2)}},
        ObjCase{"negative indices are relative to the vertices so far",
                "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 1 1 0\nf -3 -2 -1\n",
                4,
                {Face(0, 1, 2), Face(1, 2, 3)}},
        ObjCase{
            "leading comment, groups and t lines",
            "# made by hand\n\ng all\nV 0 0 0\nv\t1 0 0\nv 0 1 0\nusemtl x\nt 1 2 3\nF\t3 2 1\n",
            3,
            {Face(0, 1, 2), Face(2, 1, 0)}},
        ObjCase{"a polygon stops at the first word without an integer",
                square + "f 1 2 3 x 4\n",
                4,
                {Face(0, 1, 2)}},
        ObjCase{"numbers in other forms",
                "v +1.5 -2e0 0x1p1\nv inf 0 0\nv .5 5. 0\nf 1 2 3\n",
                3,
                {Face(0, 1, 2)}},
        // The first 1023 characters of an over-long line are a line of their
        // own; the rest comes as further lines, here ignored.
        ObjCase{"long vertex line",
                "v 1 2 3" + std::string(1500, ' ') + "9 9\nv 4 5 6\nv 7 8 9\nf 1 2 3\n",
                3,
                {Face(0, 1, 2)}},
        ObjCase{"long comment line",
                "v 1 2 3\n# " + std::string(3000, 'c') + "\nv 4 5 6\nv 7 8 9\nf 1 2 3\n",
                3,
                {Face(0, 1, 2)}},
        // First lines that the table of first bytes does not take.
        ObjCase{"a material library first",
                "mtllib box.mtl\n" + square + "f 1 2 3\n",
                4,
                {Face(0, 1, 2)}},
        ObjCase{"an object name first", "o box\n" + square + "f 1 2 3\n", 4, {Face(0, 1, 2)}},
        ObjCase{"a normal first", "vn 0 0 1\n" + square + "f 1//1 2//1 3//1\n", 4, {Face(0, 1, 2)}},
        ObjCase{"a UTF-8 byte-order mark",
                "\xEF\xBB\xBFmtllib a.mtl\n" + square + "f 1 2 3\n",
                4,
                {Face(0, 1, 2)}},
        ObjCase{"a byte-order mark before a vertex",
                "\xEF\xBB\xBF" + square + "f 1 2 3\n",
                4,
                {Face(0, 1, 2)}},
        ObjCase{"blank lines and comments before a material library",
                "\n  \n# made by hand\nmtllib a.mtl\n" + square + "f 1 2 3\n",
                4,
                {Face(0, 1, 2)}},
        ObjCase{"UTF-16, big-endian",
                utf16("# box\n" + square + "f 1 2 3\n", true),
                4,
                {Face(0, 1, 2)}},
        ObjCase{"UTF-16, little-endian",
                utf16("mtllib a.mtl\r\n" + square + "f 1 2 3\n", false),
                4,
                {Face(0, 1, 2)}},
        ObjCase{"comments anywhere",
                "# head\nv 0 0 0 # first\n  # indented\nv 1 0 0\nv 0 1 0\n#\nf 1 2 3 # a face\n"
                "# tail",
                3,
                {Face(0, 1, 2)}}),
    [](const auto &i) { return param_name(i.param.what); });

// OBJ counts from 1: a 0, or a negative index before the vertices it would
// count back from, is out of range and never turns the file into one of
// another base.
class ObjFailure : public testing::TestWithParam<testfiles::FailureCase> {};

TEST_P(ObjFailure, SaysWhy) { testfiles::expect_read_failure(GetParam()); }

// A corner loses 1 to become 0-based, so 0 gives -1; a negative one is added to the number of
// vertices so far, so -1 before any vertex gives -1 too. That second message still counts 3
// vertices, all of which come after the face. Faces are numbered from 0, hence "Face 1" in the
// third case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjFailure,
    testing::Values(
        testfiles::FailureCase{"0-based corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n",
                               "Face 0 in [%s] has vertex index -1, but the file has 3 vertices\n"},
        testfiles::FailureCase{"negative corners before any vertex",
                               "f -1 -2 -3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n",
                               "Face 0 in [%s] has vertex index -1, but the file has 3 vertices\n"},
        testfiles::FailureCase{
            "a 0 among good corners", square + "f 1 2 3\nf 0 3 4\n",
            "Face 1 in [%s] has vertex index -1, but the file has 4 vertices\n"}),
    [](const auto &i) { return param_name(i.param.what); });

TEST(ObjLongLines, AFaceLineIsCutAfter1023Characters) {
  // "f" and 511 times " 1" fill the first part exactly: 511 corners, a fan
  // of 509 faces. The rest of the line ("1 1 ...") is another line, ignored.
  std::string f = "f";
  // 600 corners make 1201 characters, well past the cut; uncut they would give 598 faces.
  for (int i = 0; i < 600; i++) f += " 1";
  TempDir dir;
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(dir.write("l.obj", "v 0 0 0\n" + f + "\n"), m);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(m.vertices.size(), 1u);
  // Faces with repeated corners must be kept for this count to come out.
  EXPECT_EQ(m.faces.size(), 509u);
  EXPECT_EQ(m.faces.front(), Face(0, 0, 0));
}

}  // namespace
