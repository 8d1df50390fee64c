// The coded choices of how the mesh itself is drawn: its colour style and
// its lighting style. The numbering is the panel's order of its radio
// buttons and the order the keys u and l step through.
#pragma once

namespace orvex {

enum class MeshStyle {
  white = 0,
  gray = 1,
  curvature_color = 2,
  curvature_gray = 3,
  mesh_colors = 4,  // only offered for a mesh with colours
};
constexpr int num_mesh_styles = 5;

enum class LightingStyle {
  none = 0,
  lambertian = 1,
  lambertian2 = 2,
  hemisphere = 3,
  toon_gray_white = 4,
  toon_black_white = 5,
  gooch = 6,
};
constexpr int num_lighting_styles = 7;

}  // namespace orvex
