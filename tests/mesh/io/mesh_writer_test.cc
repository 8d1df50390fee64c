/*
 * Writes meshes through the library's writers, reads the files back and compares, so a fault on
 * either side shows up as a difference. The target name carries both the path and the format:
 * prefixes such as "norm:" or "be:" come first, and the extension counts where no prefix names a
 * format. Table rows feed the parametrised tests, while small helpers build the meshes, split the
 * names and compare points with the tolerance a format allows. Later tests provoke failures and
 * check the message text, the old file's content and the directory listing, and the last group
 * runs the command line tool as a child process.
 */
#include "mesh/io/mesh_writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/io/cc_writer.h"
#include "tests/support/compare.h"
#include "tests/support/messages.h"
#include "tests/support/param_name.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"
#include "tests/support/write_failures.h"

using namespace polyx;

namespace {

using testfiles::entries;
using testfiles::read_all;
using testfiles::ReadOutcome;
using testfiles::TempDir;

using Names = std::vector<std::string>;

bool little_endian() {
  // The value 1 has a single non-zero byte, the low one, so finding it at the lowest address means
  // that the low byte is stored first.
  const uint16_t one = 1;
  return *reinterpret_cast<const uint8_t *>(&one) == 1;
}

// ---- Meshes in each form the writers meet -------------------------------

enum class Kind { faces, strips, grid, points };
const char *kind_name(Kind k) {
  switch (k) {
    case Kind::faces: return "faces";
    case Kind::strips: return "strips";
    case Kind::grid: return "grid";
    case Kind::points: return "points";
  }
  // Reached only for a value outside the four enumerators; without it such a call would run off
  // the end of a function that must return a value.
  return "";
}

// Colours on the byte grid (so bytes read back exactly, up to the 1/255
// factor) and confidences; no vertex at the origin, which a range grid
// would take for a missing sample.
void add_attributes(Polyx &m) {
  for (size_t i = 0; i < m.vertices.size(); i++) {
    // A third has no finite decimal form, so the text formats must round it, and a comparison that
    // passes shows that enough digits were written.
    m.vertices[i] += point(0.25f, 0.5f, 1.0f / 3.0f);
    // The multipliers make neighbouring vertices differ in colour, so swapped or shifted entries
    // are noticed. Vertex 3 gets 111/255 and, since 273 wraps to 17, 17/255.
    m.colors.emplace_back(float(i * 37 % 256) / 255, float(i * 91 % 256) / 255, 1.0f);
    // Multiples of 1/8 are exact in a float and short in decimal, so confidences lose nothing in
    // text either.
    m.confidences.push_back(0.125f * float(i));
  }
}

Polyx make_mesh(Kind kind) {
  Polyx m;
  if (kind == Kind::faces) {
    m = shapes::tetrahedron();
  } else if (kind == Kind::strips) {
    // Strips alone, as a tristrips file gives them.
    Polyx g = shapes::grid(3, 2);
    // The strips are built on a second mesh and only vertices and strips are copied over, which
    // leaves `m.faces` empty; a writer that needs faces then has to unpack them itself.
    g.ensure_strips();
    m.vertices = g.vertices;
    m.strips = g.strips;
  } else if (kind == Kind::grid) {
    // A 4 x 3 range grid with one missing sample and no faces yet.
    m.vertices = shapes::grid(3, 2).vertices;
    // The grid holds width times height = 12 cells, each a vertex index or -1. Cell 5 is the empty
    // one, yet vertex 5 stays in the vertex list, so a reader or writer that compacts the vertices
    // would be caught.
    m.grid_width = 4, m.grid_height = 3;
    for (int i = 0; i < 12; i++) m.grid.push_back(i == 5 ? -1 : i);
  } else {
    m.vertices = shapes::octahedron().vertices;
  }
  // This has to come after the shape is complete, because it adds one colour and one confidence
  // for each vertex present at that moment.
  add_attributes(m);
  return m;
}

using compare::expect_near;

// Turns colours into plain vectors so that the same comparisons serve for colours as for points
// and normals.
std::vector<vec> as_vecs(const std::vector<Color> &c) {
  std::vector<vec> v;
  for (const Color &x : c) v.emplace_back(x.r, x.g, x.b);
  return v;
}

// ---- Names: format by extension and prefix, and the round trips --------

enum class Out { ply_text, ply_binary, other };
// One row of the name table: what to ask for and what to expect. `starts` is the text the file
// must begin with, `out` picks the tolerance and whether attributes are compared at all, and the
// two flags say whether normals and unrounded colours should come back.
struct NameCase {
  const char *name;
  const char *starts;  // "native": binary PLY in this machine's order
  Out out;
  bool normals, float_colors;
};

// The second line of a PLY header states the encoding, so these two lines are enough to tell text,
// big-endian and little-endian files apart.
const char *const text_ply = "ply\nformat ascii 1.0\n";
const char *const big_ply = "ply\nformat binary_big_endian 1.0\n";
const char *const little_ply = "ply\nformat binary_little_endian 1.0\n";
const char *const ray_start = "#camera 0 0 1 0 0 -1 0 1 0 0.2\n#background 0 0 0\n";

// The rows pin down the naming rules: a format prefix beats the extension ("ply:m.obj" is PLY),
// letter case is ignored in both, an unknown or absent extension gives binary PLY, and "norm:" and
// "cflt:" combine in either order. "{n}" stands for the vertex count, which depends on the mesh
// and is filled in by the test.
const NameCase name_cases[] = {
    {"m.ply", "native", Out::ply_binary, false, false},
    {"m.PLY", "native", Out::ply_binary, false, false},
    {"m.xyz", "native", Out::ply_binary, false, false},
    {"m", "native", Out::ply_binary, false, false},
    {"ply:m.obj", "native", Out::ply_binary, false, false},
    {"ply_binary:m.off", "native", Out::ply_binary, false, false},
    {"be:m.ply", big_ply, Out::ply_binary, false, false},
    {"ply_binary_be:m", big_ply, Out::ply_binary, false, false},
    {"le:m.ply", little_ply, Out::ply_binary, false, false},
    {"PLY_BINARY_LE:m", little_ply, Out::ply_binary, false, false},
    {"ascii:m.ply", text_ply, Out::ply_text, false, false},
    {"ply_ascii:m", text_ply, Out::ply_text, false, false},
    {"ply_asc:m", text_ply, Out::ply_text, false, false},
    {"asc:m.sm", text_ply, Out::ply_text, false, false},
    {"norm:m.ply", "native", Out::ply_binary, true, false},
    {"cflt:m.ply", "native", Out::ply_binary, false, true},
    {"norm:cflt:be:m.ply", big_ply, Out::ply_binary, true, true},
    {"cflt:norm:le:m", little_ply, Out::ply_binary, true, true},
    {"norm:ascii:m", text_ply, Out::ply_text, true, false},
    {"norm:cflt:ply_ascii:out.ply", text_ply, Out::ply_text, true, true},
    {"m.ray", ray_start, Out::other, false, false},
    {"ray:m.ply", ray_start, Out::other, false, false},
    {"m.obj", "# OBJ\n", Out::other, false, false},
    {"obj:m", "# OBJ\n", Out::other, false, false},
    {"m.off", "OFF\n", Out::other, false, false},
    {"OFF:m.ply", "OFF\n", Out::other, false, false},
    {"m.sm", "{n}\n", Out::other, false, false},
    {"sm:m.obj", "{n}\n", Out::other, false, false},
};

struct RoundTripCase {
  NameCase name;
  Kind kind;
};

// GoogleTest accepts only letters, digits and underscores in these labels and wants them unique.
// Replacing the other characters can make two names alike, so the index is appended: the first
// case becomes "faces_m_ply_0".
std::string case_label(const testing::TestParamInfo<RoundTripCase> &info) {
  std::string s = std::string(kind_name(info.param.kind)) + "_" + info.param.name.name;
  for (char &c : s)
    if (!isalnum((unsigned char)c)) c = '_';
  return s + "_" + std::to_string(info.index);
}

// Pairs each of the 28 names with each of the 4 mesh forms, 112 cases in all. The four forms of a
// name are adjacent, so index 5 is row 1, "m.PLY", written from strips.
std::vector<RoundTripCase> round_trip_cases() {
  std::vector<RoundTripCase> all;
  for (const NameCase &n : name_cases)
    for (Kind k : {Kind::faces, Kind::strips, Kind::grid, Kind::points}) all.push_back({n, k});
  return all;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// The file starts as its format says, reads back to the same mesh (exactly
// for binary PLY, to "%.7g" for text), and the mesh is as before the write.
TEST_P(RoundTrip, ReadsBackWhatWasWritten) {
  const NameCase &c = GetParam().name;
  const Kind kind = GetParam().kind;
  TempDir dir;
  Polyx mesh = make_mesh(kind);
  // The copy is taken before the write because a writer may add to the mesh it is given; it is the
  // reference for what must stay unchanged.
  const Polyx before = mesh;

  std::string name = c.name;
  // The last colon ends the prefixes. For "norm:cflt:be:m.ply" it is at index 12, so the directory
  // goes in at 13 and the bare file name starts there too. `file` has to be worked out before the
  // insertion changes `name`.
  const size_t colon = name.rfind(':');
  const std::string file =
      dir.path() + "/" + name.substr(colon == std::string::npos ? 0 : colon + 1);
  name.insert(colon == std::string::npos ? 0 : colon + 1, dir.path() + "/");
  // GoogleTest allows one capture of stderr at a time, so this one must be collected before
  // another starts.
  testing::internal::CaptureStderr();
  const bool wrote = write_mesh_file(name.c_str(), &mesh);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(wrote) << log;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The text between the opening and "Done." is left free, since a writer may report a step
  // of its own there, such as computing normals.
  EXPECT_EQ(log.rfind("Writing " + file + "... ", 0), 0u) << log;
  EXPECT_EQ(log.substr(log.size() - 6), "Done.\n") << log;

  // Unchanged, apart from faces and normals that the format needed.
  EXPECT_EQ(mesh.vertices, before.vertices);
  EXPECT_EQ(mesh.strips, before.strips);
  EXPECT_EQ(mesh.grid, before.grid);
  EXPECT_EQ(as_vecs(mesh.colors), as_vecs(before.colors));
  EXPECT_EQ(mesh.confidences, before.confidences);
  // Faces are compared only where the mesh had them from the start; for strips and grids a format
  // without those elements makes the writer fill them in.
  if (kind == Kind::faces) {
    EXPECT_TRUE(mesh.faces == before.faces);
  }

  const std::string bytes = read_all(file);
  std::string starts = c.starts;
  // Settles the placeholders before the comparison: "native" becomes the header of this machine's
  // byte order, and "{n}" the number of vertices, so the 12-vertex grid must start with "12" on a
  // line of its own.
  if (starts == "native") starts = little_endian() ? little_ply : big_ply;
  if (starts == "{n}\n") starts = std::to_string(mesh.vertices.size()) + "\n";
  EXPECT_EQ(bytes.substr(0, starts.size()), starts);

  Polyx back;
  ReadOutcome r = testfiles::read_capturing(file, back);
  ASSERT_TRUE(r.ok) << r.err;
  // A wrong byte order must not be rescued by the reader's guess.
  EXPECT_EQ(r.err.find("bogus"), std::string::npos) << r.err;

  // Binary PLY stores the floats themselves, so no difference is allowed. With seven significant
  // digits a value from 1 up to 10 has six decimals, and rounding moves it by at most 5e-7.
  const float tol = c.out == Out::ply_binary ? 0.0f : 5e-7f;
  expect_near(back.vertices, mesh.vertices, tol, "vertices");
  // For these formats the test compares geometry alone. The reference is `mesh.faces` after the
  // write, not `before.faces`, because faces derived from strips or a grid are what went into the
  // file.
  if (c.out == Out::other) {
    EXPECT_TRUE(back.faces == mesh.faces);
    return;
  }
  if (c.normals) {
    // The mesh started without normals, so "norm:" must have made the writer compute them and
    // leave them in the mesh. The size check keeps two empty lists from passing as equal.
    ASSERT_EQ(mesh.normals.size(), mesh.vertices.size());
    expect_near(back.normals, mesh.normals, tol, "normals");
  } else {
    EXPECT_TRUE(back.normals.empty());
  }
  // Bytes give the colour to the nearest 1/255.
  expect_near(as_vecs(back.colors), as_vecs(mesh.colors), c.float_colors ? tol : 1e-6f, "colors");
  // The loop below indexes both lists by the same `i`, so a difference in length has to end the
  // test here.
  ASSERT_EQ(back.confidences.size(), mesh.confidences.size());
  for (size_t i = 0; i < mesh.confidences.size(); i++)
    EXPECT_NEAR(back.confidences[i], mesh.confidences[i], tol);
  // PLY has an element for each form, so the mesh must come back as it was given: strips without
  // faces unpacked from them, and the grid with its dimensions and its -1 cell.
  switch (kind) {
    case Kind::faces: EXPECT_TRUE(back.faces == mesh.faces); break;
    case Kind::strips:
      EXPECT_EQ(back.strips, mesh.strips);
      EXPECT_TRUE(back.faces.empty());
      break;
    case Kind::grid:
      EXPECT_EQ(back.grid, mesh.grid);
      EXPECT_EQ(back.grid_width, 4);
      EXPECT_EQ(back.grid_height, 3);
      break;
    case Kind::points: EXPECT_TRUE(back.faces.empty()); break;
  }
}

INSTANTIATE_TEST_SUITE_P(AllNames, RoundTrip, testing::ValuesIn(round_trip_cases()), case_label);

// The text forms of the geometry elements, line by line.
TEST(PlyText, GridAndStripLines) {
  TempDir dir;
  Polyx grid = make_mesh(Kind::grid);
  grid.colors.clear(), grid.confidences.clear();
  grid.write_mesh(("ascii:" + dir.path() + "/g").c_str());
  const std::string g = read_all(dir.path() + "/g");
  EXPECT_NE(g.find("obj_info num_cols 4\nobj_info num_rows 3\nelement vertex 12\n"),
            std::string::npos);
  EXPECT_NE(g.find("element range_grid 12\nproperty list uchar int vertex_indices\n"),
            std::string::npos);
  // These are cells 4, 5 and 6. Each cell is a list with its length first, so a present sample
  // reads "1 4" and the missing one is a bare "0".
  EXPECT_NE(g.find("1 4\n0\n1 6\n"), std::string::npos);

  Polyx strips;
  strips.vertices = shapes::two_triangles().vertices;
  // In memory each strip is preceded by its length: 4 and four indices, then 3 and three indices.
  strips.strips = {4, 0, 1, 2, 3, 3, 2, 1, 0};
  strips.write_mesh(("ascii:" + dir.path() + "/s").c_str());
  const std::string s = read_all(dir.path() + "/s");
  EXPECT_NE(s.find("element tristrips 1\nproperty list int int vertex_indices\nend_header\n"),
            std::string::npos);
  const std::string body = "end_header\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n9 0 1 2 3 -1 2 1 0 -1 \n";
  // In the file the lengths are gone and -1 ends each strip, with one count for the whole list: 4
  // + 1 + 3 + 1 = 9. Comparing the tail from "end_header" on also shows that nothing else follows.
  EXPECT_EQ(s.substr(s.size() - body.size()), body);
  // The file uses a different layout from memory, so this makes sure the caller's strips are in
  // the length-first form once the write is over.
  EXPECT_EQ(strips.strips, (std::vector<int>{4, 0, 1, 2, 3, 3, 2, 1, 0}));
}

// ---- Colour bytes ---------------------------------------------------------

class ColorBytes : public testing::TestWithParam<const char *> {};

TEST_P(ColorBytes, RoundedAndClamped) {
  TempDir dir;
  Polyx m = shapes::triangle();
  // One colour covers three rules: 0.5 * 255 = 127.5 rounds up to 128, 1.2 would give 306 and is
  // held at 255, and -0.1 would go below zero and is held at 0. Without the clamp the last two
  // would not fit in a byte.
  m.colors.assign(3, Color(0.5f, 1.2f, -0.1f));
  const std::string file = dir.path() + "/c.ply";
  m.write_mesh((std::string(GetParam()) + file).c_str());
  Polyx back;
  ASSERT_TRUE(testfiles::read_capturing(file, back).ok);
  ASSERT_EQ(back.colors.size(), 3u);
  EXPECT_FLOAT_EQ(back.colors[0].r, 128 / 255.0f);
  EXPECT_FLOAT_EQ(back.colors[0].g, 1.0f);
  EXPECT_FLOAT_EQ(back.colors[0].b, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, ColorBytes, testing::Values("ascii:", "le:", "be:"),
                         [](const testing::TestParamInfo<const char *> &i) {
                           return param_name(i.param);
                         });

// Looks at the written text itself, because a read back alone could not tell a correct pair from a
// writer and reader that err in matching ways. The line is the vertex at the origin followed by
// its three colour bytes.
TEST(ColorBytes, TextLine) {
  TempDir dir;
  Polyx m = shapes::triangle();
  m.colors.assign(3, Color(0.5f, 1.2f, -0.1f));
  m.write_mesh(("ascii:" + dir.path() + "/c").c_str());
  EXPECT_NE(read_all(dir.path() + "/c").find("\n0 0 0 128 255 0\n"), std::string::npos);
}

// ---- Standard output --------------------------------------------------------

TEST(WriteStdout, TextPlyToStandardOutput) {
  Polyx m = make_mesh(Kind::faces);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The name "-" means standard output. Progress has to go to stderr, or it would end up inside
  // the mesh data that a pipe receives; the two separate captures check that split.
  m.write_mesh("ply_ascii:-");
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "Writing standard output... Done.\n");
  EXPECT_EQ(out.rfind(text_ply, 0), 0u);
  TempDir dir;
  Polyx back;
  // Saving the captured text to a file lets the ordinary reader judge it, so a stray line anywhere
  // in the stream would show.
  ASSERT_TRUE(testfiles::read_capturing(dir.write("o.ply", out), back).ok);
  expect_near(back.vertices, m.vertices, 5e-7f, "vertices");
  EXPECT_TRUE(back.faces == m.faces);
}

// ---- C++ source -------------------------------------------------------------

TEST(CcIdentifier, BaseNameMadeAnIdentifier) {
  // The directory goes first, so the dot in "/x/y.z/" does not count. Then only the last extension
  // is dropped: "a.b c.cpp" leaves "a.b c", whose dot and space become underscores. A leading
  // digit gets an underscore in front, since no C++ identifier may start with one.
  const std::pair<const char *, const char *> cases[] = {{"out/dir/my-mesh.cc", "my_mesh"},
                                                         {"mesh.csv", "mesh"},
                                                         {"3d.cc", "_3d"},
                                                         {"a.b c.cpp", "a_b_c"},
                                                         {"/x/y.z/w+v.C", "w_v"},
                                                         {"plain", "plain"}};
  for (const auto &c : cases) EXPECT_EQ(cc_identifier(c.first), c.second) << c.first;
}

// The written source compiles against the library's header, links with
// the library and rebuilds the mesh: byte colours and normals in one file
// under a directory, float colours and faces unpacked from strips in
// another whose name starts with a digit.
TEST(CcSource, CompilesAndRebuildsTheMesh) {
  TempDir dir;
  const std::string d = dir.path();
  std::filesystem::create_directories(d + "/out/dir");
  Polyx a = make_mesh(Kind::faces), b = make_mesh(Kind::strips);
  testing::internal::CaptureStderr();
  a.write_mesh(("norm:" + d + "/out/dir/my-mesh.cc").c_str());
  b.write_mesh(("cflt:" + d + "/2nd.mesh.csv").c_str());
  testing::internal::GetCapturedStderr();
  // Besides the opening lines this confirms that ".csv" selects the C++ writer just as ".cc" does.
  // It ends the test early because the compilation below would fail anyway.
  ASSERT_EQ(read_all(d + "/2nd.mesh.csv").rfind("#include <string.h>\n#include \"Polyx.h\"\n\n", 0),
            0u);
  // The function names are "make_" plus the identifier derived from each file name. "2nd.mesh"
  // becomes "_2nd_mesh", hence the double underscore. The caller owns the returned meshes and
  // deletes them.
  dir.write("main.cc",
            "#include \"Polyx.h\"\n"
            "polyx::Polyx *make_my_mesh();\n"
            "polyx::Polyx *make__2nd_mesh();\n"
            "int main(int, char **argv) {\n"
            "  polyx::Polyx *a = make_my_mesh(), *b = make__2nd_mesh();\n"
            "  a->write_mesh(argv[1]);\n"
            "  b->write_mesh(argv[2]);\n"
            "  delete a;\n"
            "  delete b;\n"
            "}\n");
  // The generated files include "Polyx.h" with no directory, so the compiler needs the mesh
  // directory on its include path as well as the source root.
  const std::string src = ORVEX_SOURCE_DIR;
#ifdef __SANITIZE_ADDRESS__
  // An instrumented library needs the sanitizer runtimes at link time.
  const std::string sanitize = " -fsanitize=address,undefined";
#else
  const std::string sanitize;
#endif
  // The .csv source is named as C++ on the command line.
  const std::string compile = "g++ -std=c++17 -Wall -Wextra -Werror -I" + src + " -I" + src +
                              "/mesh -o " + d + "/rebuild " + d + "/main.cc " + d +
                              "/out/dir/my-mesh.cc -x c++ " + d + "/2nd.mesh.csv -x none " +
                              POLYX_LIB + " -ltbb -lassimp" + sanitize + " > " + d + "/log 2>&1";
  // With -Werror a mere warning in the generated source fails the test. "-x c++" applies to
  // whatever follows it, so "-x none" has to come before the library, which would otherwise be
  // parsed as source text.
  ASSERT_EQ(system(compile.c_str()), 0) << read_all(d + "/log");
  const std::string run =
      d + "/rebuild norm:cflt:" + d + "/a.ply cflt:" + d + "/b.ply 2>" + d + "/log";
  // The rebuilt meshes are saved as PLY with "cflt:" so that their colours are not rounded to
  // bytes a second time, which would hide a loss in the generated source.
  ASSERT_EQ(system(run.c_str()), 0) << read_all(d + "/log");

  Polyx ra, rb;
  ASSERT_TRUE(testfiles::read_capturing(d + "/a.ply", ra).ok);
  ASSERT_TRUE(testfiles::read_capturing(d + "/b.ply", rb).ok);
  expect_near(ra.vertices, a.vertices, 5e-7f, "vertices");
  // `a` had no normals when it was built; "norm:" made the writer compute them, and those are the
  // ones the rebuilt mesh must carry.
  expect_near(ra.normals, a.normals, 5e-7f, "normals");
  expect_near(as_vecs(ra.colors), as_vecs(a.colors), 1e-6f, "byte colours");
  EXPECT_TRUE(ra.faces == a.faces);
  expect_near(rb.vertices, b.vertices, 5e-7f, "vertices");
  expect_near(as_vecs(rb.colors), as_vecs(b.colors), 5e-7f, "float colours");
  EXPECT_TRUE(rb.normals.empty());
  // The writer should have unpacked these faces from the strips. If it had not, two empty lists
  // would compare equal on the next line.
  ASSERT_FALSE(b.faces.empty());
  EXPECT_TRUE(rb.faces == b.faces);
}

// ---- Odd coordinates read back ------------------------------------------------

// Equal, a NaN matching any NaN; text keeps 7 significant digits.
void expect_same_points(const std::vector<point> &back, const std::vector<point> &written,
                        bool exact, const std::string &what) {
  ASSERT_EQ(back.size(), written.size()) << what;
  for (size_t i = 0; i < written.size(); i++) {
    for (int k = 0; k < 3; k++) {
      const float b = back[i][k], w = written[i][k];
      // NaN is unequal even to itself, so it needs a test of its own. Infinity is compared exactly
      // in text too, because the difference of two infinities is NaN and no tolerance accepts
      // that.
      if (std::isnan(w)) {
        EXPECT_TRUE(std::isnan(b)) << what << " vertex " << i << " got " << b;
      } else if (exact || std::isinf(w)) {
        EXPECT_EQ(b, w) << what << " vertex " << i;
      } else {
        // The tolerance scales with the value, as seven significant digits do: for 1e11 it is 5e4.
        // For zero it is zero, so a written 0 must come back as exactly 0.
        EXPECT_NEAR(b, w, 5e-7 * std::fabs(w)) << what << " vertex " << i;
      }
    }
  }
}

// Writes `m` as `name` in `dir`, reads it back and compares the vertices;
// the reader must not take the file for one in the other byte order.
void expect_round_trip(Polyx &m, const TempDir &dir, const std::string &name,
                       const std::string &what) {
  const size_t colon = name.rfind(':');
  const std::string file =
      dir.path() + "/" + name.substr(colon == std::string::npos ? 0 : colon + 1);
  std::string full = name;
  full.insert(colon == std::string::npos ? 0 : colon + 1, dir.path() + "/");
  testing::internal::CaptureStderr();
  const bool wrote = write_mesh_file(full.c_str(), &m);
  const std::string log = testing::internal::GetCapturedStderr();
  // A failed assertion here returns from this helper only, so the calling loop goes on to its next
  // file name.
  ASSERT_TRUE(wrote) << what << log;
  Polyx back;
  ReadOutcome r = testfiles::read_capturing(file, back);
  ASSERT_TRUE(r.ok) << what << r.err;
  EXPECT_EQ(r.err.find("bogus"), std::string::npos) << what << r.err;
  // The exact comparison is chosen by a leading "le:" or "be:". A binary file requested in another
  // way would still be compared, but with the looser tolerance for text.
  const bool binary = name.rfind("le:", 0) == 0 || name.rfind("be:", 0) == 0;
  expect_same_points(back.vertices, m.vertices, binary, what + " " + name);
  EXPECT_TRUE(back.faces == m.faces) << what << " " << name;
}

struct OddFirstVertex {
  const char *what;
  point first;
};

class OddFirstVertexRoundTrip : public testing::TestWithParam<OddFirstVertex> {};

// A first vertex that is not finite, huge or tiny, in front of an ordinary
// mesh: every format the writers write reads back to it.
TEST_P(OddFirstVertexRoundTrip, ReadsBack) {
  const OddFirstVertex &c = GetParam();
  // Each round starts from a fresh octahedron, which is then written under several names in turn;
  // every comparison is with the mesh as the latest write left it.
  for (bool faces : {true, false}) {
    Polyx m = shapes::octahedron();
    if (!faces) m.faces.clear();
    m.vertices[0] = c.first;
    TempDir dir;
    for (const char *name : {"le:m.ply", "be:m.ply", "ascii:m.ply", "m.obj", "m.off", "m.sm"}) {
      if (!faces && std::string(name) == "m.obj") continue;  // a point cloud reads as OFF/SM
      expect_round_trip(m, dir, name, std::string(c.what) + (faces ? "" : ", points"));
    }
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The labels double as test names, so they must be unique identifiers. The largest float prints as
// 3.402823e+38 with seven digits, just below the limit, and so must not turn into infinity. The
// subnormal values lie below about 1.18e-38, the smallest normal float, and would become zero if
// such values were flushed.
INSTANTIATE_TEST_SUITE_P(
    Cases, OddFirstVertexRoundTrip,
    testing::Values(OddFirstVertex{"nan", {kNaN, kNaN, kNaN}},
                    OddFirstVertex{"one_nan", {kNaN, 1, 2}},
                    OddFirstVertex{"inf", {kInf, -kInf, kInf}},
                    OddFirstVertex{"large", {1e11f, 1e11f, 1e11f}},
                    OddFirstVertex{"largest", {std::numeric_limits<float>::max(), 1, -1e30f}},
                    OddFirstVertex{"subnormal", {1e-40f, -1e-42f, 0}},
                    OddFirstVertex{"one_large", {0.5f, -3e12f, 0.25f}}),
    [](const testing::TestParamInfo<OddFirstVertex> &info) { return info.param.what; });

// Point clouds of every size of coordinate, with odd values anywhere, in
// both binary byte orders: none is taken for the other order.
TEST(OddCoordinatesRoundTrip, RandomCloudsReadBackExactly) {
  // A fixed seed gives the same clouds on each run, so the cloud number in a failure message is
  // enough to find the case again. The unsigned arithmetic wraps modulo 2^32, which is well
  // defined.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const float odd[] = {kNaN, kInf, -kInf, 1e11f, 1e-40f, 0.0f};
  TempDir dir;
  // Every 25th cloud, 12 of the 300, is overwritten with one huge point after its random values
  // are drawn, so the clouds after it are the same as they would be without that step.
  for (int cloud = 0; cloud < 300; cloud++) {
    Polyx m;
    const int n = 1 + int(next() % 12);
    // One magnitude per cloud, from 1e-20 to 1e20, and a few odd values.
    const float scale = std::pow(10.0f, float(int(next() % 41) - 20));
    for (int i = 0; i < n; i++) {
      point p;
      for (int k = 0; k < 3; k++) {
        // Dropping 8 bits leaves 24, as many as a float holds exactly. Dividing by 2^24 gives a
        // value from 0 up to but not including 1, which is then centred on zero and scaled.
        p[k] = scale * (float(next() >> 8) / float(1 << 24) - 0.5f);
        if (next() % 10 == 0) p[k] = odd[next() % 6];
      }
      m.vertices.push_back(p);
    }
    // Some clouds are all the same huge point.
    if (cloud % 25 == 0)
      for (point &p : m.vertices) p = point(1e11f, 1e11f, 1e11f);
    // Both names lead to the same c.ply, so each write replaces the file before it and is read
    // back before the next one starts.
    for (const char *name : {"le:c.ply", "be:c.ply"})
      expect_round_trip(m, dir, name, "cloud " + std::to_string(cloud));
  }
}

// ---- Failures ----------------------------------------------------------------

struct FailureCase {
  // `message` is the entire stderr output of the printing form, progress included, so an
  // additional line fails the test as much as a missing one.
  const char *what;
  std::string name;
  bool empty_mesh;
  std::string message;
};

class WriteFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, PrintsWhy) {
  const FailureCase &c = GetParam();
  Polyx m = c.empty_mesh ? Polyx() : shapes::tetrahedron();
  testing::internal::CaptureStderr();
  const bool ok = write_mesh_file(c.name.c_str(), &m);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
  EXPECT_FALSE(ok) << c.what;
}

// The same failure as a value: the message comes back, nothing is printed,
// and the sink gets only the progress, which with the message makes up what
// the printing form prints.
TEST_P(WriteFailure, ReturnsWhyWithoutPrinting) {
  const FailureCase &c = GetParam();
  Polyx m = c.empty_mesh ? Polyx() : shapes::tetrahedron();
  WriteResult r;
  std::string progress;
  testing::internal::CaptureStderr();
  {
    // The recording lasts for this block only, while `r` and `progress` are declared outside it so
    // that they can still be checked afterwards.
    testfiles::RecordedMessages recorded;
    r = write_mesh_file(c.name, m);
    progress = recorded.text(MessageKind::progress);
    EXPECT_EQ(recorded.text(MessageKind::error), "") << c.what;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
  EXPECT_FALSE(r) << c.what;
  // Where the progress ends and the message begins is left open; only the two joined together must
  // equal the text of the printing form.
  EXPECT_EQ(progress + r.message, c.message) << c.what;
  // Something is said for every failure but the nameless one.
  EXPECT_EQ(r.message.empty(), c.name.empty()) << c.what;
}

// Writing to /dev/full fails with "No space left on device". The small tetrahedron fits in the
// stream's buffer, so that error appears only when the buffer is flushed, which is why the
// expected text names fflush and not fwrite.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    testing::Values(
        FailureCase{"no name", "", false, ""},
        FailureCase{"empty mesh", "/dev/null", true, "Empty mesh - nothing to write!\n"},
        FailureCase{"missing directory", "/nonexistent-orvex-dir/m.ply", false,
                    "fopen: No such file or directory\n"
                    "Error opening /nonexistent-orvex-dir/m.ply for writing.\n"},
        FailureCase{"prefixes are not part of the path", "norm:obj:/nonexistent-orvex-dir/m", false,
                    "fopen: No such file or directory\n"
                    "Error opening /nonexistent-orvex-dir/m for writing.\n"},
        FailureCase{"full device", "/dev/full", false,
                    "Writing /dev/full... \nfflush: No space left on device\n"
                    "Error writing /dev/full.\n"}),
    [](const testing::TestParamInfo<FailureCase> &i) { return param_name(i.param.what); });

// A large write to a full device fails in fwrite itself, in every format.
TEST(WriteFailure, FullDeviceInEveryFormat) {
  // The mesh must be larger than the stream's buffer in all seven formats, or the error would wait
  // for the flush and the expected text would be wrong.
  Polyx m = shapes::sphere(1.0f, 200, 200);
  for (const char *prefix : {"ascii:", "le:", "be:", "ray:", "obj:", "off:", "sm:"}) {
    testing::internal::CaptureStderr();
    const bool ok = write_mesh_file((std::string(prefix) + "/dev/full").c_str(), &m);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok) << prefix;
    const std::string tail = "\nfwrite: No space left on device\nError writing /dev/full.\n";
    // Only the end of the log is compared, as the text before it differs between formats. The
    // length check comes first because the unsigned subtraction below would wrap for a shorter
    // log.
    ASSERT_GE(err.size(), tail.size()) << prefix;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << prefix << err;
  }
}

// A reader that went away: the write reports the broken pipe.
TEST(WriteFailure, ClosedPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // By default SIGPIPE would kill the whole test process at the first write to a pipe without a
  // reader. Ignored, it lets the write fail with an error code that can be reported. The old
  // handler is put back once the write is over.
  void (*old_handler)(int) = signal(SIGPIPE, SIG_IGN);
  Polyx m = shapes::tetrahedron();
  // The path /dev/fd/N leads to the already open write end of the pipe, so the writer can be given
  // a pipe by name. It has no extension to go by, hence the "obj:" prefix.
  const std::string name = "/dev/fd/" + std::to_string(fds[1]);
  testing::internal::CaptureStderr();
  const bool ok = write_mesh_file(("obj:" + name).c_str(), &m);
  const std::string err = testing::internal::GetCapturedStderr();
  signal(SIGPIPE, old_handler);
  close(fds[1]);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "Writing " + name + "... \nfflush: Broken pipe\nError writing " + name + ".\n");
}

// ---- Whole files or nothing ---------------------------------------------------

struct PartWayCase {
  // An empty prefix leaves the choice of format to the extension in `file`.
  const char *prefix;
  const char *file;
};

class WritePartWay : public testing::TestWithParam<PartWayCase> {};

// Every write past 4 KB fails, as on a disk that fills up: the file that was
// there keeps its content and no temporary is left beside it.
TEST_P(WritePartWay, LeavesTheFileThatWasThere) {
  const PartWayCase &c = GetParam();
  TempDir dir;
  const std::string file = dir.write(c.file, "the only copy\n");
  // The mesh has to exceed 4096 bytes in every format listed. A smaller sphere, 30 by 40, already
  // takes about 45 KB as binary PLY.
  Polyx m = shapes::sphere(1.0f, 40, 40);
  bool ok;
  std::string err;
  {
    // The limit lives for this block only, so the checks below run without it; `ok` and `err` are
    // declared outside to outlast it.
    write_failures::FileSizeLimit limit(4096);
    testing::internal::CaptureStderr();
    ok = write_mesh_file((std::string(c.prefix) + file).c_str(), &m);
    err = testing::internal::GetCapturedStderr();
  }
  EXPECT_FALSE(ok);
  // The ray writer computes normals first, with their own progress line.
  const std::string tail =
      "\nfwrite: " + std::string(strerror(EFBIG)) + "\nError writing " + file + ".\n";
  EXPECT_EQ(err.rfind("Writing " + file + "... ", 0), 0u) << err;
  ASSERT_GE(err.size(), tail.size()) << err;
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
  // Had the writer opened the target itself, the old text would be gone by the time the write
  // failed. It survives only if the new data goes elsewhere first and takes the target's place on
  // success.
  EXPECT_EQ(read_all(file), "the only copy\n");
  EXPECT_EQ(entries(dir.path()), Names{c.file});
}

// No index is added here, so prefix and file together must stay distinct once punctuation becomes
// underscores: "ascii:m.ply" gives "ascii_m_ply".
std::string part_way_label(const testing::TestParamInfo<PartWayCase> &info) {
  std::string s = std::string(info.param.prefix) + info.param.file;
  for (char &c : s)
    if (!isalnum((unsigned char)c)) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Formats, WritePartWay,
                         testing::Values(PartWayCase{"ascii:", "m.ply"},
                                         PartWayCase{"le:", "m.ply"}, PartWayCase{"be:", "m.ply"},
                                         PartWayCase{"", "m.ray"}, PartWayCase{"", "m.obj"},
                                         PartWayCase{"", "m.off"}, PartWayCase{"", "m.sm"},
                                         PartWayCase{"", "m.cc"}),
                         part_way_label);

// A directory that cannot take the temporary: nothing is written, even to
// a file in it that could be written in place, and the file keeps its content.
TEST(WriteWhole, ReadOnlyDirectoryKeepsItsFile) {
  TempDir dir;
  // Opens the temporary directory to other users, so that the write under another identity gets as
  // far as the read-only directory inside.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string ro = dir.path() + "/ro";
  ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
  const std::string file = ro + "/m.ply";
  { std::ofstream(file) << "the only copy\n"; }
  // Anyone may write to the file itself, so a refusal can come only from the directory, which must
  // have been closed after the file was created in it.
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
  testing::internal::CaptureStderr();
  // Root ignores permission bits, so the write has to run without that privilege for the directory
  // mode to have an effect.
  const bool ok = write_failures::as_unprivileged([&] {
    Polyx m = shapes::tetrahedron();
    return write_mesh_file(file.c_str(), &m);
  });
  const std::string err = testing::internal::GetCapturedStderr();
  // Write permission comes back before any check, since without it an ordinary user could not
  // delete the file when the temporary directory is cleared away.
  chmod(ro.c_str(), 0755);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, std::string("fopen: ") + strerror(EACCES) + "\nError opening " + file +
                     " for writing.\n");
  EXPECT_EQ(read_all(file), "the only copy\n");
  EXPECT_EQ(entries(ro), Names{"m.ply"});
}

// A device is a stream, never replaced (as root a rename over /dev/null
// would succeed).
TEST(WriteWhole, DevicesStayDevices) {
  Polyx m = shapes::tetrahedron();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(write_mesh_file("ascii:/dev/null", &m));
  testing::internal::GetCapturedStderr();
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// ---- meshconv -------------------------------------------------------------

struct ToolRun {
  // A status of -1 means that the tool did not exit normally, for example because a signal ended
  // it, and so cannot be confused with a real exit code.
  int status = -1;
  std::string out, err;
};

// The command goes through the shell, which splits `args` at spaces. Output lands in two fixed
// files in `dir` that each call overwrites, so both are read before returning.
ToolRun meshconv(const TempDir &dir, const std::string &args) {
  ToolRun r;
  const std::string cmd = std::string(MESHCONV) + " " + args + " >" + dir.path() + "/stdout 2>" +
                          dir.path() + "/stderr";
  const int s = system(cmd.c_str());
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.out = read_all(dir.path() + "/stdout");
  r.err = read_all(dir.path() + "/stderr");
  return r;
}

TEST(Meshconv, HelpNamesEveryFormatAndPrefix) {
  TempDir dir;
  ToolRun r = meshconv(dir, "--help");
  EXPECT_EQ(r.status, 0);
  for (const char *word :
       {"Usage:", ".ply",           ".ray",  ".obj",       ".off",        ".sm",
        ".cc",    "norm:",          "cflt:", "ply:",       "ply_binary:", "ply_binary_be:",
        "be:",    "ply_binary_le:", "le:",   "ply_ascii:", "ply_asc:",    "ascii:",
        "asc:",   "ray:",           "obj:",  "off:",       "sm:",         "OFF",
        "3DS",    "VIVID"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(Meshconv, FailuresExitWithStatusOne) {
  TempDir dir;
  // The usage text is expected on stderr here, with status 1, whereas asking for help prints it to
  // stdout with status 0.
  ToolRun usage = meshconv(dir, "only-one-argument");
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.err.find("Usage:"), std::string::npos);

  ToolRun missing = meshconv(dir, dir.path() + "/missing.ply " + dir.path() + "/out.ply");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error reading file"), std::string::npos) << missing.err;

  const std::string in = dir.path() + "/in.ply";
  Polyx m = shapes::tetrahedron();
  testing::internal::CaptureStderr();
  // The input must be a valid mesh, so that the failure that follows comes from the output path
  // and not from reading.
  m.write_mesh(in.c_str());
  testing::internal::GetCapturedStderr();
  ToolRun unwritable = meshconv(dir, in + " /nonexistent-orvex-dir/out.obj");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("Error opening /nonexistent-orvex-dir/out.obj for writing.\n"),
            std::string::npos)
      << unwritable.err;
}

class MeshconvFrom : public testing::TestWithParam<const char *> {};

// Every written format converts back to binary PLY with the same mesh.
TEST_P(MeshconvFrom, ConvertsToPly) {
  TempDir dir;
  Polyx m = shapes::octahedron();
  const std::string in = dir.path() + "/in" + GetParam();
  testing::internal::CaptureStderr();
  m.write_mesh(in.c_str());
  testing::internal::GetCapturedStderr();
  ToolRun r = meshconv(dir, in + " le:" + dir.path() + "/out");
  ASSERT_EQ(r.status, 0) << r.err;
  Polyx back;
  ASSERT_TRUE(testfiles::read_capturing(dir.path() + "/out", back).ok);
  // Zero tolerance works for the text formats too, because these coordinates survive seven digits
  // unchanged; a shape with thirds in it would need a margin.
  expect_near(back.vertices, m.vertices, 0.0f, "vertices");
  EXPECT_TRUE(back.faces == m.faces);
}

INSTANTIATE_TEST_SUITE_P(Formats, MeshconvFrom,
                         testing::Values(".ply", ".obj", ".off", ".sm", ".ray"),
                         [](const testing::TestParamInfo<const char *> &i) {
                           return param_name(i.param);
                         });

// The conversion of a file into itself on a disk too full for the result:
// the only copy survives.
TEST(Meshconv, FullDiskKeepsTheOnlyCopy) {
  TempDir dir;
  const std::string fs = dir.path() + "/fs";
  ASSERT_EQ(mkdir(fs.c_str(), 0755), 0);
  // Declared after `dir` and therefore destroyed before it, so the mount is dealt with while the
  // directory beneath it still exists.
  write_failures::SmallTmpfs tmpfs(fs, 64);
  if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (it needs root)";
  const std::string a = fs + "/a.ply";
  // About 45 KB as binary PLY, twice that as text.
  Polyx m = shapes::sphere(1.0f, 30, 40);
  testing::internal::CaptureStderr();
  // The streamed text is evaluated only if the assertion fails. On success the capture is still
  // open, and the next line closes it.
  ASSERT_TRUE(write_mesh_file(a.c_str(), &m)) << testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStderr();
  const std::string before = read_all(a);
  // Input and output are the same file. The old copy keeps its space while the text result of
  // about 90 KB is being written, so the disk fills up before the result is complete.
  ToolRun r = meshconv(dir, a + " ply_ascii:" + a);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(strerror(ENOSPC)), std::string::npos) << r.err;
  EXPECT_EQ(read_all(a), before);
  EXPECT_EQ(entries(fs), Names{"a.ply"});
}

// Under an address-space limit: a point cloud read, then normals that do
// not fit. One line says so, status 1, the old file is untouched and the
// temporary gone. AddressSanitizer cannot run under ulimit -v at all.
TEST(Meshconv, OutOfMemoryEndsWithOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitized builds cannot run under ulimit -v";
#endif
  TempDir dir;
  // At 12 bytes a point the vertices take 12 MB. The count and the limit below belong together:
  // the limit must leave room to read the cloud but not to add the normals, so changing one means
  // adjusting the other.
  const int n = 1000000;
  dir.write("cloud.ply", "ply\nformat binary_little_endian 1.0\nelement vertex " +
                             std::to_string(n) +
                             "\nproperty float x\nproperty float y\nproperty float z\n"
                             "end_header\n" +
                             std::string(12 * size_t(n), '\0'));
  dir.write("out.ply", "the only copy\n");
  const std::string cmd = "cd " + dir.path() + " && ulimit -v 45000 && " + MESHCONV +
                          " cloud.ply norm:ascii:out.ply 2>err.txt";
  // The limit is set inside a separate bash, so it binds the tool and not the test process. The
  // command is wrapped in single quotes and so must not contain any itself.
  const int s = system(("bash -c '" + cmd + "'").c_str());
  EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 1) << s;
  const std::string err = read_all(dir.path() + "/err.txt");
  // Picks out the last line: the search starts just before the final newline. In "a\nb\n" it
  // starts at index 2, finds the newline at 1 and leaves "b\n". With a single line nothing is
  // found, and npos + 1 wraps to 0, which keeps the whole text.
  EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1),
            std::string(MESHCONV) + ": out of memory\n")
      << err;
  EXPECT_EQ(read_all(dir.path() + "/out.ply"), "the only copy\n");
  // The additional parentheses keep the preprocessor from splitting the braced list at its commas
  // into separate macro arguments.
  EXPECT_EQ(entries(dir.path()), (Names{"cloud.ply", "err.txt", "out.ply"}));
}

}  // namespace
