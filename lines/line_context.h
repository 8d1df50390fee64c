// What every line kind reads while it extracts: the mesh, the options, the
// fields of this frame, and the current line colour that the pass sets
// before each kind.
#pragma once

#include "lines/view_fields.h"
#include "mesh/Polyx.h"
#include "viewer/viewer_state.h"

struct LineContext {
  Polyx &mesh;
  const ViewerState &opts;   // options, thresholds, viewpos, feature_scale, xf
  const ViewFields &fields;
  Color line_color;          // starts black; persists until the pass changes it
};
