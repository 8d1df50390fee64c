#include "render/vector_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "lines/draw_options.h"
#include "lines/line_pass.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"

namespace {

constexpr int kSize = 200;

// A camera of the kind the viewer sets up: a rigid modelview, a glFrustum
// projection of half-extent `half` at the near plane, a square viewport, and
// a depth buffer that hides nothing.
struct Frame {
  double modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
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
    in.modelview = modelview;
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

std::string read_all(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string attribute(const std::string &tag, const std::string &name) {
  const size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

struct SvgPath {
  std::string stroke, dash;
  float width = 0;
  std::vector<std::pair<double, double>> points;
  bool closed = false;
};

// The paths of an SVG file by the id of their group.
std::map<std::string, std::vector<SvgPath>> svg_groups(const std::string &svg) {
  std::map<std::string, std::vector<SvgPath>> groups;
  std::string group;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at);
    if (tag.rfind("<g ", 0) == 0) {
      group = attribute(tag, "id");
      groups[group];
    } else if (tag.rfind("<path ", 0) == 0) {
      SvgPath p;
      p.stroke = attribute(tag, "stroke");
      p.width = std::stof(attribute(tag, "stroke-width"));
      p.dash = attribute(tag, "stroke-dasharray");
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
      groups[group].push_back(p);
    }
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
// lines on, the hidden copy is drawn whole, dashed and grey.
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
    const std::vector<SvgPath> &seen = groups.at("occluding_contours");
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
    EXPECT_TRUE(dashed[0].closed);
    EXPECT_FALSE(dashed[0].dash.empty());
    EXPECT_EQ(dashed[0].stroke, "#8c8c8c");  // 0.55 grey
    EXPECT_EQ(dashed[0].width, 1.5f);
  }
}

// Every line kind in its own group, with the colours and widths of the pass.
TEST(VectorExport, EveryKindInItsGroup) {
  const Frame fr = torus_frame();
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
      ASSERT_STRNE(batch.kind, "");
      kinds.insert(batch.kind);
      if (batch.count < 2 || batch.primitive != LineBatch::kLines) continue;
      SCOPED_TRACE(batch.kind);
      ASSERT_EQ(groups.count(batch.kind), 1u);
      const std::string colour = hex(b->vertices[batch.first].rgba);
      bool found = false;
      for (const SvgPath &p : groups.at(batch.kind))
        found |= p.stroke == colour && p.width == batch.width;
      EXPECT_TRUE(found) << colour << " at " << batch.width;
    }
  // Each group once; the boundaries are absent only because a torus has none.
  std::set<std::string> ids;
  for (const auto &g : groups) ids.insert(g.first);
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
  default_view_xf(bs.center, bs.radius, o.field_of_view, fr.modelview);
  LinePassState pass;
  build_line_pass(*mesh, o, view_of(fr, o, feature_scale), pass);
  testfiles::TempDir dir;
  const size_t paths = path_count(export_svg(fr.input(pass), dir));
  const size_t segments = segment_count(pass);
  printf("bunny contours: %zu segments, %zu paths\n", segments, paths);
  EXPECT_GT(paths, 0u);
  EXPECT_GE(segments, 10 * paths);
}
