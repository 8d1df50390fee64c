// The kinds of line the line pass draws, and the one table of the names
// they go by in the output (SVG layer ids and labels, part ids, the keys of
// the Python module's line arrays). Batches and layers carry a LineKind;
// its text is looked up only where text is written.
#pragma once

#include <cstdint>

#include "lines/polyx_names.h"
#include "mesh/vec.h"

namespace orvex {

enum class LineKind : uint8_t {
  unnamed,  // a batch made outside the line pass
  exterior_silhouette,
  occluding_contours,
  suggestive_contours,
  suggestive_contour_underlay,  // the untrimmed suggestive contours under the trimmed ones
  suggestive_highlights,
  principal_highlights,  // ridge and valley kinds share one batch
  ridges,
  valleys,
  apparent_ridges,
  k_zero,
  h_zero,
  dwkr,
  boundaries,
  isophotes,
  topo_lines,
};
constexpr int kLineKindCount = (int)LineKind::topo_lines + 1;

// Which copy of a kind's lines: a batch drawn without depth test is the
// hidden copy; the texture-mapped contours are a copy of their own.
enum class LineCopy { visible, hidden, texture_mapped };

struct LineKindNames {
  LineKind kind;
  const char *name;      // the layer is "layer-" + name; also the visible copy's id
  const char *label;     // the layer's label
  const char *hidden;    // the hidden copy's id
  const char *textured;  // the texture-mapped copy's id, or null for kinds never textured
};

// The row of `kind` in the table.
const LineKindNames &line_kind_names(LineKind kind);
inline const char *line_kind_name(LineKind kind) { return line_kind_names(kind).name; }

// The id of one copy of a kind (null for a texture-mapped copy the kind has not).
const char *line_copy_id(LineKind kind, LineCopy copy);
// The label of a copy's sub-layer: "visible", "hidden", "visible, texture-mapped".
const char *line_copy_label(LineCopy copy);

// The two contours that texture mapping draws, in their drawing order; the
// value indexes per-contour arrays (the band images of vector_export.h).
enum class TexturedContour { occluding, suggestive };
constexpr TexturedContour kTexturedContours[] = {TexturedContour::occluding,
                                                 TexturedContour::suggestive};

inline LineKind line_kind_of(TexturedContour c) {
  return c == TexturedContour::occluding ? LineKind::occluding_contours
                                         : LineKind::suggestive_contours;
}

// The colour of a texture-mapped contour: in colour the visible contour's
// own colour (the one its plain lines have too), otherwise near black.
Color contour_color(TexturedContour c, bool in_color);
// The near black of the texture-mapped contours without colour.
constexpr float kTexturedContourGrey = 0.05f;

}  // namespace orvex
