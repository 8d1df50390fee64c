#include "lines/key_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "lines/mesh_setup.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

// Every option a key can reach, so a test can see which of them changed.
const std::vector<std::pair<std::string, int DrawOptions::*>> kIntOptions = {
    {"draw_exterior_silhouette", &DrawOptions::draw_exterior_silhouette},
    {"draw_occluding_contours", &DrawOptions::draw_occluding_contours},
    {"draw_suggestive_contours", &DrawOptions::draw_suggestive_contours},
    {"draw_suggestive_highlights", &DrawOptions::draw_suggestive_highlights},
    {"draw_principal_highlights_r", &DrawOptions::draw_principal_highlights_r},
    {"draw_principal_highlights_v", &DrawOptions::draw_principal_highlights_v},
    {"draw_ridges", &DrawOptions::draw_ridges},
    {"draw_valleys", &DrawOptions::draw_valleys},
    {"draw_apparent_ridges", &DrawOptions::draw_apparent_ridges},
    {"draw_k_zero", &DrawOptions::draw_k_zero},
    {"draw_h_zero", &DrawOptions::draw_h_zero},
    {"draw_dwkr", &DrawOptions::draw_dwkr},
    {"draw_boundaries", &DrawOptions::draw_boundaries},
    {"draw_isophotes", &DrawOptions::draw_isophotes},
    {"num_isophotes", &DrawOptions::num_isophotes},
    {"draw_topo_lines", &DrawOptions::draw_topo_lines},
    {"num_topo_lines", &DrawOptions::num_topo_lines},
    {"draw_hidden_lines", &DrawOptions::draw_hidden_lines},
    {"trim_inside_contours", &DrawOptions::trim_inside_contours},
    {"trim_sc", &DrawOptions::trim_sc},
    {"trim_sh", &DrawOptions::trim_sh},
    {"trim_ph", &DrawOptions::trim_ph},
    {"trim_rv", &DrawOptions::trim_rv},
    {"trim_ar", &DrawOptions::trim_ar},
    {"texture_mapping", &DrawOptions::texture_mapping},
    {"fade_lines", &DrawOptions::fade_lines},
    {"draw_in_color", &DrawOptions::draw_in_color},
    {"hermite_interp", &DrawOptions::hermite_interp},
    {"mesh_style", &DrawOptions::mesh_style},
    {"draw_edges", &DrawOptions::draw_edges},
    {"lighting_style", &DrawOptions::lighting_style},
    {"light_on_camera", &DrawOptions::light_on_camera},
    {"draw_normals", &DrawOptions::draw_normals},
    {"draw_principal1", &DrawOptions::draw_principal1},
    {"draw_principal2", &DrawOptions::draw_principal2},
    {"draw_asymptotic", &DrawOptions::draw_asymptotic},
    {"draw_proj_view", &DrawOptions::draw_proj_view},
    {"draw_view_perp", &DrawOptions::draw_view_perp},
    {"dual_viewport", &DrawOptions::dual_viewport},
};
const std::vector<std::pair<std::string, float DrawOptions::*>> kFloatOptions = {
    {"topo_offset", &DrawOptions::topo_offset}, {"sc_thresh", &DrawOptions::sc_thresh},
    {"sh_thresh", &DrawOptions::sh_thresh},     {"ph_thresh", &DrawOptions::ph_thresh},
    {"rv_thresh", &DrawOptions::rv_thresh},     {"ar_thresh", &DrawOptions::ar_thresh},
    {"field_of_view", &DrawOptions::field_of_view},
};

// Names of the options (and "light_direction") that differ.
std::vector<std::string> changed(const DrawOptions &a, const DrawOptions &b) {
  std::vector<std::string> out;
  for (const auto &o : kIntOptions)
    if (a.*o.second != b.*o.second) out.push_back(o.first);
  for (const auto &o : kFloatOptions)
    if (a.*o.second != b.*o.second) out.push_back(o.first);
  if (!std::equal(a.light_direction, a.light_direction + 16, b.light_direction))
    out.push_back("light_direction");
  return out;
}

using Names = std::vector<std::string>;

constexpr unsigned char kCtrlD = 4, kCtrlQ = 17, kCtrlR = 18, kCtrlS = 19, kCtrlV = 22,
                        kCtrlW = 23, kEsc = 27;

}  // namespace

TEST(KeyCommands, ToggleKeysFlipOneFlag) {
  const std::pair<unsigned char, const char *> cases[] = {
      {'a', "draw_asymptotic"},
      {'b', "draw_boundaries"},
      {'c', "draw_in_color"},
      {'d', "draw_occluding_contours"},
      {'e', "draw_edges"},
      {'f', "fade_lines"},
      {'g', "hermite_interp"},
      {'h', "draw_hidden_lines"},
      {'i', "draw_isophotes"},
      {'n', "draw_normals"},
      {'r', "draw_principal_highlights_r"},
      {'t', "texture_mapping"},
      {'v', "draw_principal_highlights_v"},
      {'w', "draw_proj_view"},
      {'A', "draw_apparent_ridges"},
      {'B', "trim_inside_contours"},
      {'D', "draw_suggestive_contours"},
      {'E', "draw_exterior_silhouette"},
      {'F', "draw_suggestive_highlights"},
      {'H', "draw_h_zero"},
      {'K', "draw_k_zero"},
      {'R', "trim_rv"},
      {'T', "trim_sc"},
      {'W', "draw_dwkr"},
      {kCtrlD, "draw_dwkr"},
      {'1', "draw_principal1"},
      {'2', "draw_principal2"},
      {'/', "dual_viewport"},
      {kCtrlR, "draw_ridges"},
      {kCtrlV, "draw_valleys"},
      {kCtrlW, "draw_view_perp"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("key ") + std::to_string(c.first));
    const DrawOptions start;
    DrawOptions s;
    EXPECT_EQ(apply_key(s, c.first, false), KeyAction::none);
    EXPECT_EQ(changed(start, s), Names{c.second});
    EXPECT_EQ(apply_key(s, c.first, false), KeyAction::none);
    EXPECT_EQ(changed(start, s), Names{});
  }
}

TEST(KeyCommands, ToggleTurnsAnyNonZeroValueOff) {
  DrawOptions s;
  s.draw_edges = 5;
  apply_key(s, 'e', false);
  EXPECT_EQ(s.draw_edges, 0);
  apply_key(s, 'e', false);
  EXPECT_EQ(s.draw_edges, 1);
}

TEST(KeyCommands, UnassignedKeysChangeNothing) {
  const unsigned char keys[] = {'m', 'o', 'p', 'j', 'k', 'y', '3', '#', '\t', '\r', 200};
  for (unsigned char key : keys) {
    SCOPED_TRACE(std::to_string(key));
    const DrawOptions start;
    DrawOptions s;
    EXPECT_EQ(apply_key(s, key, false), KeyAction::none);
    EXPECT_EQ(changed(start, s), Names{});
  }
}

TEST(KeyCommands, KeysThatNeedTheFrontEndOnlyReturnTheirAction) {
  const std::pair<unsigned char, KeyAction> cases[] = {
      {' ', KeyAction::reset_view},     {'x', KeyAction::save_view},
      {'I', KeyAction::capture},        {'S', KeyAction::smooth_mesh},
      {'s', KeyAction::smooth_normals}, {'C', KeyAction::smooth_curv},
      {'X', KeyAction::smooth_dcurv},   {'V', KeyAction::subdivide},
      {kCtrlS, KeyAction::subdivide},   {'q', KeyAction::quit},
      {'Q', KeyAction::quit},           {kEsc, KeyAction::quit},
      {kCtrlQ, KeyAction::quit},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.first));
    const DrawOptions start;
    DrawOptions s;
    EXPECT_EQ(apply_key(s, c.first, false), c.second);
    EXPECT_EQ(changed(start, s), Names{});
  }
}

TEST(KeyCommands, MeshStyleCyclesPastMeshColorsOnlyWithColors) {
  Polyx mesh = shapes::tetrahedron();
  const struct {
    bool coloured;
    std::vector<int> styles;
  } cases[] = {{false, {1, 2, 3, 0, 1}}, {true, {1, 2, 3, 4, 0}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.coloured ? "coloured" : "plain");
    if (c.coloured) mesh.colors.assign(mesh.vertices.size(), Color(1, 0, 0));
    DrawOptions s;
    std::vector<int> seen;
    for (int i = 0; i < 5; i++) {
      apply_key(s, 'u', mesh_has_colors(mesh));
      seen.push_back(s.mesh_style);
    }
    EXPECT_EQ(seen, c.styles);
  }
}

TEST(KeyCommands, LightingStyleWrapsAfterGooch) {
  DrawOptions s;
  s.lighting_style = 6;
  apply_key(s, 'l', false);
  EXPECT_EQ(s.lighting_style, 0);
}

TEST(KeyCommands, IsophoteCountHasAFloorOfOneAndNoCeiling) {
  DrawOptions s;
  s.num_isophotes = 1;
  apply_key(s, '-', false);
  apply_key(s, '_', false);
  EXPECT_EQ(s.num_isophotes, 1);
  s.num_isophotes = 100;
  apply_key(s, '+', false);
  apply_key(s, '=', false);
  EXPECT_EQ(s.num_isophotes, 102);
  apply_key(s, '_', false);
  EXPECT_EQ(s.num_isophotes, 101);
}

TEST(KeyCommands, ThresholdKeysScaleInSinglePrecision) {
  struct Case {
    unsigned char key;
    float DrawOptions::*field;
    float factor;
  };
  const Case cases[] = {
      {'0', &DrawOptions::sc_thresh, 1.1f},
      {'9', &DrawOptions::sc_thresh, 0.9090909f},
      {'8', &DrawOptions::rv_thresh, 1.1f},
      {'7', &DrawOptions::rv_thresh, 0.9090909f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.key));
    DrawOptions s;
    const float before = s.*c.field;
    apply_key(s, c.key, false);
    EXPECT_EQ(s.*c.field, before * c.factor);
  }
}

TEST(KeyCommands, ArrowKeysScaleThresholds) {
  struct Case {
    int key;
    float DrawOptions::*field;
    float factor;
  };
  const Case cases[] = {
      {kKeyUp, &DrawOptions::sc_thresh, 1.1f},
      {kKeyDown, &DrawOptions::sc_thresh, 0.9090909f},
      {kKeyRight, &DrawOptions::rv_thresh, 1.1f},
      {kKeyLeft, &DrawOptions::rv_thresh, 0.9090909f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    DrawOptions s;
    const float before = s.*c.field;
    apply_special_key(s, c.key);
    EXPECT_EQ(s.*c.field, before * c.factor);
  }
  // GLUT's code for F1.
  const DrawOptions start;
  DrawOptions s;
  apply_special_key(s, 1);
  EXPECT_EQ(changed(start, s), Names{});
}

TEST(KeyCommands, FieldOfViewKeysComeBackNearTheStart) {
  DrawOptions s;
  for (unsigned char key : {'Z', 'Z', 'Z', 'z', 'z', 'z'}) apply_key(s, key, false);
  EXPECT_NEAR(s.field_of_view, 0.7f, 1e-5f);
  apply_key(s, 'Z', false);
  EXPECT_FLOAT_EQ(s.field_of_view, 0.77f);
}

TEST(KeyCommands, KeyLettersSpellControlKeysWithACaret) {
  const struct {
    const char *text;
    bool ok;
    std::string keys;
  } cases[] = {
      {"dDh", true, "dDh"},
      {"d^R^v", true, "d\x12\x16"},  // Ctrl-R and Ctrl-V from either case
      {"^^c", true, "^c"},
      {"", true, ""},
      {"d^1", false, "d"},
      {"h^", false, "h"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string keys;
    EXPECT_EQ(decode_key_letters(c.text, keys), c.ok);
    EXPECT_EQ(keys, c.keys);
  }
}
