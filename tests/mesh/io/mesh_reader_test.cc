/*
 * Drives read_mesh_file from the outside: small meshes and broken ones are built as strings,
 * written to a temporary directory or fed through standard input, and the outcome is compared with
 * the mesh and the text expected. Tables hold the failure messages, the line end variants and the
 * errors returned as values. Reads that replace standard input or might not end run in a child
 * process. The stream tests share one piece of process-wide state, the variable
 * ORVEX_MAX_INPUT_MB, which MaxInput holds for the length of a block. The hostile file test cuts
 * and alters one seed of each format and asks of every failure that it gives a reason.
 */
#include "mesh/io/mesh_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/messages.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

using testfiles::expect_read_failure;
using testfiles::FailureCase;
using testfiles::ReadOutcome;
using testfiles::TempDir;
using Faces = std::vector<Face>;

// The header is left open after the vertex properties, so a case can add further elements and must
// then supply "end_header" itself. The pieces below that are built from others must stay after
// them, because the globals of one source file are initialised in the order of their definition.
const std::string ascii_xyz =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\n";
// Closes the header, unlike the piece above, so the data has to follow directly. The count of 2 is
// fixed: a case with one good face and one broken one gets its failure at face 1, counted from 0.
const std::string tri_faces =
    "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
// Nine numbers on one line are three vertices; records of plain numbers need not have a line each.
const std::string three_vertices = "1 2 3 4 5 6 7 8 9\n";

// Two tests run over the same table, one fixing the whole output and the other the form of the
// message, so a new case is held to both.
class ReadFailure : public testing::TestWithParam<FailureCase> {};

// Every failure prints exactly its own message, then the closing line.
TEST_P(ReadFailure, PrintsExactlyItsMessage) { expect_read_failure(GetParam()); }

// ... and that message says why in a line that names the file.
TEST_P(ReadFailure, SaysWhyNamingTheFile) {
  // In the table "%s" stands for the path of the file, so the bracketed name is looked for before
  // it is filled in.
  EXPECT_NE(GetParam().message.find("[%s]"), std::string::npos) << GetParam().what;
}

// One vertex of three floats takes 12 bytes. The case with the 11 characters "12345678901" after
// the header is one byte short, and its message comes without a "Reading 1 vertices..." line,
// because the sizes are compared before the vertices are begun.
const std::string binary_xyz =
    "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
    "property float z\n";
// The grid is 1 by 1, to agree with the one cell of its element. The text must end in a one-digit
// count and a newline, because the case of a grid without a count cuts off exactly two characters
// and puts "x" in their place.
const std::string grid_header =
    "ply\nformat ascii 1.0\nobj_info num_cols 1\nobj_info num_rows 1\nelement vertex 1\n"
    "property float x\nproperty float y\nproperty float z\nelement range_grid 1\n";
// Header and vertices together, so a case adds just the strip data: nothing at all for a missing
// count, or "4 0 1 2" for a list that promises 4 entries and ends where entry 3 belongs.
const std::string strip_header = ascii_xyz +
                                 "element tristrips 1\nproperty list int int vertex_indices\n"
                                 "end_header\n" +
                                 three_vertices;
// A list property makes the vertex records vary in length. The data "1 2 3 9 1" is a position, a
// list count of 9 and a single entry, refused because 9 entries cannot fit in what is left.
const std::string listed_vertices =
    "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
    "property float z\nproperty list uchar int ids\nend_header\n";
// A record here is at least 12 bytes of position and 1 of list count, so two need 26, and 25 zero
// bytes are refused at once. With a count of 1 the first record takes 12 + 1 + 4 = 17 of 29 bytes;
// the 12 that remain hold the second position but not its count, so the failure comes at vertex 1.
const std::string listed_binary =
    "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
    "property float z\nproperty list uchar int ids\nend_header\n";

// A file of no type known here goes to assimp, whose reason ends the line.
const std::string no_assimp_reader =
    ", and assimp cannot read it: No suitable reader found for the file format of file \"%s\".\n";

// The file type, then PLY: each message with the smallest file that prints it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailure,
    testing::Values(
        FailureCase{"empty input", "", "Can't read header of [%s]: the file is empty\n"},
        FailureCase{"unknown first byte", "xyz\n",
                    "Unknown file type of [%s]: it begins with \"xyz\\x0A\", the start of none of "
                    "PLY, OBJ, OFF, SM, ray, 3DS, VIVID and STL" +
                        no_assimp_reader},
        FailureCase{"only white space", " \n",
                    "Unknown file type of [%s]: it begins with \" \\x0A\", the start of none of "
                    "PLY, OBJ, OFF, SM, ray, 3DS, VIVID and STL" +
                        no_assimp_reader},
        FailureCase{"p alone", "p",
                    "Can't read header of [%s]: the file ends after its first byte\n"},
        FailureCase{"wrong PLY magic", "pyl\n",
                    "Unknown file type of [%s]: it begins with \"pyl\\x0A\", not the \"ply\" of a "
                    "PLY file" +
                        no_assimp_reader},
        FailureCase{"wrong case in PLY magic", "pLY\n",
                    "Unknown file type of [%s]: it begins with \"pLY\\x0A\", not the \"ply\" of a "
                    "PLY file, and assimp cannot read it: Invalid .ply file: Missing format sp"
                    "ecification\n"},
        FailureCase{"M alone", "M",
                    "Unknown file type of [%s]: it begins with \"M\", not the \"MM\" of a 3DS "
                    "file" +
                        no_assimp_reader},
        FailureCase{"wrong 3DS magic", "MX",
                    "Unknown file type of [%s]: it begins with \"MX\", not the \"MM\" of a 3DS "
                    "file" +
                        no_assimp_reader},
        FailureCase{"V alone", "V",
                    "Can't read header of [%s]: the file ends after its first byte\n"},
        FailureCase{"wrong VIVID magic", "VIVA\n",
                    "Unknown file type of [%s]: it begins with \"VIVA\\x0A\", not the \"VIVID\" of "
                    "a VIVID file" +
                        no_assimp_reader},
        FailureCase{"O alone", "O",
                    "Can't read header of [%s]: the file ends after its first byte\n"},
        FailureCase{"wrong OFF magic", "OFX\n",
                    "Unknown file type of [%s]: it begins with \"OFX\\x0A\", not the \"OFF\" of an "
                    "OFF file" +
                        no_assimp_reader},
        // The ray reader takes it (a word after blank lines) and finds no
        // vertex; neither does the OBJ reader.
        FailureCase{"ray word after blank lines", "#\n\n  Material 1\n",
                    "No vertices or faces in [%s]\n"},
        FailureCase{"neither vertices nor faces", "# just a comment\ng group\n",
                    "No vertices or faces in [%s]\n"},
        FailureCase{"OBJ vertex without three numbers", "v 1 2\n",
                    "Vertex 1 in [%s] lacks its three coordinates: found the end of the file\n"},
        FailureCase{"OBJ index beyond the vertices",
                    "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\nf 1 2 5\n",
                    "Face 1 in [%s] has vertex index 4, but the file has 3 vertices\n"},
        FailureCase{"PLY format", "ply\nformat binary 2.0\n",
                    "Unknown ply format or version in [%s]: \"format binary 2.0\"\n"},
        FailureCase{"header cut short", "ply\nformat ascii 1.0\n",
                    "Header of [%s] ends before its \"end_header\" line\n"},
        FailureCase{"no vertex element", "ply\nformat ascii 1.0\nend_header\n",
                    "Expected \"element vertex\" in [%s], found \"end_header\"\n"},
        FailureCase{"vertex element in capitals",
                    "ply\nformat ascii 1.0\nELEMENT VERTEX 3\nend_header\n",
                    "Expected \"element vertex\" in [%s], found \"ELEMENT VERTEX 3\"\n"},
        FailureCase{"negative count of a skipped element",
                    "ply\nformat ascii 1.0\nelement junk -1\n",
                    "An element of [%s] has the negative count -1\n"},
        FailureCase{"unsupported property",
                    "ply\nformat ascii 1.0\nelement vertex 1\nproperty string s\n",
                    "Unsupported vertex property in [%s]: property string s\n"},
        FailureCase{"vertex list with a float count",
                    "ply\nformat ascii 1.0\nelement vertex 1\nproperty list float int ids\n",
                    "Unsupported vertex property in [%s]: property list float int ids\n"},
        FailureCase{
            "unrecognised face list",
            ascii_xyz + "element face 1\nproperty list uchar float vertex_indices\nend_header\n",
            "Unsupported vertex property in [%s]: property list uchar float vertex_indices\n"},
        FailureCase{"face element without a count", ascii_xyz + "element face x\n",
                    "Element line \"element face x\" in [%s] has no count\n"},
        FailureCase{"strips without their list",
                    ascii_xyz + "element tristrips 1\nproperty int a\n",
                    "Triangle strips of [%s] need the property \"property list int int "
                    "vertex_indices\", not \"property int a\"\n"},
        FailureCase{"grid element without a count",
                    grid_header.substr(0, grid_header.size() - 2) + "x\n",
                    "Element line \"element range_grid x\" in [%s] has no count\n"},
        FailureCase{
            "grid size",
            "ply\nformat ascii 1.0\nobj_info num_cols 2\nelement vertex 1\nproperty float x\n"
            "property float y\nproperty float z\nelement range_grid 4\n",
            "Range grid size does not equal num_rows*num_cols in [%s]: 4 cells, -1 rows, 2 "
            "columns\n"},
        FailureCase{"grid without its list", grid_header + "property list int int vertex_indices\n",
                    "Range grids of [%s] need the property \"property list uchar int "
                    "vertex_indices\", not \"property list int int vertex_indices\"\n"},
        FailureCase{"grid cell cut short",
                    grid_header + "property list uchar int vertex_indices\nend_header\n1 2 3\n1\n",
                    "\n  Reading 1 vertices... \n  Reading range grid... Range grid cell 0 of 1 "
                    "in [%s] cannot be read: found the end of the file\n"},
        FailureCase{"skipped text element cut short",
                    "ply\nformat ascii 1.0\nelement junk 2\nproperty int a\nelement vertex 1\n"
                    "property float x\nproperty float y\nproperty float z\nend_header\n7\n",
                    "Skipped elements of [%s] end after 1 of their 2 values\n"},
        FailureCase{"no vertices", "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n",
                    "Vertex count 0 of [%s] is not positive\n"},
        FailureCase{"no position",
                    "ply\nformat ascii 1.0\nelement vertex 1\nproperty float a\nproperty float b\n"
                    "property float c\nend_header\n1 2 3\n",
                    "Vertices of [%s] have no x, y and z\n"},
        FailureCase{"vertex data cut short", ascii_xyz + "end_header\n1 2 3 4 5 6 7 8",
                    "\n  Reading 3 vertices... "
                    "Vertex 2 of 3 in [%s] cannot be read: found the end of the file\n"},
        FailureCase{"vertex field not a number", ascii_xyz + "end_header\n1 2 3 4 five 6 7 8 9\n",
                    "\n  Reading 3 vertices... "
                    "Vertex 1 of 3 in [%s] cannot be read: found \"five\"\n"},
        FailureCase{"binary vertex data cut short", binary_xyz + "end_header\n12345678901",
                    "Vertex data of [%s] needs 12 bytes (1 vertices), but only 11 remain\n"},
        FailureCase{"text vertex list without a count", listed_vertices + "1 2 3 x\n",
                    "Vertex 0 in [%s] has \"x\" where the count of a list belongs\n"},
        FailureCase{"text vertex list longer than the file", listed_vertices + "1 2 3 9 1\n",
                    "Vertex 0 in [%s] has a list of 9 entries, more than the rest of the file "
                    "holds\n"},
        FailureCase{"text vertex list cut short", listed_vertices + "1 2 3 2 1 1\n4 5 6 2 1      ",
                    "Vertex 1 of 2 in [%s] is cut short by the end of the file\n"},
        FailureCase{"binary vertex lists cut short",
                    listed_binary + std::string(12, '\0') + '\1' + std::string(16, '\0'),
                    "Vertex 1 of 2 in [%s] is cut short by the end of the file\n"},
        FailureCase{"binary vertex list longer than the file",
                    listed_binary + std::string(12, '\0') + '\x07' + std::string(16, '\0'),
                    "Vertex 0 in [%s] has a list of 7 entries, more than the rest of the file "
                    "holds\n"},
        FailureCase{"binary vertex records with lists beyond the file",
                    listed_binary + std::string(25, '\0'),
                    "Vertex data of [%s] needs at least 26 bytes (2 vertices), but only 25 "
                    "remain\n"},
        FailureCase{"negative face count",
                    ascii_xyz +
                        "element face -1\nproperty list uchar int "
                        "vertex_indices\nend_header\n" +
                        three_vertices,
                    "\n  Reading 3 vertices... Face count -1 of [%s] is negative\n"},
        FailureCase{"faces without an index list",
                    ascii_xyz + "element face 1\nproperty int a\nend_header\n" + three_vertices,
                    "\n  Reading 3 vertices... Faces of [%s] have no vertex index list\n"},
        FailureCase{"face count unreadable",
                    ascii_xyz + tri_faces + three_vertices + "3 0 1 2\nx\n",
                    "\n  Reading 3 vertices... \n  Reading 2 faces... "
                    "Couldn't read vertex count for face 1 in [%s]: found \"x\"\n"},
        FailureCase{"face index missing", ascii_xyz + tri_faces + three_vertices + "3 0 1 2\n3 0 1",
                    "\n  Reading 3 vertices... \n  Reading 2 faces... "
                    "Couldn't read vertex index 2 for face 1 in [%s]: found the end of the file\n"},
        FailureCase{"face field cut short",
                    ascii_xyz +
                        "element face 1\nproperty int a\nproperty list uchar int "
                        "vertex_indices\nend_header\n" +
                        three_vertices,
                    "\n  Reading 3 vertices... \n  Reading 1 faces... "
                    "Face 0 of 1 in [%s] is cut short by the end of the file\n"},
        FailureCase{"impossible text face count",
                    ascii_xyz + tri_faces + three_vertices + "300 0 1 2\n",
                    "\n  Reading 3 vertices... \n  Reading 2 faces... "
                    "Face 0 in [%s] has an impossible vertex count 300\n"},
        FailureCase{"binary face cut short",
                    binary_xyz +
                        "element face 2\nproperty int a\nproperty list uchar int "
                        "vertex_indices\nend_header\n" +
                        std::string(12, '\0') + std::string("\0\0\0\0\3", 5) +
                        std::string(12, '\0') + "\1\1",
                    "\n  Reading 1 vertices... \n  Reading 2 faces... "
                    "Face 1 of 2 in [%s] is cut short by the end of the file\n"},
        FailureCase{"binary face longer than the file",
                    binary_xyz +
                        "element face 1\nproperty list uchar int vertex_indices\n"
                        "end_header\n" +
                        std::string(12, '\0') + "\x09" + std::string(12, '\0'),
                    "\n  Reading 1 vertices... \n  Reading 1 faces... "
                    "Face 0 in [%s] has vertex count 9, more than the rest of the file holds\n"},
        FailureCase{"binary faces beyond the file",
                    binary_xyz +
                        "element face 20\nproperty list uchar int vertex_indices\n"
                        "end_header\n" +
                        std::string(12, '\0') + "\x03" + std::string(12, '\0'),
                    "\n  Reading 1 vertices... "
                    "Face data of [%s] needs at least 20 bytes (20 faces), but only 13 remain\n"},
        FailureCase{"strip count missing", strip_header,
                    "\n  Reading 3 vertices... "
                    "Triangle strips of [%s] lack their entry count: found the end of the file\n"},
        FailureCase{"strip entries cut short", strip_header + "4 0 1 2",
                    "\n  Reading 3 vertices... \n  Reading triangle strips... "
                    "Triangle strip entry 3 of 4 in [%s] cannot be read: found the end of the "
                    "file\n"},
        FailureCase{"header cut short after a face element", ascii_xyz + "element face 1\n",
                    "Header of [%s] ends before its \"end_header\" line\n"},
        FailureCase{"face index beyond the vertices",
                    ascii_xyz + tri_faces + three_vertices + "3 0 1 2\n3 0 1 3\n",
                    "\n  Reading 3 vertices... \n  Reading 2 faces... "
                    "Face 1 in [%s] has vertex index 3, but the file has 3 vertices\n"},
        FailureCase{"negative face index",
                    ascii_xyz + tri_faces + three_vertices + "3 0 -1 2\n3 0 1 2\n",
                    "\n  Reading 3 vertices... \n  Reading 2 faces... "
                    "Face 0 in [%s] has vertex index -1, but the file has 3 vertices\n"},
        // From -1 to the vertex count - 2 is no file counting from another
        // base: nothing is shifted, and the -1 is out of range.
        FailureCase{"indices from -1",
                    ascii_xyz + tri_faces + three_vertices + "3 -1 0 1\n3 1 0 -1\n",
                    "\n  Reading 3 vertices... \n  Reading 2 faces... "
                    "Face 0 in [%s] has vertex index -1, but the file has 3 vertices\n"}),
    [](const auto &i) { return param_name(i.param.what); });

// Every text format reads the same with newlines, CR-LF pairs or lone CRs
// (old Mac files) for line ends.
struct LineEndCase {
  const char *what;
  std::string text;  // with newlines
  // What the text with newlines must give, checked before that read serves as the reference for
  // the other two. The colours counted are those of vertices: the OFF case with a coloured face
  // expects 0.
  size_t vertices, faces, colors;
};

class TextLineEnds : public testing::TestWithParam<LineEndCase> {};

TEST_P(TextLineEnds, ReadTheSame) {
  const LineEndCase &c = GetParam();
  TempDir dir;
  Polyx lf;
  ReadOutcome r = testfiles::read_capturing(dir.write("lf", c.text), lf);
  ASSERT_TRUE(r.ok) << r.err;
  ASSERT_EQ(lf.vertices.size(), c.vertices);
  ASSERT_EQ(lf.faces.size(), c.faces);
  ASSERT_EQ(lf.colors.size(), c.colors);
  for (const char *end : {"\r\n", "\r"}) {
    // end[1] is the LF of the pair, or the null that ends the string of a lone CR.
    SCOPED_TRACE(end[1] ? "CR-LF" : "CR");
    std::string text;
    for (char ch : c.text) text += ch == '\n' ? std::string(end) : std::string(1, ch);
    Polyx m;
    r = testfiles::read_capturing(dir.write("other", text), m);
    ASSERT_TRUE(r.ok) << r.err;
    // Exact equality is right even for floats: the digits are the same in all three files, and
    // only what separates them differs.
    EXPECT_EQ(m.vertices, lf.vertices);
    EXPECT_EQ(m.faces, lf.faces);
    ASSERT_EQ(m.colors.size(), lf.colors.size());
    for (size_t i = 0; i < m.colors.size(); i++)
      for (int k = 0; k < 3; k++) EXPECT_EQ(m.colors[i][k], lf.colors[i][k]) << i;
  }
}

// The OBJ and OFF texts hold comments in their midst, because a reader that misses a lone CR would
// skip the rest of the file along with the comment. In the PLY with vertex lists, the first and
// third vertices carry no list, so the end of the line is what tells a missing count from the x of
// the next vertex.
INSTANTIATE_TEST_SUITE_P(
    Formats, TextLineEnds,
    testing::Values(LineEndCase{"OBJ",
                                "# a square\nv 0 0 0\nv 1 0 0\nv 0 1 0\n# more\nv 1 1 0\n"
                                "f 1 2 3\nf 2 4 3\n",
                                4, 2, 0},
                    LineEndCase{"OFF",
                                "OFF\n# a square\n4 2 0\n0 0 0\n1 0 0 # one\n0 1 0\n1 1 0\n"
                                "3 0 1 2 # a face\n3 1 3 2 255 0 0\n",
                                4, 2, 0},
                    LineEndCase{"COFF",
                                "COFF\n3 1 0\n0 0 0 255 0 0 255\n# c\n1 0 0 0 255 0 255\n"
                                "0 1 0 0 0 255\n3 0 1 2\n",
                                3, 1, 3},
                    LineEndCase{"PLY",
                                "ply\nformat ascii 1.0\ncomment made by hand\nelement vertex 3\n"
                                "property float x\nproperty float y\nproperty float z\n"
                                "element face 1\nproperty list uchar int vertex_indices\n"
                                "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                                3, 1, 0},
                    LineEndCase{"PLY with a vertex list left out on some lines",
                                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                "property float y\nproperty float z\nproperty list uchar int ids\n"
                                "end_header\n0 0 0\n1 0 0 2 7 8\n0 1 0\n",
                                3, 0, 0},
                    LineEndCase{"SM", "3\n0 0 0\n1 0 0\n0 1 0\n1\n0 1 2\n0 0\n", 3, 1, 0},
                    LineEndCase{
                        "ray",
                        "#vertex_num 3\n#vertex 0 0 0  0 0 1  0 0\n#vertex 1 0 0  0 0 1  0 0\n"
                        "#vertex 0 1 0  0 0 1  0 0\n#shape_triangle 0  0 1 2\n",
                        3, 1, 0}),
    [](const testing::TestParamInfo<LineEndCase> &info) {
      // googletest takes letters, digits and underscores in the name of a parameter, and the names
      // must differ. The cast keeps a negative char from isalnum, for which the result would be
      // undefined.
      std::string s = info.param.what;
      for (char &ch : s)
        if (!isalnum((unsigned char)ch)) ch = '_';
      return s;
    });

// Without a name there is nothing to put in a message, so neither a reason nor the closing line is
// printed, and the caller learns of the failure from the return value alone.
TEST(ReadMeshFile, NullOrEmptyNameFailsSilently) {
  Polyx m;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_mesh_file(nullptr, &m));
  EXPECT_FALSE(read_mesh_file("", &m));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ReadMeshFile, MissingFileReportsTheSystemError) {
  TempDir dir;
  // The directory is new, so the name cannot exist in it. No "Reading" line is expected, since
  // that is printed once the file is open.
  std::string path = dir.path() + "/absent.ply";
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(path, m);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "Can't open [" + path + "]: No such file or directory\n\nError reading file [" +
                       path + "]\n");
}

TEST(ReadMeshFile, UnreadableInputReportsTheSystemError) {
  TempDir dir;  // a directory opens, but cannot be read
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(dir.path(), m);
  EXPECT_FALSE(r.ok);
  // Opening a directory succeeds and reading it fails with EISDIR, so the "Reading" line stands in
  // front of the reason here, unlike for a missing file.
  EXPECT_EQ(r.err, "Reading " + dir.path() + "... Can't read [" + dir.path() +
                       "]: Is a directory\n\nError reading file [" + dir.path() + "]\n");
}

TEST(ReadMeshFile, SuccessPrintsReadingAndDone) {
  TempDir dir;
  std::string path =
      dir.write("ok.ply", ascii_xyz + tri_faces + three_vertices + "3 0 1 2\n3 2 1 0\n");
  Polyx m;
  ReadOutcome r = testfiles::read_capturing(path, m);
  ASSERT_TRUE(r.ok);
  // The progress is part of the expected text: each stage begins on a new line and leaves its end
  // open for what comes next, which is "Done." after the last.
  EXPECT_EQ(r.err,
            "Reading " + path + "... \n  Reading 3 vertices... \n  Reading 2 faces... Done.\n");
  EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2), Face(2, 1, 0)}));
}

// Indices from 1 to the vertex count are shifted; from 1 to fewer are not.
TEST(ReadMeshFile, OneBasedIndicesAreShiftedOnlyWhenTheyCoverAllVertices) {
  // tri_faces closes the header and the four vertices follow it, so each block below has to add
  // exactly two faces.
  const std::string four =
      "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
      "property float y\nproperty float z\n" +
      tri_faces + "0 0 0 1 0 0 0 1 0 1 1 0\n";
  TempDir dir;
  {
    Polyx m;
    // The indices run from 1 to 4, and 4 would be out of range if counted from 0. One is taken off
    // each: 1 2 3 becomes 0 1 2, and 2 4 3 becomes 1 3 2.
    ReadOutcome r = testfiles::read_capturing(dir.write("a.ply", four + "3 1 2 3\n3 2 4 3\n"), m);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(m.faces, (Faces{Face(0, 1, 2), Face(1, 3, 2)}));
    EXPECT_NE(
        r.err.find("Done.\nFound indices ranging from 1 through 4\nRemapping to 0 through 3\n"),
        std::string::npos)
        << r.err;
  }
  {
    Polyx m;
    // The highest index is 3, valid for four vertices counted from 0. The file may simply leave
    // vertex 0 unused, so its faces stay as written.
    ReadOutcome r = testfiles::read_capturing(dir.write("b.ply", four + "3 1 2 3\n3 2 1 3\n"), m);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(m.faces, (Faces{Face(1, 2, 3), Face(2, 1, 3)}));
    EXPECT_EQ(r.err.find("Remapping"), std::string::npos);
  }
}

TEST(ReadMeshFile, StandardInputIsReadWholeAndNamed) {
  // A PLY over 64 KB, so the pipe is read in several chunks.
  std::string body;
  // The triangles are i, i+1, i+2 for i from 0 to 5997, which makes n - 2 = 5998 faces and a
  // highest index of 5999, the last vertex.
  const int n = 6000;
  for (int i = 0; i < n; i++) body += std::to_string(i) + " 0.5 1.25\n";
  for (int i = 0; i + 2 < n; i++)
    body +=
        "3 " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
  std::string ply = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(n) +
                    "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                    std::to_string(n - 2) +
                    "\nproperty list uchar int vertex_indices\nend_header\n" + body;
  // Guards the premise of the test: a shorter text could arrive in one chunk and leave the joining
  // of chunks untried.
  ASSERT_GT(ply.size(), 65536u);
  testfiles::ChildRead r = testfiles::read_stdin_in_child(ply);
  EXPECT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.vertices, n);
  EXPECT_EQ(r.faces, n - 2);
  // rfind with a start of 0 can match just at the beginning, so this tests for a prefix without
  // searching the rest.
  EXPECT_EQ(r.err.rfind("Reading standard input... ", 0), 0u) << r.err;
}

TEST(ReadMeshFile, StandardInputPushesBackTheDetectionBytes) {
  // OBJ after a leading comment word, and a ray keyword that must be
  // re-read from its '#'.
  testfiles::ChildRead obj =
      testfiles::read_stdin_in_child("# hand made\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_TRUE(obj.ok) << obj.err;
  EXPECT_EQ(obj.vertices, 3);
  EXPECT_EQ(obj.faces, 1);
  // Here the text starts with a vertex at once, so a byte lost to the detection of the type would
  // cost the first vertex and the count of 3.
  testfiles::ChildRead obj2 =
      testfiles::read_stdin_in_child("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_TRUE(obj2.ok) << obj2.err;
  EXPECT_EQ(obj2.vertices, 3);
  // The triangle comes before the vertices it names, so its indices cannot be judged until the
  // vertices after it have been read.
  testfiles::ChildRead ray = testfiles::read_stdin_in_child(
      "#shape_triangle 0 0 1 2\n#vertex 0 0 0\n#vertex 1 0 0\n#vertex 0 1 0\n");
  EXPECT_TRUE(ray.ok) << ray.err;
  EXPECT_EQ(ray.vertices, 3);
  EXPECT_EQ(ray.faces, 1);
  // No bytes at all still gives both lines of a failure, with the description "standard input"
  // where a file would have its path.
  testfiles::ChildRead empty = testfiles::read_stdin_in_child("");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.err,
            "Reading standard input... Can't read header of [standard input]: the file is "
            "empty\n\nError reading file [standard input]\n");
}

// ---- Streams: standard input, pipes and devices ---------------------------------

// Sets ORVEX_MAX_INPUT_MB for its lifetime (unset: nullptr).
class MaxInput {
 public:
  // The variable belongs to the whole process and a forked child inherits it, so the object must
  // be alive while the read runs, whether here or in a child.
  explicit MaxInput(const char *mb) {
    if (mb)
      setenv("ORVEX_MAX_INPUT_MB", mb, 1);
    else
      unsetenv("ORVEX_MAX_INPUT_MB");
  }
  // Unsets the variable and does not bring back an earlier value. Two objects must therefore not
  // overlap, or the end of the inner one would drop the setting of the outer one.
  ~MaxInput() { unsetenv("ORVEX_MAX_INPUT_MB"); }
};

// Reads `name` in a child process, standard input coming from `input`
// (a path; empty for none), and returns what it printed. The child is
// killed after 30 seconds, so that a read that would run on until memory
// is gone fails the test instead of stalling it.
testfiles::ReadOutcome read_in_child(const std::string &name, const std::string &input) {
  testfiles::ReadOutcome r;
  TempDir dir;
  const std::string err_path = dir.path() + "/stderr.txt";
  // Empties the stdio buffers before the fork; text still waiting in them would be copied into the
  // child and could be written twice.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Nothing here handles SIGALRM, so it ends the child, and waitpid then reports a signal in
    // place of an exit status.
    alarm(30);
    if (!input.empty()) {
      const int fd = open(input.c_str(), O_RDONLY);
      // Status 3 marks a setup that failed, apart from the 0 and 1 that tell how the read went, so
      // it cannot pass for a refused mesh.
      if (fd < 0 || dup2(fd, 0) < 0) _exit(3);
    }
    // The messages go to a file and not to a pipe: the parent reads nothing until the child has
    // ended, and a child blocked on a full pipe would never end.
    if (!freopen(err_path.c_str(), "w", stderr)) _exit(3);
    Polyx mesh;
    const bool ok = read_mesh_file(name.c_str(), &mesh);
    fflush(stderr);
    // _exit leaves without running exit handlers or static destructors, which belong to the
    // parent's test run. It does not flush stdio either, hence the fflush before it.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // A signal, such as that of the alarm, or a status above 1 fails the test here. A plain refusal
  // passes and is left for the caller to judge from r.ok.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << name << ": status " << status;
  std::ifstream err(err_path);
  std::stringstream ss;
  ss << err.rdbuf();
  r.err = ss.str();
  return r;
}

// Bytes that no format begins with end the read of a stream at once, with
// the message of an unknown file; reading on would only fill the memory.
TEST(ReadStream, EndlessZerosStopAtTheirFirstBytes) {
  // The variable is unset so that a small limit from the environment cannot end the read before
  // the bytes themselves do.
  const MaxInput unlimited(nullptr);
  // The message ends at the list of formats: a stream does not get the reason from assimp that a
  // regular file of unknown type gets in the table of failures. The eight zero bytes are quoted as
  // escapes, not written raw.
  const std::string why =
      "Unknown file type of [%s]: it begins with "
      "\"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\", the start of none of PLY, OBJ, OFF, SM, "
      "ray, 3DS, VIVID and STL\n";
  // Each pair is the name given to the reader and the name it prints, since "-" appears as
  // standard input. The device is thus read once through a redirected descriptor and once opened
  // by its path.
  for (const auto &c : {std::make_pair(std::string("-"), std::string("standard input")),
                        std::make_pair(std::string("/dev/zero"), std::string("/dev/zero"))}) {
    SCOPED_TRACE(c.first);
    std::string message = why;
    message.replace(message.find("%s"), 2, c.second);
    const testfiles::ReadOutcome r = read_in_child(c.first, c.first == "-" ? "/dev/zero" : "");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "Reading " + c.second + "... " + message + "\nError reading file [" +
                         c.second + "]\n");
  }
}

// Random bytes: stopped by their first bytes, or by the limit.
TEST(ReadStream, RandomBytesEndWithAReason) {
  // The bytes differ from run to run and may happen to begin as some format does. The limit of 1
  // MB bounds such a read, and the test accepts either ending: it asks for a reason, not for a
  // certain one.
  const MaxInput one("1");
  const testfiles::ReadOutcome r = read_in_child("/dev/urandom", "");
  EXPECT_FALSE(r.ok);
  const size_t closing = r.err.find("\nError reading file [/dev/urandom]\n");
  ASSERT_NE(closing, std::string::npos) << r.err;
  // "Reading /dev/urandom... " has no brackets: the first name in them is
  // in the reason line.
  EXPECT_LT(r.err.find("[/dev/urandom]"), closing) << r.err;
}

// A stream that may be a mesh is read up to the limit, and no further.
TEST(ReadStream, TheLimitHoldsForStreamsOnly) {
  // A line is 8 bytes, so 1 MB, 1048576 bytes, is exactly 131072 lines, and the cut at 1 << 20
  // below breaks none of them. The whole text comes to 131085 lines, 1048680 bytes, just over the
  // limit.
  std::string vertices;
  while (vertices.size() < (1u << 20) + 100) vertices += "v 1 2 3\n";
  {
    // The braces end the life of this object, and its setting with it, before the next block makes
    // another.
    const MaxInput one("1");
    testfiles::ChildRead over = testfiles::read_stdin_in_child(vertices);
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.err,
              "Reading standard input... [standard input] is not a regular file and holds more "
              "than 1 MB, the most read from a stream (standard input, a pipe or a device); "
              "ORVEX_MAX_INPUT_MB raises it\n\nError reading file [standard input]\n");
    // Exactly 1 MB is still within the limit; it takes one byte more to make a stream too long.
    testfiles::ChildRead under = testfiles::read_stdin_in_child(vertices.substr(0, 1 << 20));
    EXPECT_TRUE(under.ok) << under.err;
    // A regular file has a size, which every count is checked against.
    TempDir dir;
    Polyx m;
    // The bytes that were refused as a stream, read from a file while the limit of 1 MB is still
    // set.
    ReadOutcome file = testfiles::read_capturing(dir.write("big.obj", vertices), m);
    EXPECT_TRUE(file.ok) << file.err;
  }
  {
    // A value that is no whole number is reported ahead of the "Reading" line and then ignored.
    // The default of 1024 MB leaves ample room for this text, so the stream that was refused above
    // now reads.
    const MaxInput bad("lots");
    testfiles::ChildRead r = testfiles::read_stdin_in_child(vertices);
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.err.rfind("ORVEX_MAX_INPUT_MB=lots is not a whole number of megabytes; the "
                          "default of 1024 holds\n",
                          0),
              0u)
        << r.err;
  }
}

// ---- Every failure says why ------------------------------------------------------

// One small file of each format and form the readers take.
std::vector<std::pair<std::string, std::string>> seed_files() {
  using testfiles::Bytes;
  // Shared pieces of the PLY headers below. The face element promises 2 faces, so a seed that uses
  // it has to store two.
  const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
  const std::string faces = "element face 2\nproperty list uchar int vertex_indices\n";
  // The seeds must read without error as they stand, for the hostile file test checks that before
  // it changes them. Less common forms are among them: a strip ended by -1, grid cells of a count
  // and an index, an empty vertex list. The OBJ face -3 -1 -2 counts back from the last of 4
  // vertices, which gives the second, the fourth and the third.
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"PLY text", "ply\nformat ascii 1.0\ncomment c\nelement vertex 4\n" + xyz + faces +
                       "end_header\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n4 0 1 3 2\n"},
      {"PLY strips", "ply\nformat ascii 1.0\nelement vertex 4\n" + xyz +
                         "element tristrips 1\nproperty list int int vertex_indices\nend_header\n"
                         "0 0 0\n1 0 0\n0 1 0\n1 1 0\n5 0 1 2 3 -1\n"},
      {"PLY grid",
       "ply\nformat ascii 1.0\nobj_info num_cols 2\nobj_info num_rows 2\n"
       "element vertex 4\n" +
           xyz +
           "element range_grid 4\nproperty list uchar int vertex_indices\n"
           "end_header\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n1 0\n1 1\n1 2\n1 3\n"},
      {"PLY vertex lists", "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz +
                               "property list uchar int ids\n" + faces +
                               "end_header\n0 0 0 1 5\n1 0 0 0\n0 1 0 2 1 2\n3 0 1 2\n3 2 1 0\n"},
      {"OBJ", "# c\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\nf -3 -1 -2\n"},
      {"OFF", "OFF\n# c\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n4 0 1 3 2 255 0 0\n"},
      {"COFF", "COFF\n3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 0 1 2\n"},
      {"SM", "4\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n2\n0 1 2\n1 3 2\n0 0\n"},
      {"ray",
       "#vertex_num 3\n#vertex 0 0 0  0 0 1  0 0\n#vertex 1 0 0  0 0 1  0 0\n"
       "#vertex 0 1 0  0 0 1  0 0\n#shape_triangle 0  0 1 2\n"},
      {"STL text",
       "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
       "vertex 0 1 0\nendloop\nendfacet\nendsolid\n"},
  };
  // The same mesh in both byte orders. The flag is passed for floats and 32-bit integers; single
  // bytes have no order.
  for (bool big : {false, true}) {
    Bytes b;
    b.text(std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
           " 1.0\nelement vertex 4\n" + xyz +
           "property uchar red\nproperty uchar green\n"
           "property uchar blue\n" +
           faces + "end_header\n");
    const float v[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // A vertex is three floats and three colour bytes, 15 bytes in the order of the header's
    // properties and without padding.
    for (const auto &p : v) b.f32(p[0], big).f32(p[1], big).f32(p[2], big).u8(1).u8(2).u8(3);
    b.u8(3).i32(0, big).i32(1, big).i32(2, big);
    // The square as one face of 4 corners, taken around its edge as 0 1 3 2. With the triangle
    // before it the face records differ in length, 13 and 17 bytes, so a reader cannot find the
    // second without the count of the first.
    b.u8(4).i32(0, big).i32(1, big).i32(3, big).i32(2, big);
    seeds.push_back({big ? "PLY big-endian" : "PLY little-endian", b.str()});
  }
  Bytes vivid;
  // The magic and 127 spaces make 132 bytes of header. What follows is big-endian: the count of 3
  // vertices, nine doubles for their positions, then one face of 3 corners with the indices 0 1 2.
  vivid.text("VIVID" + std::string(127, ' ')).i32(3, true);
  for (double c : {0., 0., 0., 1., 0., 0., 0., 1., 0.}) vivid.f64(c, true);
  vivid.i32(1, true).i32(3, true).i32(0, true).i32(1, true).i32(2, true);
  seeds.push_back({"VIVID", vivid.str()});
  Bytes stl;
  // Binary STL is 80 bytes of free header, a little-endian count and 50 bytes for each triangle:
  // 12 of normal, 36 of corners and 2 of attributes. Two triangles make 84 + 100 = 184 bytes. The
  // header must not begin with "solid", which is how a text STL begins.
  stl.text(std::string(80, 'x')).u32(2, false);
  // The triangles share the edge from (1,0,0) to (0,1,0), and its corners are stored again for
  // each, as the format has no indices.
  const float tris[2][9] = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1, 0}};
  for (const auto &t : tris) {
    stl.f32(0, false).f32(0, false).f32(1, false);
    for (float c : t) stl.f32(c, false);
    stl.u8(0).u8(0);
  }
  seeds.push_back({"STL binary", stl.str()});
  Bytes tds;  // 3DS: main, editor, object "a", mesh, vertices, faces
  const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // A 3DS chunk opens with 6 bytes, a 2-byte id and a 4-byte length that counts those 6 and
  // everything inside. The lengths are therefore worked out from the inside: vertices 6 + 2 + 36 =
  // 44, faces 6 + 2 + 8 = 16, mesh 6 + 44 + 16 = 66, object 6 + 2 + 66 = 74 with its 2-byte name,
  // editor 80 and the whole file 86.
  const uint32_t vertices_len = 6 + 2 + 36, faces_len = 6 + 2 + 8;
  const uint32_t mesh_len = 6 + vertices_len + faces_len, object_len = 6 + 2 + mesh_len;
  const uint32_t editor_len = 6 + object_len;
  tds.i16(0x4D4D, false).u32(6 + editor_len, false).i16(0x3D3D, false).u32(editor_len, false);
  // The explicit length of 2 keeps the null that ends the object's name; made from the literal
  // alone, the string would stop before it and the chunk would be a byte short of its length.
  tds.i16(0x4000, false).u32(object_len, false).text(std::string("a\0", 2));
  tds.i16(0x4100, false).u32(mesh_len, false);
  tds.i16(0x4110, false).u32(vertices_len, false).i16(3, false);
  for (const auto &c : corners) tds.f32(c[0], false).f32(c[1], false).f32(c[2], false);
  tds.i16(0x4120, false).u32(faces_len, false).i16(1, false);
  // Three corner indices and a 16-bit word of flags, the 8 bytes counted in faces_len.
  tds.i16(0, false).i16(1, false).i16(2, false).i16(0, false);
  seeds.push_back({"3DS", tds.str()});
  return seeds;
}

// Each seed cut short at every byte and changed at random (bytes, numbers
// such as -1 or 2147483647, line ends, lines dropped or repeated): every
// read that fails prints a line saying why, naming the file, before the
// closing one.
TEST(ReadMeshFile, EveryFailureOfAHostileFileSaysWhy) {
  // Text to put into the seeds: numbers at the ends of int and beyond them, 1e39, which is too
  // large for a float, a nan, line ends and a comment sign. The spaces keep a number from merging
  // with its neighbours. The draw below is modulo 10, so it has to change with the length of this
  // list.
  const char *const words[] = {" -1 ",   " 2147483647 ",  " nan ", "\n",           " 0 ",
                               " 1e39 ", " -2147483648 ", "\r",    " 4294967295 ", "#"};
  // A fixed start gives the same variants on every run, so a failure can be repeated. The
  // generator works modulo 2 to the 32nd, where the lowest bits repeat after a few steps, and the
  // shift drops the lowest 8.
  uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  TempDir dir;
  // dir.write puts each variant under the one name "h", over the last, so the path to look for in
  // the messages stays the same.
  const std::string path = dir.path() + "/h";
  int failures = 0;
  for (const auto &s : seed_files()) {
    SCOPED_TRACE(s.first);
    {
      Polyx m;
      ReadOutcome r = testfiles::read_capturing(dir.write("h", s.second), m);
      ASSERT_TRUE(r.ok) << r.err;  // the seed itself reads
    }
    std::vector<std::string> variants;
    // The cuts run from 0 bytes, an empty file, to one byte short of the whole.
    for (size_t cut = 0; cut < s.second.size(); cut++) variants.push_back(s.second.substr(0, cut));
    for (int k = 0; k < 300; k++) {
      std::string v = s.second;
      // One to three edits build on each other. The loop stops if they empty the text, because the
      // position is drawn modulo its size, which must not be 0.
      for (int edits = 1 + next() % 3; edits > 0 && !v.empty(); edits--) {
        const size_t at = next() % v.size();
        // A binary seed may have no newline from here on; the two edits that work on lines then
        // leave the text as it is.
        const size_t eol = v.find('\n', at);
        switch (next() % 6) {
          case 0: v[at] = char(next()); break;
          // erase takes no more than is there, so the count of 1 to 8 may reach past the end.
          case 1: v.erase(at, 1 + next() % 8); break;
          case 2: v.insert(at, 1, char(next())); break;
          case 3: v.insert(at, words[next() % 10]); break;
          case 4:
            // Drops the rest of the line but keeps its newline, so an edit at the first letter
            // leaves an empty line behind.
            if (eol != std::string::npos) v.erase(at, eol - at);
            break;
          default:
            // Repeats the rest of the line with its newline: in the line "3 0 1", an edit at the 0
            // gives the lines "3 0 1" and "0 1".
            if (eol != std::string::npos) v.insert(at, v.substr(at, eol - at + 1));
            break;
        }
      }
      variants.push_back(v);
    }
    for (const std::string &v : variants) {
      Polyx m;
      ReadOutcome r = testfiles::read_capturing(dir.write("h", v), m);
      // A change can leave a mesh that still reads, and this test asks nothing of those.
      if (r.ok) continue;
      failures++;
      const size_t closing = r.err.find("\nError reading file [" + path + "]\n");
      ASSERT_NE(closing, std::string::npos) << r.err;
      // The closing line holds the name as well, but after its leading newline, where closing
      // points. A first mention ahead of that point has to come from the reason.
      ASSERT_LT(r.err.find("[" + path + "]"), closing) << r.err;
    }
  }
  // Most changes break the files: the check ran on many failures.
  EXPECT_GT(failures, 1000);
}

// ---- Failures as values --------------------------------------------------------

// A file that fails to read, where it comes from, and what the read returns
// ("%s" in the reason stands for the path).
struct ErrorCase {
  const char *what;
  // A function and not a string, because the path depends on the temporary directory of the
  // running test, and some cases write their file there when called. Lambdas without captures
  // convert to this pointer.
  std::string (*path)(const TempDir &dir);
  polyx::ReadFailure kind;
  // The errno of the system call that failed, or 0 where the content is at fault.
  int os_error;
  std::string reason;
};

std::string corpus(const char *name) {
  return std::string(ORVEX_SOURCE_DIR) + "/tests/corpus/" + name;
}

// Searches again from the start after each replacement until no "%s" is left, so the path itself
// must not contain one.
std::string with_path(std::string text, const std::string &path) {
  for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, path);
  return text;
}

// The huge counts check that sizes are worked out without wrapping: 2147483647 vertices of 12
// bytes come to 25769803764, far beyond 32 bits, and are compared with the 12 bytes that remain.
const ErrorCase kErrorCases[] = {
    {"missing file", [](const TempDir &d) { return d.path() + "/absent.ply"; },
     polyx::ReadFailure::cannot_open, ENOENT, "Can't open [%s]: No such file or directory\n"},
    {"directory", [](const TempDir &d) { return d.path(); }, polyx::ReadFailure::cannot_read,
     EISDIR, "Can't read [%s]: Is a directory\n"},
    {"empty file", [](const TempDir &d) { return d.write("e.obj", ""); },
     polyx::ReadFailure::bad_content, 0, "Can't read header of [%s]: the file is empty\n"},
    {"3DS chunk past its parent",
     [](const TempDir &) { return corpus("3ds-chunk-past-parent.3ds"); },
     polyx::ReadFailure::bad_content, 0,
     "Chunk 0x4110 at byte 6 in [%s] has length 2147483647, past the end of its parent chunk\n"},
    {"OBJ index out of range", [](const TempDir &) { return corpus("obj-bad-indices.obj"); },
     polyx::ReadFailure::bad_content, 0,
     "Face 0 in [%s] has vertex index -1, but the file has 3 vertices\n"},
    {"OFF colour count", [](const TempDir &) { return corpus("off-colour-huge-count.off"); },
     polyx::ReadFailure::bad_content, 0,
     "Vertex 1 of 2147483647 in [%s] cannot be read: found the end of the file\n"},
    {"PLY vertex count", [](const TempDir &) { return corpus("ply-huge-count.ply"); },
     polyx::ReadFailure::bad_content, 0,
     "Vertex data of [%s] needs 25769803764 bytes (2147483647 vertices), but only 12 remain\n"},
    {"PLY vertex list count",
     [](const TempDir &) { return corpus("ply-vertex-list-huge-count.ply"); },
     polyx::ReadFailure::bad_content, 0,
     "Vertex 0 in [%s] has a list of 2147483647 entries, more than the rest of the file holds\n"},
    {"VIVID vertex count", [](const TempDir &) { return corpus("vivid-negative-count.vivid"); },
     polyx::ReadFailure::bad_content, 0, "VIVID file [%s] has the negative vertex count -5\n"},
};

class ReadError : public testing::TestWithParam<ErrorCase> {};

// The reason and its kind come back; nothing is printed and the sink gets
// no error, only the progress of the read.
TEST_P(ReadError, ReturnsItsReasonAndKindWithoutPrinting) {
  const ErrorCase &c = GetParam();
  TempDir dir;
  const std::string path = c.path(dir);
  const std::string reason = with_path(c.reason, path);
  ReadResult r;
  // Standard error is captured around the recording as well, so a message that went past the sink
  // would still be seen.
  testing::internal::CaptureStderr();
  {
    // Receives the messages in place of the default sink while it is alive. It is read inside the
    // block, and the result is kept outside for the checks after it.
    testfiles::RecordedMessages recorded;
    r = read_mesh_file(path);
    EXPECT_EQ(recorded.text(MessageKind::error), "");
    EXPECT_EQ(recorded.text(MessageKind::note), "");
    // The progress of a file that opened: "Reading X... ", and the lines a
    // reader began.
    const std::string progress = recorded.text(MessageKind::progress);
    if (c.kind == polyx::ReadFailure::cannot_open)
      EXPECT_EQ(progress, "");
    else
      EXPECT_EQ(progress.rfind("Reading " + path + "... ", 0), 0u) << progress;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A failed result converts to false and holds no mesh, not even the part read before the error.
  EXPECT_FALSE(r);
  EXPECT_EQ(r.mesh, nullptr);
  EXPECT_EQ(r.error.kind, c.kind);
  EXPECT_EQ(r.error.os_error, c.os_error);
  // The message carries the closing line too, so a caller that prints it adds nothing of its own.
  EXPECT_EQ(r.error.message, reason + "\nError reading file [" + path + "]\n");
}

// The printing form writes the same message through the default sink, after
// the read's progress: the bytes the tools print.
TEST_P(ReadError, DefaultSinkPrintsTheProgressThenTheMessage) {
  const ErrorCase &c = GetParam();
  TempDir dir;
  const std::string path = c.path(dir);
  std::string progress;
  ReadResult r;
  {
    // The value form is read first, to learn its progress and its message. The printing form is
    // then compared with the two joined, which keeps both forms in step without a second table of
    // texts.
    testfiles::RecordedMessages recorded;
    r = read_mesh_file(path);
    progress = recorded.text(MessageKind::progress);
  }
  Polyx m;
  // Reads the same path again after the recording has ended, so the default sink is in use. The
  // file is still there, since dir lives until the end of the test.
  const ReadOutcome printed = testfiles::read_capturing(path, m);
  EXPECT_FALSE(printed.ok);
  EXPECT_EQ(printed.err, progress + r.error.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadError, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase> &i) {
                           return param_name(i.param.what);
                         });

TEST(ReadMeshFile, DefaultSinkPrintsAFailureAfterItsProgressLine) {
  TempDir dir;
  // An empty file is in the table too, but here the text is spelled out in full, which fixes the
  // joined output itself and not just the agreement of the two forms.
  const std::string path = dir.write("e.obj", "");
  Polyx m;
  const ReadOutcome r = testfiles::read_capturing(path, m);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "Reading " + path + "... Can't read header of [" + path +
                       "]: the file is empty\n\nError reading file [" + path + "]\n");
}

TEST(ReadMeshFile, ResultHoldsTheMeshOnSuccess) {
  TempDir dir;
  const std::string path =
      dir.write("ok.ply", ascii_xyz + tri_faces + three_vertices + "3 0 1 2\n3 2 1 0\n");
  // Takes the progress lines off standard error and lets the test see that a good read sends no
  // error.
  testfiles::RecordedMessages recorded;
  const ReadResult r = read_mesh_file(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.mesh->vertices.size(), 3u);
  EXPECT_EQ(r.mesh->faces, (Faces{Face(0, 1, 2), Face(2, 1, 0)}));
  // Success leaves the error at its none kind with an empty message, so nothing of a failure can
  // be read from it.
  EXPECT_EQ(r.error.kind, polyx::ReadFailure::none);
  EXPECT_EQ(r.error.message, "");
  EXPECT_EQ(recorded.text(MessageKind::error), "");
}

// A note of a read that succeeds goes to the sink as a note, not as an error.
TEST(ReadMeshFile, NotesReachTheSinkAsNotes) {
  TempDir dir;
  // The normals are stored as 0 0 2, of length 2, so all three have to be scaled to length 1,
  // which is the 3 in the expected note. The read still succeeds.
  const std::string path =
      dir.write("n.ply",
                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                "property float z\nproperty float nx\nproperty float ny\nproperty float nz\n" +
                    tri_faces + "0 0 0 0 0 2\n1 0 0 0 0 2\n0 1 0 0 0 2\n3 0 1 2\n3 2 1 0\n");
  testfiles::RecordedMessages recorded;
  const ReadResult r = read_mesh_file(path);
  ASSERT_TRUE(r) << r.error.message;
  EXPECT_EQ(recorded.text(MessageKind::note), "Normalised 3 stored normals in [" + path + "]\n");
  EXPECT_EQ(recorded.text(MessageKind::error), "");
}

}  // namespace
