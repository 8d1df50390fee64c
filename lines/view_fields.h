// The per-view vertex fields computed once per frame from the camera
// position: n.v, radial curvature, the suggestive-contour and -highlight
// tests and the view-dependent curvature of apparent ridges.
#pragma once

#include <array>
#include <vector>
#include "lines/polyx_names.h"

namespace polyx {
class Polyx;
}  // namespace polyx

namespace orvex {

struct DrawOptions;
struct View;

// One entry per vertex each. Arrays a frame does not ask for are neither
// resized nor written and keep what an earlier frame left.
struct ViewFields {
  std::vector<float> view_cos;       // n . w
  std::vector<float> radial_curv;    // k1 (w.dir1)^2 + k2 (w.dir2)^2
  std::vector<float> sc_test_value;  // when suggestive lines or DwKr are on
  std::vector<float> sc_test_weight;
  std::vector<float> sh_test_value;  // also needs suggestive highlights
  std::vector<float> view_curv_max;  // apparent ridges only
  std::vector<std::array<float, 2>> view_curv_dir;
  std::vector<float> view_curv_deriv;
};

// Fills the fields for the mesh and view.viewpos, with the options and
// thresholds of opts scaled by view.feature_scale; the suggestive test is
// scaled for texture-mapped strokes when opts.texture_mapping is set. Needs
// normals, curvatures, (for the tests) curvature derivatives and (for
// apparent ridges) vertex_faces, as prepare_for_drawing leaves them.
void compute_view_fields(const Polyx &mesh, const DrawOptions &opts, const View &view,
                         ViewFields &fields);

}  // namespace orvex
