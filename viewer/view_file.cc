#include "viewer/view_file.h"

#include <algorithm>
#include <fstream>

#include "mesh/Polyx.h"
#include "viewer/camera.h"
#include "viewer/mouse.h"
#include "viewer/viewer_state.h"

bool read_view_file(const std::string &name, double xf[16]) {
  std::ifstream in(name);
  if (!in) return false;
  double m[16];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) in >> m[4 * c + r];
  // A stream left at end of file means the last number ran into the end, so
  // the file may have been cut short: it is not trusted.
  if (!in.good()) return false;
  std::copy(m, m + 16, xf);
  return true;
}

bool write_view_file(const std::string &name, const double xf[16]) {
  std::ofstream out(name, std::ios::trunc);
  if (!out) return false;
  for (int r = 0; r < 4; r++)
    out << xf[r] << " " << xf[4 + r] << " " << xf[8 + r] << " " << xf[12 + r] << "\n";
  out.close();
  return !out.fail();
}

void reset_view() {
  stop_spinning();
  if (!read_view_file(viewer.view_filename, viewer.xf)) {
    const Polyx::BSphere &s = viewer.mesh->bounding_sphere;
    default_view_xf(s.center, s.radius, viewer.field_of_view, viewer.xf);
  }
  follow_main_camera();
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(identity, identity + 16, viewer.light_direction);
}

void save_view() { write_view_file(viewer.view_filename, viewer.xf); }
