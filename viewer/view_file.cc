#include "viewer/view_file.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>

#include "mesh/Polyx.h"
#include "mesh/xform.h"
#include "viewer/arcball_widget.h"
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

// Finite and small enough to become a float.
static bool fits_float(double v) { return std::fabs(v) <= FLT_MAX; }

static double row_norm(const double m[16]) {
  double most = 0;
  for (int r = 0; r < 4; r++)
    most = std::max(most, std::fabs(m[r]) + std::fabs(m[4 + r]) + std::fabs(m[8 + r]) +
                              std::fabs(m[12 + r]));
  return most;
}

bool view_is_usable(const double xf[16], const point &center) {
  double inv[16];
  if (!std::all_of(xf, xf + 16, fits_float) || !invert_xform(xf, inv)) return false;
  if (!std::all_of(inv, inv + 16, fits_float) || inv[15] == 0.0) return false;
  // A nearly singular matrix inverts, through rounding, to huge numbers: its
  // condition number (in the maximum-row-sum norm) tells it apart.
  if (!(row_norm(xf) * row_norm(inv) <= 1e13)) return false;
  for (int k = 0; k < 3; k++)
    if (!fits_float(inv[12 + k] / inv[15])) return false;
  // The camera centres its view on the image of the mesh's centre.
  double image[4];
  for (int r = 0; r < 4; r++)
    image[r] = xf[r] * center.x + xf[4 + r] * center.y + xf[8 + r] * center.z + xf[12 + r];
  if (image[3] == 0.0) return false;
  for (int k = 0; k < 3; k++)
    if (!fits_float(image[k] / image[3])) return false;
  return true;
}

void reset_view() {
  stop_spinning();
  double xf[16];
  const Polyx::BSphere &sphere = viewer.mesh->bounding_sphere;
  // A file matrix that leaves no viewpoint would give a blank window that
  // no key brings back (space reads the same file), so it gives the default.
  if (read_view_file(viewer.view_filename, xf) && view_is_usable(xf, sphere.center)) {
    std::copy(xf, xf + 16, viewer.xf);
  } else {
    default_view_xf(sphere.center, sphere.radius, viewer.field_of_view, viewer.xf);
  }
  follow_main_camera();
  // The panel's "Direction" control edits light_direction in place.
  arcball_reset(viewer.light_direction);
}

void save_view() { write_view_file(viewer.view_filename, viewer.xf); }
