/*
 * Turns key codes into edits of a DrawOptions, or into a KeyAction for the caller to carry out. An
 * ordinary key is first looked up among the on/off flags and flipped there; otherwise a second
 * switch cycles a style, steps a count, scales a value or names an action. Arrow codes take a
 * separate path to the same two thresholds, and the caret decoder produces the control codes that
 * the ordinary path understands. Nothing is kept between calls: the state is all in the options
 * passed in.
 */
#include "lines/key_commands.h"

namespace orvex {

namespace {

// Control keys arrive as their ASCII control codes.
constexpr unsigned char kCtrlD = 4, kCtrlQ = 17, kCtrlR = 18, kCtrlS = 19, kCtrlV = 22, kCtrlW = 23,
                        kEsc = 27;

// 1/1.1 in single precision: a key and its inverse need not meet exactly.
constexpr float kUp = 1.1f, kDown = 0.9090909f;

// The flag that a toggle key flips, or null for any other key.
int *toggle_flag(DrawOptions &s, unsigned char key) {
  switch (key) {
    case 'a': return &s.draw_asymptotic;
    case 'b': return &s.draw_boundaries;
    case 'c': return &s.draw_in_color;
    case 'd': return &s.draw_occluding_contours;
    case 'e': return &s.draw_edges;
    case 'f': return &s.fade_lines;
    case 'g': return &s.hermite_interp;
    case 'h': return &s.draw_hidden_lines;
    case 'i': return &s.draw_isophotes;
    case 'n': return &s.draw_normals;
    case 'r': return &s.draw_principal_highlights_r;
    case 't': return &s.texture_mapping;
    case 'v': return &s.draw_principal_highlights_v;
    case 'w': return &s.draw_proj_view;
    case 'A': return &s.draw_apparent_ridges;
    case 'B': return &s.trim_inside_contours;
    case 'D': return &s.draw_suggestive_contours;
    case 'E': return &s.draw_exterior_silhouette;
    case 'F': return &s.draw_suggestive_highlights;
    case 'H': return &s.draw_h_zero;
    case 'K': return &s.draw_k_zero;
    case 'R': return &s.trim_rv;
    case 'T': return &s.trim_sc;
    case 'W':
    case kCtrlD: return &s.draw_dwkr;
    case '1': return &s.draw_principal1;
    case '2': return &s.draw_principal2;
    case '/': return &s.dual_viewport;
    case kCtrlR: return &s.draw_ridges;
    case kCtrlV: return &s.draw_valleys;
    case kCtrlW: return &s.draw_view_perp;
    default: return nullptr;
  }
}

}  // namespace

KeyAction apply_key(DrawOptions &s, unsigned char key, bool mesh_has_colors) {
  // Flags are tried first, so a key listed in toggle_flag never reaches the switch below; a new
  // command needs a key that is free in both.
  if (int *flag = toggle_flag(s, key)) {
    *flag = !*flag;
    // The flags are ints: any nonzero value becomes 0, and 0 becomes 1.
    return KeyAction::none;
  }
  switch (key) {
    case 'l':
      s.lighting_style = LightingStyle((int(s.lighting_style) + 1) % num_lighting_styles);
      break;
    case 'u':
      s.mesh_style = MeshStyle((int(s.mesh_style) + 1) % num_mesh_styles);
      // "Mesh colors" is skipped for a mesh that has none.
      if (s.mesh_style == MeshStyle::mesh_colors && !mesh_has_colors)
        s.mesh_style = MeshStyle::white;
      break;
    case '+':
    case '=': s.num_isophotes++; break;
    case '-':
    case '_':
      // Stops at 1, so this key never takes the count to 0, where isophotes() would draw nothing.
      if (s.num_isophotes > 1) s.num_isophotes--;
      break;
    // Scaling keeps the sign, and a threshold of exactly 0 stays 0 whichever key is pressed.
    case '0': s.sc_thresh *= kUp; break;
    case '9': s.sc_thresh *= kDown; break;
    case '8': s.rv_thresh *= kUp; break;
    case '7': s.rv_thresh *= kDown; break;
    case 'Z': s.field_of_view *= kUp; break;
    case 'z': s.field_of_view *= kDown; break;
    case ' ': return KeyAction::reset_view;
    case 'x': return KeyAction::save_view;
    case 'I': return KeyAction::capture;
    case 'S': return KeyAction::smooth_mesh;
    case 's': return KeyAction::smooth_normals;
    case 'C': return KeyAction::smooth_curv;
    case 'X': return KeyAction::smooth_dcurv;
    case 'V':
    case kCtrlS: return KeyAction::subdivide;
    case 'q':
    case 'Q':
    case kEsc:
    case kCtrlQ: return KeyAction::quit;
    default: break;
  }
  return KeyAction::none;
}

void apply_special_key(DrawOptions &s, int key) {
  switch (key) {
    case kKeyUp: s.sc_thresh *= kUp; break;
    case kKeyDown: s.sc_thresh *= kDown; break;
    case kKeyRight: s.rv_thresh *= kUp; break;
    case kKeyLeft: s.rv_thresh *= kDown; break;
    default: break;
  }
}

bool decode_key_letters(const char *text, std::string &keys) {
  for (const char *c = text; *c; c++) {
    if (*c != '^') {
      keys += *c;
      continue;
    }
    // At worst this reads the terminating zero, which matches neither test, so a trailing caret
    // returns false.
    const char next = c[1];
    if (next == '^') {
      keys += '^';
    } else if ((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z')) {
      // Keeping the low five bits drops the case: 'S' (0x53) and 's' (0x73) both give 19, which is
      // kCtrlS.
      keys += char(next & 0x1f);
    } else {
      return false;
    }
    // Skips the character after the caret; the loop's own increment then moves past the pair.
    c++;
  }
  return true;
}

}  // namespace orvex
