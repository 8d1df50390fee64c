// A frame's lines as styled polylines in image pixels (y down): one layer
// per line kind with its visible and hidden parts, each part with the clip
// and blending it needs to look as the frame does. The SVG and PDF writers
// draw it; for a plotter it is joined, simplified and ordered first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lines/line_kind.h"
#include "render/frame_points.h"
#include "render/plot_paths.h"
#include "render/vector_export.h"

namespace orvex {

struct PathStyle {
  float rgb[3] = {0, 0, 0};
  double opacity = 1;
  float width = 1;
  bool dashed = false;
  bool round_caps = false;     // GL's lines end square; the silhouette's dots are round
  bool off_mesh_only = false;  // clipped to what lies off the mesh (Sight::off_mesh_only)
};

struct StyledPath {
  PathStyle style;
  Polyline line;
};

enum class PartClip {
  none,
  outside_mesh,  // drawn before the mesh, which covers what lies on it
  on_mesh,       // drawn into the mesh's pixels only
};

struct LinePart {
  LineCopy copy = LineCopy::visible;  // its id and label: line_copy_id, line_copy_label
  PartClip clip = PartClip::none;
  bool multiply = false;  // multiplied into what lies under it, as the textures are
  std::vector<StyledPath> paths;
};

struct LineLayer {
  LineKind kind = LineKind::unnamed;  // its names: line_kind_names
  std::vector<LinePart> parts;
};

struct LineDrawing {
  std::vector<LineLayer> layers;  // in the order the frame first draws each kind
  std::vector<std::string> notes;
};

// White, or so near it that a line of it does not show on white paper.
bool invisible_on_paper(const PathStyle &s);

// Every line of the frame: projected, tested for visibility, chained, and
// given the opacity that GL's blending of its segments gives. Textured
// contours come from textured_strokes.h. With in.plot the exterior
// silhouette is the part of its centre line on the outline of the mesh.
LineDrawing build_line_drawing(const VectorInput &in);

// The part of the drawing a pen draws, ready for it (see VectorInput::plot);
// the figures go to `report`. Unless `keep_short_paths`, the paths shorter
// than their pen's width are left out, with a note.
void prepare_for_plot(LineDrawing &drawing, double tolerance, bool keep_short_paths,
                      VectorReport &report);

// ---- building blocks shared with textured_strokes.cc

// A projected piece of a line, in pixels with y down, with the length of
// the whole GL segment it belongs to.
struct Segment {
  double ax, ay, bx, by;
  double gl_length;
};

// Segments joined end to end (within 1e-3 px) into polylines; `members`
// receives the indices of the segments of each, in order.
void chain_segments(const std::vector<Segment> &segs, std::vector<Polyline> &paths,
                    std::vector<std::vector<uint32_t>> *members = nullptr);

// The part `copy` of the layer of `kind`, each made when first asked for: a
// new layer goes last, a hidden part first in its layer.
LinePart &line_part(LineDrawing &d, LineKind kind, LineCopy copy);

}  // namespace orvex
