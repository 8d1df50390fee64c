/*
 * Checks the names, ids, labels and colours that go with each kind of line. The expected names are
 * held in a table of their own, and the lookups for a kind and for its visible, hidden and
 * texture-mapped copies are compared with it row by row. A second pass over the whole enum checks
 * that no id is used twice, and the last test ties the two texture-mapped contours to their kinds
 * and colours.
 */
#include "lines/line_kind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace polyx;
using namespace orvex;

namespace {

// The name doubles as the id of the visible copy. A null textured field means that the kind has no
// texture-mapped copy; only occluding and suggestive contours have one.
struct KindCase {
  LineKind kind;
  const char *name, *label, *hidden, *textured;
};

// The names the drawings' layers and parts have always had, written out so
// that a slip in the table shows here.
const KindCase kCases[] = {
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

// Building a std::string from a null pointer is undefined, so null becomes a marker text. Two
// nulls then compare equal, and a null against a real id fails with a readable message.
std::string or_null(const char *s) { return s ? s : "(null)"; }

}  // namespace

TEST(LineKind, EveryKindHasItsNames) {
  // Adding a kind without a row in kCases stops the build here rather than leaving the kind
  // untested.
  static_assert(sizeof kCases / sizeof kCases[0] == kLineKindCount, "a case per kind");
  for (const KindCase &c : kCases) {
    SCOPED_TRACE(c.name);
    const LineKindNames &n = line_kind_names(c.kind);
    // The row carries its own kind, so this shows that the lookup returned the row that was asked
    // for.
    EXPECT_EQ(n.kind, c.kind);
    EXPECT_EQ(std::string(n.name), c.name);
    EXPECT_EQ(std::string(n.label), c.label);
    EXPECT_EQ(std::string(line_kind_name(c.kind)), c.name);
    EXPECT_EQ(std::string(line_copy_id(c.kind, LineCopy::visible)), c.name);
    EXPECT_EQ(std::string(line_copy_id(c.kind, LineCopy::hidden)), c.hidden);
    EXPECT_EQ(or_null(line_copy_id(c.kind, LineCopy::texture_mapped)), or_null(c.textured));
  }
}

// Ids name SVG groups, so no two copies of any kinds may share one.
TEST(LineKind, IdsAreDistinctAndNotEmpty) {
  // Layer names and ids need separate sets, because a kind's layer name equals the id of its
  // visible copy: "ridges" would clash with itself in a shared set.
  std::set<std::string> ids, layers;
  size_t copies = 0;
  for (int k = 0; k < kLineKindCount; k++) {
    const LineKind kind = (LineKind)k;
    EXPECT_TRUE(layers.insert(line_kind_name(kind)).second) << line_kind_name(kind);
    for (const LineCopy copy : {LineCopy::visible, LineCopy::hidden, LineCopy::texture_mapped}) {
      const char *id = line_copy_id(kind, copy);
      // Null means there is no such copy, so it is not counted. The 16 kinds give 16 visible, 16
      // hidden and 2 textured ids, 34 in all.
      if (!id) continue;
      copies++;
      EXPECT_NE(std::string(id), "");
      EXPECT_TRUE(ids.insert(id).second) << id;
    }
  }
  EXPECT_EQ(ids.size(), copies);
}

TEST(LineKind, CopyLabels) {
  EXPECT_STREQ(line_copy_label(LineCopy::visible), "visible");
  EXPECT_STREQ(line_copy_label(LineCopy::hidden), "hidden");
  EXPECT_STREQ(line_copy_label(LineCopy::texture_mapped), "visible, texture-mapped");
}

TEST(TexturedContour, KindsAndColours) {
  struct Case {
    TexturedContour c;
    LineKind kind;
    Color in_color;
  };
  const Case cases[] = {
      {TexturedContour::occluding, LineKind::occluding_contours, Color(0, 0.6f, 0)},
      {TexturedContour::suggestive, LineKind::suggestive_contours, Color(0, 0, 0.8f)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE((int)k.c);
    EXPECT_EQ(line_kind_of(k.c), k.kind);
    EXPECT_NE(line_kind_names(k.kind).textured, nullptr);
    // Without colour both contours share one near-black grey, 0.05 in each channel; only the
    // coloured form tells them apart.
    const Color colour = contour_color(k.c, true), grey = contour_color(k.c, false);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(colour[i], k.in_color[i]);
      EXPECT_EQ(grey[i], 0.05f);
    }
  }
  // Each contour sits at the index equal to its enum value, so an index into the array and the
  // value cast to int agree.
  EXPECT_EQ((int)kTexturedContours[0], 0);
  EXPECT_EQ((int)kTexturedContours[1], 1);
}
