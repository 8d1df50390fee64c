// ViewerState: the one set of process-wide variables through which the
// panel, the keyboard, the mouse and the redraw talk. The drawing itself
// takes the options and the view from here as values.
#pragma once

#include <string>

#include "lines/draw_options.h"
#include "lines/mesh_setup.h"
#include "lines/polyx_names.h"
#include "mesh/Polyx.h"
#include "mesh/xform.h"

namespace orvex {

struct ViewerState {
  DrawOptions options;  // what the panel and the keys edit

  Polyx *mesh = nullptr;  // the one mesh, never deleted
  MeshScales scales;      // feature scale and smoothing width
  std::string view_filename;
  Xform xf, xf_dual;  // the main view's and the big second view's
  int window_width = 820, window_height = 700;
  int window_id = 0;
  bool print_timing = false;      // --timing: each frame's stages on standard error
  std::string program = "orvex";  // as the messages name it: argv[0]
};

// The process's one viewer state.
extern ViewerState viewer;

}  // namespace orvex
