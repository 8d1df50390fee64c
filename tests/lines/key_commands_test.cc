/*
 * Checks what a single key press does to a set of drawing options. Most tests start from a default
 * DrawOptions, pass a key to apply_key or apply_special_key, and then look at the fields or at the
 * returned action. Where a key must touch one option or none, the helper compares the result with
 * an untouched default through the option table, so a side effect on another listed option also
 * fails the test. The last test covers decode_key_letters, which turns written text into the key
 * bytes.
 */
#include "lines/key_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "lines/mesh_setup.h"
#include "lines/option_check.h"
#include "tests/support/shapes.h"

using namespace polyx;
using namespace orvex;

namespace {

// Names of the options that differ.
std::vector<std::string> changed(const DrawOptions &a, const DrawOptions &b) {
  std::vector<std::string> out;
  for (int i = 0; i < num_draw_options; i++) {
    const OptionInfo &o = draw_option_table[i];
    // An option can hold several components. Leaving the loop at the first difference lists its
    // name once, so a change to one option gives a list of exactly one name, in table order.
    for (int k = 0; k < o.count; k++)
      if (o.get(a, k) != o.get(b, k)) {
        out.push_back(o.name);
        break;
      }
  }
  return out;
}

using Names = std::vector<std::string>;

// A control key arrives as the letter's place in the alphabet: D is the 4th letter, so Ctrl-D is
// 4, and W is the 23rd, so Ctrl-W is 23.
constexpr unsigned char kCtrlD = 4, kCtrlQ = 17, kCtrlR = 18, kCtrlS = 19, kCtrlV = 22, kCtrlW = 23,
                        kEsc = 27;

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
    // std::to_string promotes the unsigned char to int, so the trace shows a code such as "key 18"
    // even for keys that have no printable form.
    SCOPED_TRACE(std::string("key ") + std::to_string(c.first));
    const DrawOptions start;
    DrawOptions s;
    // The first press must change the named option alone, whichever way it starts: 'd' switches
    // off an option that is on by default. The second press acts on the same s and must restore
    // the default exactly.
    EXPECT_EQ(apply_key(s, c.first, false), KeyAction::none);
    EXPECT_EQ(changed(start, s), Names{c.second});
    EXPECT_EQ(apply_key(s, c.first, false), KeyAction::none);
    EXPECT_EQ(changed(start, s), Names{});
  }
}

TEST(KeyCommands, ToggleTurnsAnyNonZeroValueOff) {
  DrawOptions s;
  // Flags are ints, so any non-zero value counts as on: 5 becomes 0, then 1. Flipping the lowest
  // bit would give 4 instead.
  s.draw_edges = 5;
  apply_key(s, 'e', false);
  EXPECT_EQ(s.draw_edges, 0);
  apply_key(s, 'e', false);
  EXPECT_EQ(s.draw_edges, 1);
}

TEST(KeyCommands, UnassignedKeysChangeNothing) {
  // 200 lies outside ASCII and fits because the type is unsigned char; it must be ignored like the
  // other unassigned keys.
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
  // apply_key receives only the options and a flag, so work on the mesh, view or window is handed
  // back as an action. Several keys may share one: 'q', 'Q', Esc and Ctrl-Q all quit.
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
    std::vector<MeshStyle> styles;
  } cases[] = {{false,
                {MeshStyle::gray, MeshStyle::curvature_color, MeshStyle::curvature_gray,
                 MeshStyle::white, MeshStyle::gray}},
               {true,
                {MeshStyle::gray, MeshStyle::curvature_color, MeshStyle::curvature_gray,
                 MeshStyle::mesh_colors, MeshStyle::white}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.coloured ? "coloured" : "plain");
    // The mesh is shared by both cases and keeps its colours once they are assigned, so the plain
    // case has to come first.
    if (c.coloured) mesh.colors.assign(mesh.vertices.size(), Color(1, 0, 0));
    DrawOptions s;
    std::vector<MeshStyle> seen;
    // Without colours the cycle has four styles, so the fifth press is back at gray. With colours,
    // mesh_colors comes in before white and the fifth press only reaches white.
    for (int i = 0; i < 5; i++) {
      apply_key(s, 'u', mesh_has_colors(mesh));
      seen.push_back(s.mesh_style);
    }
    EXPECT_EQ(seen, c.styles);
  }
}

TEST(KeyCommands, LightingStyleWrapsAfterGooch) {
  DrawOptions s;
  s.lighting_style = LightingStyle::gooch;
  apply_key(s, 'l', false);
  EXPECT_EQ(s.lighting_style, LightingStyle::none);
}

TEST(KeyCommands, IsophoteCountHasAFloorOfOneAndNoCeiling) {
  DrawOptions s;
  // At 1 both lowering keys must do nothing. From 100, '+' and '=' each add one, giving 102, and
  // '_' then takes one off, giving 101.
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
    // The comparison is exact on purpose: the expected value is a float times a float, and a
    // product formed with a double factor could round to a different last bit.
    EXPECT_EQ(s.*c.field, before * c.factor);
  }
}

TEST(KeyCommands, ArrowKeysScaleThresholds) {
  struct Case {
    int key;
    float DrawOptions::*field;
    float factor;
  };
  // Up, Down, Right and Left repeat '0', '9', '8' and '7'. They go through a separate function
  // because special key codes are ints that overlap the character codes.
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
  // Three steps up and three down each round, so the angle returns only to within a tolerance. One
  // more 'Z' then widens it by a tenth, from 0.7 to 0.77.
  EXPECT_NEAR(s.field_of_view, 0.7f, 1e-5f);
  apply_key(s, 'Z', false);
  EXPECT_FLOAT_EQ(s.field_of_view, 0.77f);
}

TEST(KeyCommands, KeyLettersSpellControlKeysWithACaret) {
  // A caret turns the next letter into its control code, and a doubled caret stands for one
  // literal caret. A caret before a digit or at the end of the text fails, and keys then holds
  // what was decoded before it: "d^1" leaves "d".
  const struct {
    const char *text;
    bool ok;
    std::string keys;
  } cases[] = {
      {"dDh", true, "dDh"}, {"d^R^v", true, "d\x12\x16"},  // Ctrl-R and Ctrl-V from either case
      {"^^c", true, "^c"},  {"", true, ""},
      {"d^1", false, "d"},  {"h^", false, "h"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string keys;
    EXPECT_EQ(decode_key_letters(c.text, keys), c.ok);
    EXPECT_EQ(keys, c.keys);
  }
}
