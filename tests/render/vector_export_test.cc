#include "render/vector_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "lines/draw_options.h"
#include "lines/line_pass.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "render/line_drawing.h"
#include "render/plot_paths.h"
#include "render/textured_strokes.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"

using namespace polyx;
using namespace orvex;

namespace {

constexpr int kSize = 200;

// A camera of the kind the viewer sets up: a rigid modelview, a glFrustum
// projection of half-extent `half` at the near plane, a square viewport, and
// a depth buffer that hides nothing.
struct Frame {
  Xform modelview;
  double projection[16] = {};
  int viewport[4] = {0, 0, kSize, kSize};
  std::vector<float> depth = std::vector<float>(kSize * kSize, 1.0f);

  Frame(double near, double far, double half) {
    const double n = near, f = far;
    projection[0] = projection[5] = n / half;
    projection[10] = -(f + n) / (f - n);
    projection[11] = -1;
    projection[14] = -2 * f * n / (f - n);
  }
  // The eye at `eye` looking at the origin with z up.
  void look_from(const point &eye) {
    const vec f = normalized(point(0, 0, 0) - eye);
    const vec s = normalized(cross(f, vec(0, 0, 1)));
    const vec u = cross(s, f);
    for (int i = 0; i < 3; i++) {
      modelview[4 * i] = s[i];
      modelview[4 * i + 1] = u[i];
      modelview[4 * i + 2] = -f[i];
      modelview[4 * i + 3] = 0;
    }
    modelview[12] = -dot(s, eye);
    modelview[13] = -dot(u, eye);
    modelview[14] = dot(f, eye);
    modelview[15] = 1;
  }
  VectorInput input(const LinePassState &pass, bool hidden = false) const {
    VectorInput in;
    in.pass = &pass;
    in.width = in.height = kSize;
    in.modelview = modelview.data();
    in.projection = projection;
    in.viewport = viewport;
    in.depth = depth.data();
    in.hidden_lines = hidden;
    return in;
  }
};

Polyx &sphere() {
  static Polyx m = [] {
    Polyx s = shapes::sphere(1.0f, 60, 120);
    s.ensure_strips();
    s.ensure_curv_derivs();
    return s;
  }();
  return m;
}

Polyx &torus() { return shapes::line_torus(); }

// The sphere seen from (0, 0, 4).
Frame sphere_frame() {
  Frame fr(1.0, 10.0, 0.4);
  fr.modelview[14] = -4;
  return fr;
}

DrawOptions contours_only() {
  DrawOptions o;
  o.draw_suggestive_contours = 0;
  return o;
}

// The view of the frame's modelview, as a frame of the viewer makes it.
View view_of(const Frame &fr, const DrawOptions &o, float feature_scale = 0.05f) {
  return make_view(fr.modelview, o, feature_scale, kSize, kSize, point());
}

// The torus seen obliquely, with its suggestive contours.
Frame torus_frame() {
  Frame fr(1.0, 10.0, 0.5);
  fr.look_from(point(0.3f, -3.0f, 2.0f));
  return fr;
}

using testfiles::read_all;

std::string attribute(const std::string &tag, const std::string &name) {
  const size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

struct SvgPath {
  std::string stroke, dash, opacity, linecap, clip;
  float width = 0;
  std::vector<std::pair<double, double>> points;
  bool closed = false;
};

// A <g> of the file: its attributes as written, its parent's id and the
// paths directly in it.
struct SvgGroup {
  std::string id, label, groupmode, clip, style, parent;
  std::vector<SvgPath> paths;
};

struct SvgDoc {
  std::string root;              // the <svg ...> tag
  std::vector<SvgGroup> groups;  // in document order
  size_t images = 0;
  std::vector<std::string> clips;  // ids of the clip paths
  std::vector<std::string> fills;  // every fill attribute outside the clip paths
  const SvgGroup *group(const std::string &id) const {
    for (const SvgGroup &g : groups)
      if (g.id == id) return &g;
    return nullptr;
  }
};

SvgPath parse_path(const std::string &tag) {
  SvgPath p;
  p.stroke = attribute(tag, "stroke");
  p.width = std::stof(attribute(tag, "stroke-width"));
  p.dash = attribute(tag, "stroke-dasharray");
  p.opacity = attribute(tag, "stroke-opacity");
  p.linecap = attribute(tag, "stroke-linecap");
  p.clip = attribute(tag, "clip-path");
  std::istringstream d(attribute(tag, "d"));
  std::string cmd;
  double x, y;
  while (d >> cmd) {
    if (cmd == "Z") {
      p.closed = true;
    } else {
      d >> y;
      x = std::stod(cmd.substr(1));
      p.points.emplace_back(x, y);
    }
  }
  return p;
}

SvgDoc parse_svg(const std::string &svg) {
  SvgDoc doc;
  std::vector<size_t> open;  // indices of the groups around the current tag
  int in_defs = 0;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at);
    auto starts = [&](const char *s) { return tag.rfind(s, 0) == 0; };
    if (starts("<svg ")) {
      doc.root = tag;
    } else if (starts("<defs")) {
      in_defs++;
    } else if (starts("</defs")) {
      in_defs--;
    } else if (starts("<clipPath ")) {
      doc.clips.push_back(attribute(tag, "id"));
    } else if (in_defs) {
      continue;
    } else if (starts("<g ")) {
      SvgGroup g;
      g.id = attribute(tag, "id");
      g.label = attribute(tag, "inkscape:label");
      g.groupmode = attribute(tag, "inkscape:groupmode");
      g.clip = attribute(tag, "clip-path");
      g.style = attribute(tag, "style");
      if (!open.empty()) g.parent = doc.groups[open.back()].id;
      open.push_back(doc.groups.size());
      doc.groups.push_back(g);
    } else if (starts("</g")) {
      open.pop_back();
    } else if (starts("<image")) {
      doc.images++;
    } else if (starts("<path ")) {
      EXPECT_FALSE(open.empty()) << "a path outside every group";
      if (!open.empty()) doc.groups[open.back()].paths.push_back(parse_path(tag));
    }
    if (!in_defs && !starts("</") && !attribute(tag, "fill").empty())
      doc.fills.push_back(attribute(tag, "fill"));
  }
  return doc;
}

// The paths of an SVG file by the id of their group.
std::map<std::string, std::vector<SvgPath>> svg_groups(const std::string &svg) {
  std::map<std::string, std::vector<SvgPath>> groups;
  for (const SvgGroup &g : parse_svg(svg).groups) {
    std::vector<SvgPath> &paths = groups[g.id];
    paths.insert(paths.end(), g.paths.begin(), g.paths.end());
  }
  return groups;
}

size_t segment_count(const LinePassState &pass) {
  size_t n = 0;
  for (const LineBuffer *b : {&pass.before_mesh, &pass.after_mesh, &pass.after_textured})
    for (const LineBatch &batch : b->batches)
      if (batch.primitive == LineBatch::kLines) n += batch.count / 2;
  return n;
}

size_t path_count(const std::map<std::string, std::vector<SvgPath>> &groups) {
  size_t n = 0;
  for (const auto &g : groups) n += g.second.size();
  return n;
}

// The id of a batch's part: its kind's, or the hidden copy's without depth test.
std::string part_id(const LineBatch &b) {
  return line_copy_id(b.kind, b.depth_test ? LineCopy::visible : LineCopy::hidden);
}

std::string hex(const float rgba[4]) {
  char buf[8];
  snprintf(buf, sizeof buf, "#%02x%02x%02x", (int)std::lround(rgba[0] * 255),
           (int)std::lround(rgba[1] * 255), (int)std::lround(rgba[2] * 255));
  return buf;
}

// Writes the SVG of `in` and returns its groups.
std::map<std::string, std::vector<SvgPath>> export_svg(const VectorInput &in,
                                                       const testfiles::TempDir &dir) {
  const std::string path = dir.path() + "/out.svg";
  std::string error;
  EXPECT_TRUE(write_vector_drawing(path, in, &error)) << error;
  return svg_groups(read_all(path));
}

// The contour circle of a sphere of radius 1 seen from distance 4: it lies at
// z = 1/4 with radius sqrt(15)/4, so its image radius is
// (size / 2) * (near / half) * radius / (4 - 1/4).
double sphere_image_radius() { return kSize / 2.0 * (1.0 / 0.4) * std::sqrt(15.0) / 4 / 3.75; }

}  // namespace

TEST(VectorExport, SphereContourIsOneClosedCircle) {
  const Frame fr = sphere_frame();
  LinePassState pass;
  const DrawOptions o = contours_only();
  build_line_pass(sphere(), o, view_of(fr, o), pass);
  testfiles::TempDir dir;
  const auto groups = export_svg(fr.input(pass), dir);
  ASSERT_EQ(groups.count("occluding_contours"), 1u);
  const std::vector<SvgPath> &paths = groups.at("occluding_contours");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_TRUE(paths[0].closed);
  EXPECT_EQ(paths[0].stroke, "#000000");
  EXPECT_EQ(paths[0].width, 2.5f);
  const double r = sphere_image_radius();
  EXPECT_GE(paths[0].points.size(), 100u);
  for (const auto &[x, y] : paths[0].points)
    EXPECT_NEAR(std::hypot(x - kSize / 2.0, y - kSize / 2.0), r, 0.01 * r);
}

// Chaining joins the extracted segments: at least ten of them per path.
TEST(VectorExport, ChainingJoinsSegments) {
  struct Case {
    const char *name;
    Polyx &mesh;
    Frame frame;
    bool suggestive;
  };
  const Case cases[] = {{"sphere", sphere(), sphere_frame(), false},
                        {"torus", torus(), torus_frame(), true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DrawOptions o = contours_only();
    o.draw_suggestive_contours = c.suggestive;
    LinePassState pass;
    build_line_pass(c.mesh, o, view_of(c.frame, o), pass);
    testfiles::TempDir dir;
    const size_t paths = path_count(export_svg(c.frame.input(pass), dir));
    const size_t segments = segment_count(pass);
    printf("%s: %zu segments, %zu paths\n", c.name, segments, paths);
    EXPECT_GT(paths, 0u);
    EXPECT_GE(segments, 10 * paths);
  }
}

// A surface in front over the left half hides the contour there; with hidden
// lines on, the hidden copy holds that half alone, dashed and grey.
TEST(VectorExport, NearDepthHidesTheLeftHalf) {
  Frame fr = sphere_frame();
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize / 2; x++) fr.depth[y * kSize + x] = 0.0f;
  const double r = sphere_image_radius();
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden lines" : "visible only");
    DrawOptions o = contours_only();
    o.draw_hidden_lines = hidden;
    LinePassState pass;
    build_line_pass(sphere(), o, view_of(fr, o), pass);
    testfiles::TempDir dir;
    const auto groups = export_svg(fr.input(pass, hidden), dir);
    ASSERT_EQ(groups.count("occluding_contours"), 1u);
    // Where the contour passes behind the near surface's edge, within a
    // pixel of it, only the part of its stroke off that surface shows: those
    // paths are clipped to it.
    std::vector<SvgPath> seen;
    for (const SvgPath &p : groups.at("occluding_contours")) {
      if (p.clip.empty()) {
        seen.push_back(p);
        continue;
      }
      EXPECT_EQ(p.clip, "url(#off-mesh)");
      for (const auto &[x, y] : p.points) EXPECT_NEAR(x, kSize / 2.0 - 0.75, 0.75);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].closed);
    EXPECT_TRUE(seen[0].dash.empty());
    double max_x = 0;
    // One pixel of bleed: the depth test looks at the neighbouring pixels.
    for (const auto &[x, y] : seen[0].points) {
      EXPECT_GE(x, kSize / 2.0 - 1.5);
      max_x = std::max(max_x, x);
    }
    EXPECT_NEAR(max_x, kSize / 2.0 + r, 0.01 * r);

    EXPECT_EQ(groups.count("hidden_occluding_contours"), hidden ? 1u : 0u);
    if (!hidden) continue;
    const std::vector<SvgPath> &dashed = groups.at("hidden_occluding_contours");
    ASSERT_EQ(dashed.size(), 1u);
    EXPECT_FALSE(dashed[0].closed);
    EXPECT_FALSE(dashed[0].dash.empty());
    EXPECT_EQ(dashed[0].stroke, "#8c8c8c");  // 0.55 grey
    EXPECT_EQ(dashed[0].width, 1.5f);
    // It ends where the visible part, and the part clipped off the mesh, begin.
    double min_hidden_x = kSize, max_hidden_x = 0;
    for (const auto &[x, y] : dashed[0].points) {
      min_hidden_x = std::min(min_hidden_x, x);
      max_hidden_x = std::max(max_hidden_x, x);
    }
    EXPECT_NEAR(max_hidden_x, kSize / 2.0 - 1, 0.01);
    EXPECT_NEAR(min_hidden_x, kSize / 2.0 - r, 0.01 * r);
  }
}

// Every line kind in its own group, with the colours and widths of the pass.
TEST(VectorExport, EveryKindInItsGroup) {
  // Near surfaces in stripes, so that each kind keeps visible and hidden lines.
  Frame fr = torus_frame();
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++)
      if (x / 20 % 2 == 0) fr.depth[y * kSize + x] = 0.0f;
  DrawOptions o = contours_only();
  o.draw_exterior_silhouette = o.draw_occluding_contours = o.draw_suggestive_contours = 1;
  o.draw_suggestive_highlights = o.draw_principal_highlights_r = 1;
  o.draw_principal_highlights_v = o.draw_ridges = o.draw_valleys = 1;
  o.draw_apparent_ridges = o.draw_k_zero = o.draw_h_zero = o.draw_dwkr = 1;
  o.draw_isophotes = o.draw_topo_lines = o.draw_hidden_lines = 1;
  o.draw_in_color = 1;
  o.trim_sc = 0;
  o.num_isophotes = o.num_topo_lines = 4;
  LinePassState pass;
  build_line_pass(torus(), o, view_of(fr, o), pass);
  testfiles::TempDir dir;
  const std::string path = dir.path() + "/kinds.svg";
  std::string error;
  ASSERT_TRUE(write_vector_drawing(path, fr.input(pass, true), &error)) << error;
  const std::string svg = read_all(path);
  const auto groups = svg_groups(svg);

  std::set<std::string> kinds;
  for (const LineBuffer *b : {&pass.before_mesh, &pass.after_mesh, &pass.after_textured})
    for (const LineBatch &batch : b->batches) {
      ASSERT_NE(batch.kind, LineKind::unnamed);
      const std::string id = part_id(batch);
      kinds.insert(id);
      if (batch.count < 2 || batch.primitive != LineBatch::kLines) continue;
      SCOPED_TRACE(id);
      ASSERT_EQ(groups.count(id), 1u);
      const std::string colour = hex(b->vertices[batch.first].rgba);
      bool found = false;
      for (const SvgPath &p : groups.at(id)) found |= p.stroke == colour && p.width == batch.width;
      EXPECT_TRUE(found) << colour << " at " << batch.width;
    }
  // Each group once; the boundaries are absent only because a torus has none.
  // The kinds' groups are the sub-layers of one layer per kind.
  std::set<std::string> ids;
  for (const auto &g : groups)
    if (g.first.rfind("layer-", 0) != 0) ids.insert(g.first);
  EXPECT_EQ(ids, kinds);
  for (const std::string &k : kinds)
    EXPECT_EQ(svg.find("id=\"" + k + "\""), svg.rfind("id=\"" + k + "\"")) << k;
  for (const char *k : {"occluding_contours", "suggestive_contours", "hidden_suggestive_contours",
                        "exterior_silhouette", "ridges", "valleys", "principal_highlights",
                        "apparent_ridges", "isophotes", "topo_lines", "hidden_ridges"})
    EXPECT_EQ(kinds.count(k), 1u) << k;
}

// The output parses as XML, with and without an embedded background.
TEST(VectorExport, SvgIsWellFormed) {
  const Frame fr = torus_frame();
  DrawOptions o = contours_only();
  o.draw_suggestive_contours = o.draw_hidden_lines = 1;
  LinePassState pass;
  build_line_pass(torus(), o, view_of(fr, o), pass);
  std::vector<unsigned char> rgb(kSize * kSize * 3, 200);
  testfiles::TempDir dir;
  for (const bool background : {false, true}) {
    VectorInput in = fr.input(pass, true);
    if (background) in.background_rgb = rgb.data();
    const std::string path = dir.path() + (background ? "/bg.svg" : "/plain.svg");
    std::string error;
    ASSERT_TRUE(write_vector_drawing(path, in, &error)) << error;
    const std::string cmd =
        "python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' " + path;
    EXPECT_EQ(system(cmd.c_str()), 0) << path;
    // The PNG signature, base64-encoded, opens the embedded image.
    EXPECT_EQ(read_all(path).find("data:image/png;base64,iVBORw0KGgo") != std::string::npos,
              background);
  }
}

TEST(VectorExport, PdfHasTheDrawing) {
  const Frame fr = sphere_frame();
  LinePassState pass;
  const DrawOptions o = contours_only();
  build_line_pass(sphere(), o, view_of(fr, o), pass);
  testfiles::TempDir dir;
  const std::string path = dir.path() + "/out.pdf";
  std::string error;
  ASSERT_TRUE(write_vector_drawing(path, fr.input(pass), &error)) << error;
  const std::string pdf = read_all(path);
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_GT(pdf.size(), 500u);
  if (system("command -v pdftoppm >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdftoppm not installed; the page was not rasterised";
  }
  const std::string cmd = "pdftoppm -gray -r 72 -singlefile " + path + " " + dir.path() + "/page";
  ASSERT_EQ(system(cmd.c_str()), 0);
  const std::string pgm = read_all(dir.path() + "/page.pgm");
  // P5 header, then one byte per pixel: the contour's ring is dark, its
  // centre and corners light.
  std::istringstream header(pgm);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  header >> magic >> w >> h >> maxval;
  ASSERT_EQ(magic, "P5");
  ASSERT_EQ(w, kSize);
  ASSERT_EQ(h, kSize);
  const unsigned char *px =
      reinterpret_cast<const unsigned char *>(pgm.data()) + pgm.size() - (size_t)w * h;
  const double r = sphere_image_radius();
  int dark_on_ring = 0, dark_elsewhere = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (px[y * w + x] > 100) continue;
      const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
      (std::abs(d - r) < 3 ? dark_on_ring : dark_elsewhere)++;
    }
  EXPECT_GT(dark_on_ring, (int)(2 * M_PI * r));
  EXPECT_EQ(dark_elsewhere, 0);
}

// Failures come back as messages and leave nothing behind.
TEST(VectorExport, FailuresLeaveNoFile) {
  const Frame fr = sphere_frame();
  LinePassState pass;
  const DrawOptions o = contours_only();
  build_line_pass(sphere(), o, view_of(fr, o), pass);
  testfiles::TempDir dir;
  struct Case {
    const char *name;
    std::string path;
    bool drop_depth;
    int width;
  };
  const Case cases[] = {
      {"unknown extension", dir.path() + "/out.png", false, kSize},
      {"missing directory", dir.path() + "/no/such/dir/out.svg", false, kSize},
      {"missing depth", dir.path() + "/out.pdf", true, kSize},
      {"image smaller than the viewport", dir.path() + "/out.svg", false, kSize / 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VectorInput in = fr.input(pass);
    if (c.drop_depth) in.depth = nullptr;
    in.width = c.width;
    std::string error;
    EXPECT_FALSE(write_vector_drawing(c.path, in, &error));
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(access(c.path.c_str(), F_OK), 0);
  }
  // Nothing else in the directory either, such as a temporary file.
  EXPECT_NE(system(("ls -A " + dir.path() + " | grep -q .").c_str()), 0);
}

// A FIFO, or a link to one, gets the whole drawing as a reader takes it,
// and stays a FIFO.
TEST(VectorExport, StreamsToAFifo) {
  const Frame fr = sphere_frame();
  LinePassState pass;
  const DrawOptions o = contours_only();
  build_line_pass(sphere(), o, view_of(fr, o), pass);
  testfiles::TempDir dir;
  struct Case {
    const char *ext, *head, *tail;
    bool through_link;
  };
  const Case cases[] = {
      {"svg", "<?xml", "</svg>\n", false},
      {"pdf", "%PDF-", "%%EOF\n", false},
      {"svg", "<?xml", "</svg>\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.through_link ? " through a link" : ""));
    const std::string fifo = dir.path() + "/fifo-" + c.ext + (c.through_link ? "-linked" : "");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = fifo + "." + c.ext;
    ASSERT_EQ(
        c.through_link ? symlink(fifo.c_str(), target.c_str()) : link(fifo.c_str(), target.c_str()),
        0);
    // The test holds a writer of its own until the drawing is written, so
    // that the reader sees the end of the file then, and only then, even
    // when the FIFO was never opened.
    const int read_fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(read_fd, 0);
    const int held = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(fcntl(read_fd, F_SETFL, 0), 0);
    std::string got;
    std::thread reader([&] {
      char buf[4096];
      ssize_t n;
      while ((n = read(read_fd, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    });
    std::string error;
    const bool ok = write_vector_drawing(target, fr.input(pass), &error);
    close(held);
    reader.join();
    close(read_fd);
    EXPECT_TRUE(ok) << error;
    ASSERT_GT(got.size(), strlen(c.head) + strlen(c.tail));
    EXPECT_EQ(got.compare(0, strlen(c.head), c.head), 0);
    EXPECT_EQ(got.compare(got.size() - strlen(c.tail), strlen(c.tail), c.tail), 0);
    if (std::string(c.ext) == "svg") {
      const std::string regular = dir.path() + "/regular.svg";
      ASSERT_TRUE(write_vector_drawing(regular, fr.input(pass), &error)) << error;
      EXPECT_EQ(got, read_all(regular));
    }
    struct stat st;
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(c.through_link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A device that refuses the bytes (a full one, a pipe with no reader) is a
// failure that says why, and the link to it stays a link.
TEST(VectorExport, AFailedStreamIsAFailure) {
  const Frame fr = sphere_frame();
  LinePassState pass;
  const DrawOptions o = contours_only();
  build_line_pass(sphere(), o, view_of(fr, o), pass);
  testfiles::TempDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  void (*old_handler)(int) = signal(SIGPIPE, SIG_IGN);
  struct Case {
    std::string device, name, why;
  };
  const Case cases[] = {
      {"/dev/full", "full.svg", "No space left on device"},
      {"/dev/full", "full.pdf", "No space left on device"},
      {"/proc/self/fd/" + std::to_string(fds[1]), "closed.svg", "Broken pipe"},
      {"/proc/self/fd/" + std::to_string(fds[1]), "closed.pdf", "Broken pipe"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = dir.path() + "/" + c.name;
    ASSERT_EQ(symlink(c.device.c_str(), link.c_str()), 0);
    std::string error;
    EXPECT_FALSE(write_vector_drawing(link, fr.input(pass), &error));
    EXPECT_EQ(error.find(link), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  signal(SIGPIPE, old_handler);
  close(fds[1]);
}

// The bunny's contours, when the mesh is installed: chaining still joins at
// least ten segments per path on a real mesh.
TEST(VectorExport, BunnyContoursChain) {
  const char *file = "/usr/share/glmark2/models/bunny.obj";
  if (access(file, R_OK) != 0) GTEST_SKIP() << file << " not installed";
  std::unique_ptr<Polyx> mesh(Polyx::read_mesh(file));
  ASSERT_TRUE(mesh);
  mesh->ensure_strips();
  mesh->ensure_curv_derivs();
  mesh->ensure_bounding_sphere();
  const DrawOptions o = contours_only();
  const float feature_scale = compute_feature_scale(*mesh);
  const Polyx::BSphere &bs = mesh->bounding_sphere;
  const double dist = 3.5 / o.field_of_view * bs.radius;
  Frame fr(0.5 * dist, 2 * dist, 0.3 * 0.5 * dist);
  fr.modelview = default_view_xf(bs.center, bs.radius, o.field_of_view);
  LinePassState pass;
  build_line_pass(*mesh, o, view_of(fr, o, feature_scale), pass);
  testfiles::TempDir dir;
  const size_t paths = path_count(export_svg(fr.input(pass), dir));
  const size_t segments = segment_count(pass);
  printf("bunny contours: %zu segments, %zu paths\n", segments, paths);
  EXPECT_GT(paths, 0u);
  EXPECT_GE(segments, 10 * paths);
}

namespace {

// The sphere frame with the sphere's image disc (radius `covered` pixels)
// marked covered in the depth buffer, or nothing when `covered` is 0. The
// contour's depth is 0.815; the disc's lies behind it, as the mesh's
// polygon offset leaves the surface at its outline.
Frame covered_sphere_frame(double covered) {
  Frame fr = sphere_frame();
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++)
      if (std::hypot(x + 0.5 - kSize / 2.0, y + 0.5 - kSize / 2.0) < covered)
        fr.depth[y * kSize + x] = 0.9f;
  return fr;
}

std::string write_and_read(const VectorInput &in, const std::string &path,
                           VectorReport *report = nullptr) {
  std::string error;
  EXPECT_TRUE(write_vector_drawing(path, in, &error, report)) << error;
  return read_all(path);
}

// A PDF's page as grey pixels at 72 dpi, or empty when pdftoppm is absent.
std::vector<unsigned char> pdf_page(const std::string &pdf, const testfiles::TempDir &dir, int &w,
                                    int &h) {
  if (system("command -v pdftoppm >/dev/null 2>&1") != 0) return {};
  const std::string cmd = "pdftoppm -gray -r 72 -singlefile " + pdf + " " + dir.path() + "/page";
  EXPECT_EQ(system(cmd.c_str()), 0);
  const std::string pgm = read_all(dir.path() + "/page.pgm");
  std::istringstream header(pgm);
  std::string magic;
  int maxval = 0;
  header >> magic >> w >> h >> maxval;
  EXPECT_EQ(magic, "P5");
  const unsigned char *px =
      reinterpret_cast<const unsigned char *>(pgm.data()) + pgm.size() - (size_t)w * h;
  return std::vector<unsigned char>(px, px + (size_t)w * h);
}

DrawOptions every_kind() {
  DrawOptions o = contours_only();
  o.draw_exterior_silhouette = o.draw_occluding_contours = o.draw_suggestive_contours = 1;
  o.draw_suggestive_highlights = o.draw_principal_highlights_r = 1;
  o.draw_principal_highlights_v = o.draw_ridges = o.draw_valleys = 1;
  o.draw_apparent_ridges = o.draw_k_zero = o.draw_h_zero = o.draw_dwkr = 1;
  o.draw_isophotes = o.draw_topo_lines = o.draw_hidden_lines = 1;
  o.num_isophotes = o.num_topo_lines = 4;
  return o;
}

}  // namespace

// Each kind is an Inkscape layer labelled with its name, holding its visible
// and hidden parts as sub-layers, in a file that declares the namespace.
TEST(VectorExport, InkscapeLayerPerKind) {
  const Frame fr = torus_frame();
  const DrawOptions o = every_kind();
  LinePassState pass;
  build_line_pass(torus(), o, view_of(fr, o), pass);
  testfiles::TempDir dir;
  const SvgDoc doc = parse_svg(write_and_read(fr.input(pass, true), dir.path() + "/l.svg"));
  EXPECT_NE(doc.root.find("xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\""),
            std::string::npos);
  std::set<std::string> kinds;
  for (const LineBuffer *b : {&pass.before_mesh, &pass.after_mesh, &pass.after_textured})
    for (const LineBatch &batch : b->batches) kinds.insert(part_id(batch));
  size_t checked_hidden = 0;
  for (const std::string &id : kinds) {
    SCOPED_TRACE(id);
    const bool hidden = id.rfind("hidden_", 0) == 0;
    const std::string kind = hidden ? id.substr(7) : id;
    const SvgGroup *layer = doc.group("layer-" + kind);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->groupmode, "layer");
    EXPECT_EQ(layer->parent, "");
    std::string label = kind;
    std::replace(label.begin(), label.end(), '_', ' ');
    EXPECT_EQ(layer->label, label);
    const SvgGroup *part = doc.group(id);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->groupmode, "layer");
    EXPECT_EQ(part->parent, "layer-" + kind);
    EXPECT_EQ(part->label, hidden ? "hidden" : "visible");
    checked_hidden += hidden;
  }
  EXPECT_GE(checked_hidden, 8u);
  // Nothing but the layers and their parts.
  for (const SvgGroup &g : doc.groups) EXPECT_EQ(g.groupmode, "layer") << g.id;
}

// The exterior silhouette is drawn before the mesh, which covers what lies on
// it: only the outside of the stroke shows. Its paths are clipped to what the
// depth shows uncovered, and paths that lie wholly on the mesh are left out.
TEST(VectorExport, SilhouetteShowsOffTheMeshOnly) {
  const double r = sphere_image_radius();
  struct Case {
    const char *name;
    double covered;  // radius of the covered disc in pixels
    bool paths;
  };
  const Case cases[] = {
      {"nothing covered", 0, true},
      {"the sphere covered", r, true},
      {"a larger disc covered", r + 10, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Frame fr = covered_sphere_frame(c.covered);
    DrawOptions o = contours_only();
    o.draw_occluding_contours = 0;
    o.draw_exterior_silhouette = 1;
    LinePassState pass;
    build_line_pass(sphere(), o, view_of(fr, o), pass);
    testfiles::TempDir dir;
    const SvgDoc doc = parse_svg(write_and_read(fr.input(pass), dir.path() + "/s.svg"));
    const SvgGroup *part = doc.group("exterior_silhouette");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(!part->paths.empty(), c.paths);
    if (c.covered > 0 && c.paths) {
      EXPECT_EQ(part->clip, "url(#off-mesh)");
      EXPECT_EQ(doc.clips, std::vector<std::string>({"off-mesh"}));
    }
    for (const SvgPath &p : part->paths) {
      EXPECT_EQ(p.width, 6.0f);
      EXPECT_EQ(p.linecap, "round");  // the dots of the silhouette's joints
    }
    // The same clip in the PDF: dark only outside the covered disc.
    const std::string pdf = dir.path() + "/s.pdf";
    write_and_read(fr.input(pass), pdf);
    int w = 0, h = 0;
    const std::vector<unsigned char> page = pdf_page(pdf, dir, w, h);
    if (page.empty()) continue;
    int dark_inside = 0, dark_outside = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        if (page[y * w + x] > 100) continue;
        const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
        (c.covered > 0 && d < c.covered - 1 ? dark_inside : dark_outside)++;
      }
    EXPECT_EQ(dark_inside, 0);
    EXPECT_EQ(dark_outside > (int)(2 * M_PI * r), c.paths);
  }
}

// The band of an image across a line: its darkness, and the width and
// centre of a stroke of that darkness with the same ink.
TEST(VectorExport, BandProfileAcrossALine) {
  const int w = 40, h = 20;
  // Darkness by column, the line along y through x = 20 with the normal +x.
  struct Case {
    const char *name;
    double from, to, dark;    // the band's columns [from, to) and darkness
    double gap_from, gap_to;  // a second band, left out as another line's
    double peak, width, offset;
  };
  const Case cases[] = {
      {"centred, 4 wide", 18, 22, 1.0, 0, 0, 1.0, 4, 0},
      {"one side, 4 wide", 20, 24, 1.0, 0, 0, 1.0, 4, 2},
      {"half dark, 2 wide", 19, 21, 0.5, 0, 0, 0.5, 2, 0},
      {"a neighbour beyond a gap", 18, 22, 1.0, 25, 29, 1.0, 4, 0},
      {"nothing", 0, 0, 0.0, 0, 0, 0.0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> img((size_t)w * h, 0.0f);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        if (x >= c.from && x < c.to) img[(size_t)y * w + x] = (float)c.dark;
        if (x >= c.gap_from && x < c.gap_to) img[(size_t)y * w + x] = 1.0f;
      }
    const BandProfile p = band_profile(img.data(), w, h, 20.0, 10.0, 1.0, 0.0);
    EXPECT_NEAR(p.peak, c.peak, 0.01);
    EXPECT_NEAR(p.width, c.width, 0.3);
    EXPECT_NEAR(p.offset, c.offset, 0.2);
  }
}

// The texture-mapped contours become strokes along the zero set of n.v with
// the width, place and darkness that an image of the band gives: here a
// ring 4 pixels wide just inside the sphere's outline. Without the image,
// a fixed width and a note; without the mesh, a note and no strokes.
TEST(VectorExport, TexturedContoursFollowTheirBand) {
  const double r = sphere_image_radius();
  const Frame fr = covered_sphere_frame(r);
  DrawOptions o = contours_only();
  o.texture_mapping = 1;
  LinePassState pass;
  build_line_pass(sphere(), o, view_of(fr, o), pass);
  ASSERT_TRUE(pass.textured);
  std::vector<float> band((size_t)kSize * kSize, 0.0f);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const double d = std::hypot(x + 0.5 - kSize / 2.0, y + 0.5 - kSize / 2.0);
      if (d < r && d > r - 4) band[(size_t)y * kSize + x] = 1.0f;
    }
  struct Case {
    const char *name;
    bool mesh, image;
    double width, radius;  // of the strokes, about the centre
    bool note;
  };
  const Case cases[] = {
      {"band image", true, true, 4, r - 2, false},
      {"no band image", true, false, 8, r, true},
      {"no mesh", false, true, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VectorInput in = fr.input(pass);
    if (c.mesh) {
      in.mesh = &sphere();
      in.options = &o;
    }
    if (c.image) in.band_darkness[0] = band.data();
    testfiles::TempDir dir;
    VectorReport report;
    const SvgDoc doc = parse_svg(write_and_read(in, dir.path() + "/t.svg", &report));
    EXPECT_EQ(!report.notes.empty(), c.note);
    const SvgGroup *part = doc.group("textured_occluding_contours");
    if (!c.mesh) {
      EXPECT_EQ(part, nullptr);
      EXPECT_NE(report.notes[0].find("not drawn"), std::string::npos) << report.notes[0];
      continue;
    }
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->parent, "layer-occluding_contours");
    EXPECT_EQ(part->clip, "url(#on-mesh)");
    EXPECT_EQ(part->style, "mix-blend-mode:multiply");
    double length = 0;
    for (const SvgPath &p : part->paths) {
      EXPECT_EQ(p.stroke, "#0d0d0d");  // the textures' grey
      EXPECT_NEAR(p.width, c.width, 0.5);
      EXPECT_TRUE(p.opacity.empty() || std::stod(p.opacity) > 0.9) << p.opacity;
      for (size_t i = 0; i < p.points.size(); i++) {
        EXPECT_NEAR(std::hypot(p.points[i].first - kSize / 2.0, p.points[i].second - kSize / 2.0),
                    c.radius, 0.5);
        if (i > 0)
          length += std::hypot(p.points[i].first - p.points[i - 1].first,
                               p.points[i].second - p.points[i - 1].second);
      }
    }
    EXPECT_NEAR(length, 2 * M_PI * c.radius, 0.05 * 2 * M_PI * c.radius);
  }
}

// White lines (principal highlights on a grey mesh) are invisible on white
// paper: a drawing without the shading under them says so; with it, not.
TEST(VectorExport, WhiteLinesAreNotedWithoutAShading) {
  const Frame fr = torus_frame();
  DrawOptions o = contours_only();
  o.draw_principal_highlights_r = o.draw_principal_highlights_v = 1;
  o.mesh_style = MeshStyle::gray;
  LinePassState pass;
  // A feature scale that puts the torus's highlights above their threshold.
  build_line_pass(torus(), o, view_of(fr, o, 0.5f), pass);
  std::vector<unsigned char> grey((size_t)kSize * kSize * 3, 166);
  for (const bool shading : {false, true}) {
    SCOPED_TRACE(shading ? "shading" : "no shading");
    VectorInput in = fr.input(pass);
    if (shading) in.background_rgb = grey.data();
    testfiles::TempDir dir;
    VectorReport report;
    const SvgDoc doc = parse_svg(write_and_read(in, dir.path() + "/w.svg", &report));
    const SvgGroup *part = doc.group("principal_highlights");
    ASSERT_NE(part, nullptr);
    ASSERT_FALSE(part->paths.empty());
    EXPECT_EQ(part->paths[0].stroke, "#ffffff");
    EXPECT_EQ(doc.images, shading ? 1u : 0u);
    EXPECT_EQ(report.notes.size(), shading ? 0u : 1u);
    if (!shading) {
      EXPECT_NE(report.notes[0].find("principal highlights"), std::string::npos);
    }
  }
}

// For a pen plotter: no fill, raster, clip, dash pattern or opacity; every
// line that the normal drawing shows dark enough lies within the tolerance
// of a plotted path of its part, every plotted point lies near a normal
// path, and the ordering cuts the pen-up travel.
TEST(VectorExport, PlotOutputForAPen) {
  const Frame tf = torus_frame();
  DrawOptions o = every_kind();
  o.draw_in_color = 1;  // no white lines, so that every kind is plotted
  LinePassState pass;
  build_line_pass(torus(), o, view_of(tf, o), pass);
  std::vector<unsigned char> grey((size_t)kSize * kSize * 3, 200);
  testfiles::TempDir dir;
  VectorInput normal = tf.input(pass, true);
  const SvgDoc plain = parse_svg(write_and_read(normal, dir.path() + "/n.svg"));
  VectorInput in = normal;
  in.plot = true;
  in.background_rgb = grey.data();  // left out all the same
  const double tol = 0.1;
  in.plot_tolerance = tol;
  // Every line of the normal drawing is looked for in the plot, dots too.
  in.plot_keep_short_paths = true;
  VectorReport report;
  const std::string svg = write_and_read(in, dir.path() + "/p.svg", &report);
  const SvgDoc plot = parse_svg(svg);
  EXPECT_EQ(plot.images, 0u);
  EXPECT_TRUE(plot.clips.empty());
  for (const std::string &f : plot.fills) EXPECT_EQ(f, "none");
  EXPECT_EQ(svg.find("clip-path"), std::string::npos);
  EXPECT_EQ(svg.find("mix-blend-mode"), std::string::npos);
  size_t plotted = 0;
  for (const SvgGroup &g : plot.groups) {
    if (g.paths.empty()) continue;
    SCOPED_TRACE(g.id);
    const SvgGroup *orig = plain.group(g.id);
    ASSERT_NE(orig, nullptr);
    std::vector<Polyline> plotted_lines, orig_lines;
    for (const SvgPath &p : g.paths) {
      EXPECT_TRUE(p.dash.empty());
      EXPECT_TRUE(p.opacity.empty());
      Polyline l;
      for (const auto &[x, y] : p.points) l.xy.insert(l.xy.end(), {x, y});
      l.closed = p.closed;
      plotted_lines.push_back(l);
      plotted += l.points();
    }
    const bool dashed = !orig->paths.empty() && !orig->paths[0].dash.empty();
    for (const SvgPath &p : orig->paths) {
      if (!p.opacity.empty() && std::stod(p.opacity) < 0.5) continue;
      Polyline l;
      for (const auto &[x, y] : p.points) l.xy.insert(l.xy.end(), {x, y});
      l.closed = p.closed;
      orig_lines.push_back(l);
    }
    auto nearest = [](const std::vector<Polyline> &lines, double x, double y) {
      double best = INFINITY;
      for (const Polyline &l : lines) best = std::min(best, distance_to_polyline(l, x, y));
      return best;
    };
    // The files round to 0.001.
    for (const Polyline &l : plotted_lines)
      for (size_t i = 0; i < l.xy.size(); i += 2)
        ASSERT_LE(nearest(orig_lines, l.xy[i], l.xy[i + 1]), 0.002);
    if (dashed) continue;  // the gaps of the dashes are left out on purpose
    for (const Polyline &l : orig_lines)
      for (size_t i = 0; i < l.xy.size(); i += 2)
        ASSERT_LE(nearest(plotted_lines, l.xy[i], l.xy[i + 1]), tol + 0.002);
  }
  EXPECT_GT(plotted, 0u);
  EXPECT_EQ(report.points, plotted);
  EXPECT_LT(report.points, report.plot_points_before);
  EXPECT_LT(report.paths, report.plot_paths_before);
  EXPECT_EQ(report.plot_short_paths, 0u);
  printf("torus plot: %zu -> %zu paths, %zu -> %zu points, travel %.0f -> %.0f px\n",
         report.plot_paths_before, report.paths, report.plot_points_before, report.points,
         report.travel_before, report.travel_after);
  EXPECT_LT(report.travel_after, report.travel_before);
}

// A plotted path shorter than its pen is wide would be a dot: left out,
// counted and noted, unless kept. A closed path counts its closing edge, and
// the pen is the widest of its part's lines.
TEST(VectorExport, PlotLeavesOutPathsShorterThanThePen) {
  auto path = [](float width, std::vector<double> xy, bool closed) {
    StyledPath p;
    p.style.width = width;
    p.line.xy = std::move(xy);
    p.line.closed = closed;
    return p;
  };
  LineDrawing d;
  d.layers.resize(1);
  d.layers[0].parts.resize(2);
  // Pen 3 wide: a stroke 2.9 long and a triangle 2 open and 2 + sqrt(2)
  // closed.
  d.layers[0].parts[0].paths = {path(3, {0, 0, 2.9, 0}, false),
                                path(1, {10, 10, 11, 10, 11, 11}, true),
                                path(1, {20, 0, 20, 3}, false)};
  // Pen 1 wide: a stroke 0.5 long, and a point.
  d.layers[0].parts[1].paths = {path(1, {30, 0, 30.5, 0}, false), path(1, {40, 40, 40, 40}, false)};
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    LineDrawing plot = d;
    VectorReport report;
    prepare_for_plot(plot, 0.01, keep, report);
    std::vector<double> lengths;
    for (const LinePart &part : plot.layers[0].parts)
      for (const StyledPath &p : part.paths) lengths.push_back(polyline_length(p.line));
    std::sort(lengths.begin(), lengths.end());
    if (keep) {
      EXPECT_EQ(report.plot_short_paths, 0u);
      EXPECT_EQ(lengths.size(), 5u);
      EXPECT_TRUE(plot.notes.empty());
    } else {
      EXPECT_EQ(report.plot_short_paths, 3u);
      ASSERT_EQ(lengths.size(), 2u);
      EXPECT_DOUBLE_EQ(lengths[0], 3);
      EXPECT_NEAR(lengths[1], 2 + std::sqrt(2.0), 1e-12);
      ASSERT_EQ(plot.notes.size(), 1u);
      EXPECT_EQ(plot.notes[0].rfind("3 paths shorter than the pen's width", 0), 0u);
    }
  }
}

// A page size gives the drawing real dimensions: SVG width and height in
// millimetres over the same view box, a PDF page of that many points.
TEST(VectorExport, PageSizeInMillimetres) {
  const Frame fr = sphere_frame();
  LinePassState pass;
  const DrawOptions o = contours_only();
  build_line_pass(sphere(), o, view_of(fr, o), pass);
  struct Case {
    double w_mm, h_mm;
    const char *svg_size;
    const char *pdf_box;
  };
  const Case cases[] = {
      {0, 0, "width=\"200\" height=\"200\"", "/MediaBox [ 0 0 200 200 ]"},
      {210, 297, "width=\"210mm\" height=\"297mm\"", "/MediaBox [ 0 0 595.275591 841.889764 ]"},
      {50, 50, "width=\"50mm\" height=\"50mm\"", "/MediaBox [ 0 0 141.732283 141.732283 ]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.svg_size);
    VectorInput in = fr.input(pass);
    in.page_mm[0] = c.w_mm;
    in.page_mm[1] = c.h_mm;
    testfiles::TempDir dir;
    const SvgDoc doc = parse_svg(write_and_read(in, dir.path() + "/p.svg"));
    EXPECT_NE(doc.root.find(c.svg_size), std::string::npos) << doc.root;
    EXPECT_NE(doc.root.find("viewBox=\"0 0 200 200\""), std::string::npos) << doc.root;
    const std::string pdf = write_and_read(in, dir.path() + "/p.pdf");
    EXPECT_NE(pdf.find(c.pdf_box), std::string::npos);
  }
}

// The bunny's contours for a plotter, when the mesh is installed: ordering
// cuts the pen-up travel of the joined and simplified paths at least
// threefold against their order in the drawing.
TEST(VectorExport, BunnyPlotTravel) {
  const char *file = "/usr/share/glmark2/models/bunny.obj";
  if (access(file, R_OK) != 0) GTEST_SKIP() << file << " not installed";
  std::unique_ptr<Polyx> mesh(Polyx::read_mesh(file));
  ASSERT_TRUE(mesh);
  mesh->ensure_strips();
  mesh->ensure_curv_derivs();
  mesh->ensure_bounding_sphere();
  const DrawOptions o;  // the default drawing: contours and suggestive contours
  const Polyx::BSphere &bs = mesh->bounding_sphere;
  const double dist = 3.5 / o.field_of_view * bs.radius;
  Frame fr(0.5 * dist, 2 * dist, 0.3 * 0.5 * dist);
  fr.modelview = default_view_xf(bs.center, bs.radius, o.field_of_view);
  LinePassState pass;
  build_line_pass(*mesh, o, view_of(fr, o, compute_feature_scale(*mesh)), pass);
  VectorInput in = fr.input(pass);
  in.plot = true;
  testfiles::TempDir dir;
  VectorReport report;
  write_and_read(in, dir.path() + "/bunny.svg", &report);
  printf("bunny plot: %zu -> %zu paths, %zu -> %zu points, travel %.0f -> %.0f px\n",
         report.plot_paths_before, report.paths, report.plot_points_before, report.points,
         report.travel_before, report.travel_after);
  EXPECT_LT(report.paths, report.plot_paths_before);
  EXPECT_LT(report.points, report.plot_points_before);
  EXPECT_LE(3 * report.travel_after, report.travel_before);
}
