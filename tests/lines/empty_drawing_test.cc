/*
 * Checks the sentence that explains a blank drawing, and that no sentence appears when something
 * does show. A table of cases pairs a small mesh and a change to the default options with a
 * viewpoint and the exact note expected. The one test body prepares the mesh, builds the line pass
 * and passes both, with the options, to empty_drawing_note. The expected notes are compared as
 * whole strings, so a change of wording in the library must be repeated here.
 */
#include "lines/empty_drawing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lines/line_pass.h"
#include "lines/mesh_setup.h"
#include "mesh/Polyx.h"
#include "tests/support/param_name.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

Polyx round() { return shapes::sphere(1.0f, 12, 16); }
Polyx unwelded_round() { return shapes::unwelded(round()); }

// The unwelded sphere and, apart from it, two triangles that do share an
// edge: one shared edge among many faces.
Polyx nearly_unwelded_round() {
  Polyx m = unwelded_round();
  // Taken before the pair's vertices are appended, since it is the offset that turns the pair's
  // own face indices into indices of the joined mesh.
  const int first = (int)m.vertices.size();
  const Polyx pair = shapes::two_triangles();
  for (const point &p : pair.vertices) m.vertices.push_back(p + vec(5, 0, 0));
  // The two added faces bring the sphere's 352 to the 354 that the expected note quotes.
  for (const Face &f : pair.faces)
    m.faces.push_back(Face(first + f[0], first + f[1], first + f[2]));
  return m;
}

Polyx cloud() {
  Polyx m = round();
  // The vertices stay, so this differs from an entirely empty mesh: its case expects no note.
  m.faces.clear();
  return m;
}

Polyx coloured(Polyx m) {
  // One colour per vertex, and not white, so the mesh stands out from the background even without
  // lines.
  m.colors.assign(m.vertices.size(), Color(0.9f, 0.3f, 0.1f));
  return m;
}

// Ending shared by the notes for meshes that have faces; the mesh without faces has a shorter
// ending, as there is no white surface to mention.
const std::string kBlank = "; the drawing is blank, a white mesh on white";

struct EmptyCase {
  const char *name;
  // A function rather than a mesh, so each test builds its own copy and can modify it freely.
  std::function<Polyx()> mesh;
  std::function<void(DrawOptions &)> set;
  point viewpos;
  std::string note;  // empty: none
};

void defaults(DrawOptions &) {}
const point kFront(0.2f, 0.3f, 6.0f);

std::vector<EmptyCase> cases() {
  return {
      {"no_faces", [] { return Polyx(); }, defaults, kFront,
       "no line found: the mesh has no faces; the drawing is blank"},
      {"unwelded", unwelded_round, defaults, kFront,
       "no line found: no two faces share an edge (every face has vertices of its own)" + kBlank},
      {"one_shared_edge_among_many_faces", nearly_unwelded_round, defaults, kFront,
       "no line found: hardly any faces share an edge (1 edge among 354 faces, which have "
       "vertices of their own)" +
           kBlank},
      {"square_seen_face_on", [] { return shapes::grid(4, 4); }, defaults, point(2, 2, 10),
       "no line found: the mesh is flat, and no contour lies on a flat surface (key b draws its "
       "boundaries)" +
           kBlank},
      {"kinds_switched_off", round,
       [](DrawOptions &o) { o.draw_occluding_contours = o.draw_suggestive_contours = 0; }, kFront,
       "no line found: none of the chosen line kinds has a line in this view" + kBlank},
      {"unwelded_in_mesh_colors_it_lacks", unwelded_round,
       [](DrawOptions &o) { o.mesh_style = MeshStyle::mesh_colors; }, kFront,
       "no line found: no two faces share an edge (every face has vertices of its own)" + kBlank},
      // A frame with a line, or a mesh that shows against the background, says nothing.
      {"lines_found", round, defaults, kFront, ""},
      {"boundaries_of_the_unwelded", unwelded_round, [](DrawOptions &o) { o.draw_boundaries = 1; },
       kFront, ""},
      {"grey", unwelded_round, [](DrawOptions &o) { o.mesh_style = MeshStyle::gray; }, kFront, ""},
      {"curvature_colours", unwelded_round,
       [](DrawOptions &o) { o.mesh_style = MeshStyle::curvature_color; }, kFront, ""},
      {"own_colours", [] { return coloured(unwelded_round()); },
       [](DrawOptions &o) { o.mesh_style = MeshStyle::mesh_colors; }, kFront, ""},
      {"lit", unwelded_round, [](DrawOptions &o) { o.lighting_style = LightingStyle::lambertian; },
       kFront, ""},
      {"edges", unwelded_round, [](DrawOptions &o) { o.draw_edges = 1; }, kFront, ""},
      {"normals", unwelded_round, [](DrawOptions &o) { o.draw_normals = 1; }, kFront, ""},
      {"points_without_faces", cloud, defaults, kFront, ""},
  };
}

class EmptyDrawing : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyDrawing, SaysWhyNothingShows) {
  const EmptyCase &c = GetParam();
  Polyx mesh = c.mesh();
  DrawOptions opts;
  c.set(opts);
  // Whatever preparation and the line pass print is captured and dropped; both streams are
  // released before the comparison, so a failure still reaches the console.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Must come first: the scales it returns feed both the drawing preparation and the view's
  // feature scale.
  MeshScales scales = prepare_mesh(mesh);
  prepare_for_drawing(mesh, opts, scales);
  View view;
  view.viewpos = c.viewpos;
  view.feature_scale = scales.feature_scale;
  LinePassState pass;
  build_line_pass(mesh, opts, view, pass);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(empty_drawing_note(mesh, opts, pass), c.note);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyDrawing, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<EmptyCase> &i) {
                           // The case name becomes part of the test's name, so it has to be unique
                           // within the table.
                           return param_name(i.param.name);
                         });

}  // namespace
