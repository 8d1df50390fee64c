#include "viewer/keyboard.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/shapes.h"
#include "viewer/startup.h"

namespace {

// Every option a key can reach, so a test can see which of them changed.
const std::vector<std::pair<std::string, int ViewerState::*>> kIntOptions = {
    {"draw_exterior_silhouette", &ViewerState::draw_exterior_silhouette},
    {"draw_occluding_contours", &ViewerState::draw_occluding_contours},
    {"draw_suggestive_contours", &ViewerState::draw_suggestive_contours},
    {"draw_suggestive_highlights", &ViewerState::draw_suggestive_highlights},
    {"draw_principal_highlights_r", &ViewerState::draw_principal_highlights_r},
    {"draw_principal_highlights_v", &ViewerState::draw_principal_highlights_v},
    {"draw_ridges", &ViewerState::draw_ridges},
    {"draw_valleys", &ViewerState::draw_valleys},
    {"draw_apparent_ridges", &ViewerState::draw_apparent_ridges},
    {"draw_k_zero", &ViewerState::draw_k_zero},
    {"draw_h_zero", &ViewerState::draw_h_zero},
    {"draw_dwkr", &ViewerState::draw_dwkr},
    {"draw_boundaries", &ViewerState::draw_boundaries},
    {"draw_isophotes", &ViewerState::draw_isophotes},
    {"num_isophotes", &ViewerState::num_isophotes},
    {"draw_topo_lines", &ViewerState::draw_topo_lines},
    {"num_topo_lines", &ViewerState::num_topo_lines},
    {"draw_hidden_lines", &ViewerState::draw_hidden_lines},
    {"trim_inside_contours", &ViewerState::trim_inside_contours},
    {"trim_sc", &ViewerState::trim_sc},
    {"trim_sh", &ViewerState::trim_sh},
    {"trim_ph", &ViewerState::trim_ph},
    {"trim_rv", &ViewerState::trim_rv},
    {"trim_ar", &ViewerState::trim_ar},
    {"texture_mapping", &ViewerState::texture_mapping},
    {"fade_lines", &ViewerState::fade_lines},
    {"draw_in_color", &ViewerState::draw_in_color},
    {"hermite_interp", &ViewerState::hermite_interp},
    {"mesh_style", &ViewerState::mesh_style},
    {"draw_edges", &ViewerState::draw_edges},
    {"lighting_style", &ViewerState::lighting_style},
    {"light_on_camera", &ViewerState::light_on_camera},
    {"draw_normals", &ViewerState::draw_normals},
    {"draw_principal1", &ViewerState::draw_principal1},
    {"draw_principal2", &ViewerState::draw_principal2},
    {"draw_asymptotic", &ViewerState::draw_asymptotic},
    {"draw_proj_view", &ViewerState::draw_proj_view},
    {"draw_view_perp", &ViewerState::draw_view_perp},
    {"dual_viewport", &ViewerState::dual_viewport},
};
const std::vector<std::pair<std::string, float ViewerState::*>> kFloatOptions = {
    {"topo_offset", &ViewerState::topo_offset},     {"sc_thresh", &ViewerState::sc_thresh},
    {"sh_thresh", &ViewerState::sh_thresh},         {"ph_thresh", &ViewerState::ph_thresh},
    {"rv_thresh", &ViewerState::rv_thresh},         {"ar_thresh", &ViewerState::ar_thresh},
    {"field_of_view", &ViewerState::field_of_view}, {"smoothing_sigma", &ViewerState::smoothing_sigma},
    {"feature_scale", &ViewerState::feature_scale},
};

// Names of the options (and "xf", "light_direction") that differ.
std::vector<std::string> changed(const ViewerState &a, const ViewerState &b) {
  std::vector<std::string> out;
  for (const auto &o : kIntOptions)
    if (a.*o.second != b.*o.second) out.push_back(o.first);
  for (const auto &o : kFloatOptions)
    if (a.*o.second != b.*o.second) out.push_back(o.first);
  if (!std::equal(a.xf, a.xf + 16, b.xf)) out.push_back("xf");
  if (!std::equal(a.light_direction, a.light_direction + 16, b.light_direction))
    out.push_back("light_direction");
  return out;
}

using Names = std::vector<std::string>;

constexpr unsigned char kCtrlD = 4, kCtrlQ = 17, kCtrlR = 18, kCtrlS = 19, kCtrlV = 22,
                        kCtrlW = 23, kEsc = 27;

}  // namespace

TEST(Keyboard, ToggleKeysFlipOneFlag) {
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
    const ViewerState start;
    ViewerState s;
    Camera cam;
    EXPECT_EQ(apply_key(s, cam, c.first), KeyAction::none);
    EXPECT_EQ(changed(start, s), Names{c.second});
    EXPECT_EQ(apply_key(s, cam, c.first), KeyAction::none);
    EXPECT_EQ(changed(start, s), Names{});
  }
}

TEST(Keyboard, ToggleTurnsAnyNonZeroValueOff) {
  ViewerState s;
  Camera cam;
  s.draw_edges = 5;
  apply_key(s, cam, 'e');
  EXPECT_EQ(s.draw_edges, 0);
  apply_key(s, cam, 'e');
  EXPECT_EQ(s.draw_edges, 1);
}

TEST(Keyboard, UnassignedKeysChangeNothing) {
  const unsigned char keys[] = {'m', 'o', 'p', 'j', 'k', 'y', '3', '#', '\t', '\r', 200};
  for (unsigned char key : keys) {
    SCOPED_TRACE(std::to_string(key));
    const ViewerState start;
    ViewerState s;
    Camera cam;
    EXPECT_EQ(apply_key(s, cam, key), KeyAction::none);
    EXPECT_EQ(changed(start, s), Names{});
    EXPECT_EQ(cam.field_of_view, Camera().field_of_view);
  }
}

TEST(Keyboard, KeysThatNeedTheWindowOnlyReturnTheirAction) {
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
    const ViewerState start;
    ViewerState s;
    Camera cam;
    EXPECT_EQ(apply_key(s, cam, c.first), c.second);
    EXPECT_EQ(changed(start, s), Names{});
  }
}

TEST(Keyboard, MeshStyleCyclesPastMeshColorsOnlyWithColors) {
  Polyx mesh = shapes::tetrahedron();
  ViewerState s;
  s.mesh = &mesh;
  Camera cam;
  std::vector<int> seen;
  for (int i = 0; i < 5; i++) {
    apply_key(s, cam, 'u');
    seen.push_back(s.mesh_style);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0, 1}));

  mesh.colors.assign(mesh.vertices.size(), Color(1, 0, 0));
  s.mesh_style = 0;
  seen.clear();
  for (int i = 0; i < 5; i++) {
    apply_key(s, cam, 'u');
    seen.push_back(s.mesh_style);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 0}));
}

TEST(Keyboard, LightingStyleWrapsAfterGooch) {
  ViewerState s;
  Camera cam;
  s.lighting_style = 6;
  apply_key(s, cam, 'l');
  EXPECT_EQ(s.lighting_style, 0);
}

TEST(Keyboard, OptionGroupReplaysAsKeys) {
  std::string words[] = {"orvex", "-lll", "-h", "--", "-d", "mesh.ply"};
  char *argv[] = {&words[0][0], &words[1][0], &words[2][0], &words[3][0], &words[4][0],
                  &words[5][0]};
  ViewerState s;
  Camera cam;
  for (char c : option_letters(6, argv)) apply_key(s, cam, (unsigned char)c);
  EXPECT_EQ(s.lighting_style, 3);  // Hemisphere
  EXPECT_EQ(s.draw_hidden_lines, 1);
  EXPECT_EQ(s.draw_occluding_contours, 1);  // -d came after "--"
}

TEST(Keyboard, IsophoteCountHasAFloorOfOneAndNoCeiling) {
  ViewerState s;
  Camera cam;
  s.num_isophotes = 1;
  apply_key(s, cam, '-');
  apply_key(s, cam, '_');
  EXPECT_EQ(s.num_isophotes, 1);
  s.num_isophotes = 100;
  apply_key(s, cam, '+');
  apply_key(s, cam, '=');
  EXPECT_EQ(s.num_isophotes, 102);
  apply_key(s, cam, '_');
  EXPECT_EQ(s.num_isophotes, 101);
}

TEST(Keyboard, ThresholdKeysScaleInSinglePrecision) {
  struct Case {
    unsigned char key;
    float ViewerState::*field;
    float factor;
  };
  const Case cases[] = {
      {'0', &ViewerState::sc_thresh, 1.1f},
      {'9', &ViewerState::sc_thresh, 0.9090909f},
      {'8', &ViewerState::rv_thresh, 1.1f},
      {'7', &ViewerState::rv_thresh, 0.9090909f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.key));
    ViewerState s;
    Camera cam;
    const float before = s.*c.field;
    apply_key(s, cam, c.key);
    EXPECT_EQ(s.*c.field, before * c.factor);
  }
}

TEST(Keyboard, ArrowKeysScaleThresholds) {
  struct Case {
    int key;
    float ViewerState::*field;
    float factor;
  };
  const Case cases[] = {
      {GLUT_KEY_UP, &ViewerState::sc_thresh, 1.1f},
      {GLUT_KEY_DOWN, &ViewerState::sc_thresh, 0.9090909f},
      {GLUT_KEY_RIGHT, &ViewerState::rv_thresh, 1.1f},
      {GLUT_KEY_LEFT, &ViewerState::rv_thresh, 0.9090909f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    ViewerState s;
    const float before = s.*c.field;
    apply_special_key(s, c.key);
    EXPECT_EQ(s.*c.field, before * c.factor);
  }
  const ViewerState start;
  ViewerState s;
  apply_special_key(s, GLUT_KEY_F1);
  EXPECT_EQ(changed(start, s), Names{});
}

TEST(Keyboard, FieldOfViewKeysMoveBothCopiesAndComeBackNearTheStart) {
  ViewerState s;
  Camera cam;
  for (unsigned char key : {'Z', 'Z', 'Z', 'z', 'z', 'z'}) {
    apply_key(s, cam, key);
    EXPECT_EQ(cam.field_of_view, s.field_of_view);
  }
  EXPECT_NEAR(s.field_of_view, 0.7f, 1e-5f);
  apply_key(s, cam, 'Z');
  EXPECT_FLOAT_EQ(s.field_of_view, 0.77f);
}
