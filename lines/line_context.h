// What every line kind reads while it extracts: the mesh, the options, the
// view, the fields of this frame, the scratch of the pass, and the current
// line colour that the pass sets before each kind.
#pragma once

#include <vector>

#include "lines/draw_options.h"
#include "lines/line_buffer.h"
#include "lines/polyx_names.h"
#include "lines/strip_triangles.h"
#include "lines/view.h"
#include "lines/view_fields.h"
#include "mesh/Polyx.h"

namespace orvex {

// One level of a family of zero sets made from one base field by adding a
// constant to every value, in turn: each level first adds `shift` (when
// `shifted`), then, when `drawn`, draws the zero set of the result into its
// own batch `batch` in `color`. The float additions are those of shifting
// the array in place level after level, so the points are too.
struct ZeroLevel {
  float shift = 0.0f;
  bool shifted = false, drawn = true;
  Color color;
  LineBatch batch;
};

// Working arrays of the line kinds, kept by the pass of one view so that
// frames after the first allocate nothing and no two passes share them.
// Walks may run after the kind that noted them has returned, so each array
// a walk reads has one user in a pass.
struct LineScratch {
  StripWalkScratch walk;
  std::vector<float> k_field, h_field;  // for the K = 0 and H = 0 lines
  std::vector<ZeroLevel> isophote_levels, topo_levels;
};

struct LineContext {
  const Polyx &mesh;        // prepared: a pass only reads it
  const DrawOptions &opts;  // switches, thresholds, styles
  const View &view;         // viewpoint, transform, light, feature scale
  const ViewFields &fields;
  LineScratch &scratch;
  Color line_color = Color();  // starts black; persists until the pass changes it
};

}  // namespace orvex
