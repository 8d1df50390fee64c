// What every line kind reads while it extracts: the mesh, the options, the
// view, the fields of this frame, the scratch of the pass, and the current
// line colour that the pass sets before each kind.
#pragma once

#include <vector>

#include "lines/draw_options.h"
#include "lines/strip_triangles.h"
#include "lines/view.h"
#include "lines/view_fields.h"
#include "mesh/Polyx.h"

// Working arrays of the line kinds, kept by the pass of one view so that
// frames after the first allocate nothing and no two passes share them.
struct LineScratch {
  StripWalkScratch walk;
  std::vector<float> zero_field;  // K or H for their zero lines
};

struct LineContext {
  Polyx &mesh;
  const DrawOptions &opts;   // switches, thresholds, styles
  const View &view;          // viewpoint, transform, light, feature scale
  const ViewFields &fields;
  LineScratch &scratch;
  Color line_color = Color();  // starts black; persists until the pass changes it
};
