/*
 * Holds one constant table with a row of output names per line kind, indexed directly by the enum
 * value. The id lookup goes through the row lookup and then picks a column by copy, while copy
 * labels and contour colours depend on no row. A compile-time check ties the table's order to the
 * enum, which is what lets the lookup do without a search.
 */
#include "lines/line_kind.h"

namespace orvex {

using namespace polyx;

namespace {

// In the order of the enum; the strings are those the drawings have always had.
constexpr LineKindNames kNames[kLineKindCount] = {
    {LineKind::unnamed, "lines", "lines", "hidden_lines", nullptr},
    {LineKind::exterior_silhouette, "exterior_silhouette", "exterior silhouette",
     "hidden_exterior_silhouette", nullptr},
    {LineKind::occluding_contours, "occluding_contours", "occluding contours",
     "hidden_occluding_contours", "textured_occluding_contours"},
    {LineKind::suggestive_contours, "suggestive_contours", "suggestive contours",
     "hidden_suggestive_contours", "textured_suggestive_contours"},
    {LineKind::suggestive_contour_underlay, "suggestive_contour_underlay",
     "suggestive contour underlay", "hidden_suggestive_contour_underlay", nullptr},
    {LineKind::suggestive_highlights, "suggestive_highlights", "suggestive highlights",
     "hidden_suggestive_highlights", nullptr},
    {LineKind::principal_highlights, "principal_highlights", "principal highlights",
     "hidden_principal_highlights", nullptr},
    {LineKind::ridges, "ridges", "ridges", "hidden_ridges", nullptr},
    {LineKind::valleys, "valleys", "valleys", "hidden_valleys", nullptr},
    {LineKind::apparent_ridges, "apparent_ridges", "apparent ridges", "hidden_apparent_ridges",
     nullptr},
    {LineKind::k_zero, "k_zero", "k zero", "hidden_k_zero", nullptr},
    {LineKind::h_zero, "h_zero", "h zero", "hidden_h_zero", nullptr},
    {LineKind::dwkr, "dwkr", "dwkr", "hidden_dwkr", nullptr},
    {LineKind::boundaries, "boundaries", "boundaries", "hidden_boundaries", nullptr},
    {LineKind::isophotes, "isophotes", "isophotes", "hidden_isophotes", nullptr},
    {LineKind::topo_lines, "topo_lines", "topo lines", "hidden_topo_lines", nullptr},
};

// Being constexpr, this runs in the compiler. A row left out is caught too: the array's tail is
// then zero-filled, so its kind reads as unnamed (0) at a nonzero index.
constexpr bool rows_in_order() {
  for (int i = 0; i < kLineKindCount; i++)
    if ((int)kNames[i].kind != i) return false;
  return true;
}
static_assert(rows_in_order(), "the names table follows the order of LineKind");

}  // namespace

// The index is not range-checked, so kind must be one of the enumerators up to topo_lines. The
// reference is to static storage and stays valid.
const LineKindNames &line_kind_names(LineKind kind) { return kNames[(int)kind]; }

const char *line_copy_id(LineKind kind, LineCopy copy) {
  const LineKindNames &n = line_kind_names(kind);
  switch (copy) {
    case LineCopy::visible: return n.name;
    case LineCopy::hidden: return n.hidden;
    // Null for every kind but the occluding and suggestive contours, so test it before using it as
    // text.
    case LineCopy::texture_mapped: return n.textured;
  }
  return n.name;
}

const char *line_copy_label(LineCopy copy) {
  switch (copy) {
    case LineCopy::visible: return "visible";
    case LineCopy::hidden: return "hidden";
    case LineCopy::texture_mapped: return "visible, texture-mapped";
  }
  return "visible";
}

Color contour_color(TexturedContour c, bool in_color) {
  // Without colour both contours get the same grey and c plays no part.
  if (!in_color) return Color(kTexturedContourGrey, kTexturedContourGrey, kTexturedContourGrey);
  return c == TexturedContour::occluding ? Color(0, 0.6f, 0) : Color(0, 0, 0.8f);
}

}  // namespace orvex
