#include "lines/view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <sstream>

#include "lines/polyx_names.h"
#include "mesh/io/safe_file.h"
#include "mesh/xform.h"

namespace orvex {

using namespace polyx;

namespace {

// Finite and small enough to become a float.
bool fits_float(double v) { return std::fabs(v) <= FLT_MAX; }

double row_norm(const Xform &m) {
  double most = 0;
  for (int r = 0; r < 4; r++)
    most = std::max(
        most, std::fabs(m[r]) + std::fabs(m[4 + r]) + std::fabs(m[8 + r]) + std::fabs(m[12 + r]));
  return most;
}

}  // namespace

View make_view(const Xform &xf, const DrawOptions &opts, float feature_scale, int width, int height,
               const point &last_viewpos) {
  View v;
  v.xf = xf;
  v.viewpos = viewpoint_of(xf, last_viewpos);
  v.light = light_vector(opts.light_direction, opts.light_on_camera != 0, xf);
  v.feature_scale = feature_scale;
  v.width = width;
  v.height = height;
  return v;
}

point viewpoint_of(const Xform &xf, const point &last) {
  const std::optional<Xform> inv = xf.inverse();
  if (!inv || (*inv)[15] == 0.0) return last;
  const Xform &i = *inv;
  return point(float(i[12] / i[15]), float(i[13] / i[15]), float(i[14] / i[15]));
}

vec light_vector(const float light_direction[16], bool on_camera, const Xform &xf) {
  const vec l(light_direction[8], light_direction[9], light_direction[10]);
  if (!on_camera) return l;
  const std::optional<Xform> inv = xf.inverse();
  if (!inv) return l;
  vec m;
  for (int r = 0; r < 3; r++)
    m[r] = static_cast<float>((*inv)[r] * l.x + (*inv)[4 + r] * l.y + (*inv)[8 + r] * l.z);
  return m;
}

point transform_point(const Xform &xf, const point &p) {
  double in[3] = {p.x, p.y, p.z}, out[4];
  for (int row = 0; row < 4; row++)
    out[row] = xf[row] * in[0] + xf[4 + row] * in[1] + xf[8 + row] * in[2] + xf[12 + row];
  return point((float)(out[0] / out[3]), (float)(out[1] / out[3]), (float)(out[2] / out[3]));
}

Xform default_view_xf(const point &center, float radius, float field_of_view) {
  Xform xf;
  float back = -3.5f / field_of_view * radius;
  xf[12] = -center.x;
  xf[13] = -center.y;
  xf[14] = -center.z + back;
  return xf;
}

std::string view_filename_for(const std::string &mesh_filename) {
  // A '.' in a directory's name is no extension of the mesh's.
  const size_t dot = mesh_filename.rfind('.'), slash = mesh_filename.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return mesh_filename + ".xf";
  return mesh_filename.substr(0, dot) + ".xf";
}

namespace {

// The start of a regular file, or false for anything else: opening a FIFO
// for reading would wait for a writer forever, and a device may never end.
// Opened without blocking, then checked, so that nothing can swap a FIFO
// in between.
bool read_regular_file(const std::string &name, std::string &text, size_t limit) {
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[4096];
  while (ok && text.size() < limit) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buf, size_t(n));
  }
  close(fd);
  return ok;
}

}  // namespace

bool read_view_file(const std::string &name, Xform &xf) {
  // Sixteen numbers need far less; a longer file is read no further.
  std::string text;
  if (!read_regular_file(name, text, 1 << 16)) return false;
  std::istringstream in(text);
  Xform m;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) in >> m[4 * c + r];
  // A stream left at end of file means the last number ran into the end, so
  // the file may have been cut short: it is not trusted.
  if (!in.good()) return false;
  xf = m;
  return true;
}

bool write_view_file(const std::string &name, const Xform &xf) {
  // A FIFO or device in the view file's place is left alone: writing to it
  // could wait forever, and it is no view file.
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  std::ostringstream out;
  for (int r = 0; r < 4; r++)
    out << xf[r] << " " << xf[4 + r] << " " << xf[8 + r] << " " << xf[12 + r] << "\n";
  const std::string text = out.str();
  // Written whole or not at all, so a failed save keeps the old view.
  return write_file_whole(
      name, [&](FILE *f) { return fwrite(text.data(), 1, text.size(), f) == text.size(); },
      nullptr);
}

bool view_is_usable(const Xform &xf, const point &center) {
  if (!std::all_of(xf.data(), xf.data() + 16, fits_float)) return false;
  const std::optional<Xform> inverse = xf.inverse();
  if (!inverse) return false;
  const Xform &inv = *inverse;
  if (!std::all_of(inv.data(), inv.data() + 16, fits_float) || inv[15] == 0.0) return false;
  // A nearly singular matrix inverts, through rounding, to huge numbers: its
  // condition number (in the maximum-row-sum norm) tells it apart. That
  // number grows as the square of the translation, so it is taken of the
  // view of the mesh scaled (exactly) to make the translation about 1: a
  // view of a mesh a million units across is no nearer singular than the
  // same view of the mesh one unit across.
  const double shift = std::max({std::fabs(xf[12]), std::fabs(xf[13]), std::fabs(xf[14])});
  const int e = shift > 1 ? std::ilogb(shift) : 0;
  if (!(row_norm(rescale_view(xf, e)) * row_norm(rescale_view(inv, e)) <= 1e13)) return false;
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

Xform rescale_view(const Xform &xf, int e) {
  // S(2^-e) . xf . S(2^e) on homogeneous points: the translation shrinks,
  // the projective row grows, the linear part stays.
  Xform r = xf;
  for (int k = 0; k < 3; k++) {
    r[12 + k] = std::ldexp(xf[12 + k], -e);
    r[4 * k + 3] = std::ldexp(xf[4 * k + 3], e);
  }
  return r;
}

Xform initial_view_xf(const std::string &view_file, const Polyx::BSphere &sphere,
                      float field_of_view, int length_exponent) {
  Xform file_xf;
  if (read_view_file(view_file, file_xf)) {
    file_xf = rescale_view(file_xf, length_exponent);
    if (view_is_usable(file_xf, sphere.center)) return file_xf;
  }
  return default_view_xf(sphere.center, sphere.radius, field_of_view);
}

}  // namespace orvex
