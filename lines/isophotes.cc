// Isophotes and topographic lines as level sets of a shifted field.
#include "lines/isophotes.h"

#include <cmath>
#include <utility>

#include "lines/zero_lines.h"

namespace {

// Upper-left 3 x 3 of the inverse of the column-major 4 x 4 matrix m, by LU
// decomposition with partial pivoting in double precision (the shading's
// method, so both agree on the light). A singular m leaves the identity.
void inverse_rotation(const double m[16], float r[3][3]) {
  double lu[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) lu[i][j] = m[j * 4 + i];
  int perm[4] = {0, 1, 2, 3};
  for (int k = 0; k < 4; k++) {
    int p = k;
    for (int i = k + 1; i < 4; i++)
      if (std::fabs(lu[i][k]) > std::fabs(lu[p][k])) p = i;
    if (lu[p][k] == 0.0) {
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = i == j ? 1.0f : 0.0f;
      return;
    }
    if (p != k) {
      for (int j = 0; j < 4; j++) std::swap(lu[k][j], lu[p][j]);
      std::swap(perm[k], perm[p]);
    }
    for (int i = k + 1; i < 4; i++) {
      lu[i][k] /= lu[k][k];
      for (int j = k + 1; j < 4; j++) lu[i][j] -= lu[i][k] * lu[k][j];
    }
  }
  // Column j of the inverse solves m x = e_j.
  for (int j = 0; j < 3; j++) {
    double x[4];
    for (int i = 0; i < 4; i++) {
      double s = perm[i] == j ? 1.0 : 0.0;
      for (int k = 0; k < i; k++) s -= lu[i][k] * x[k];
      x[i] = s;
    }
    for (int i = 3; i >= 0; i--) {
      double s = x[i];
      for (int k = i + 1; k < 4; k++) s -= lu[i][k] * x[k];
      x[i] = s / lu[i][i];
    }
    for (int i = 0; i < 3; i++) r[i][j] = (float)x[i];
  }
}

LineBatch level_batch(const LineBatch &style, float width) {
  LineBatch batch = style;
  batch.primitive = LineBatch::kLines;
  batch.width = width;
  return batch;
}

void draw_level(LineContext &ctx, LineBuffer &out, const LineBatch &style, float width,
                const std::vector<float> &field) {
  static const std::vector<float> kNone;
  out.begin(level_batch(style, width));
  draw_zero_lines(ctx, out, field, kNone, kNone, true, false, 0.0f, false);
  out.end();
}

void shift(std::vector<float> &field, float d) {
  for (float &f : field) f += d;
}

}  // namespace

vec isophote_light(const ViewerState &opts) {
  const float *ld = opts.light_direction;
  const vec l(ld[8], ld[9], ld[10]);
  if (!opts.light_on_camera) return l;
  float r[3][3];
  inverse_rotation(opts.xf, r);
  return vec(r[0][0] * l.x + r[0][1] * l.y + r[0][2] * l.z,
             r[1][0] * l.x + r[1][1] * l.y + r[1][2] * l.z,
             r[2][0] * l.x + r[2][1] * l.y + r[2][2] * l.z);
}

void isophotes(LineContext &ctx, LineBuffer &out, const LineBatch &style,
               std::vector<float> &field) {
  const int n = ctx.opts.num_isophotes;
  if (n < 1) return;
  const Polyx &m = ctx.mesh;
  const vec l = isophote_light(ctx.opts);
  field.resize(m.vertices.size());
  for (size_t i = 0; i < field.size(); i++) field[i] = dot(m.normals[i], l);

  const bool color = ctx.opts.draw_in_color != 0;
  ctx.line_color = color ? Color(0.4f, 0.8f, 0.4f) : Color(0.6f, 0.6f, 0.6f);
  const float step = 1.0f / n;
  for (int k = 0; k < n; k++) {
    if (k > 0) shift(field, -step);
    draw_level(ctx, out, style, k == 0 ? 2.0f : 1.0f, field);
  }

  // The dark side, from the restored n . l, in a lighter colour.
  ctx.line_color = color ? Color(0.6f, 0.9f, 0.6f) : Color(0.7f, 0.7f, 0.7f);
  shift(field, (n - 1) * step);
  for (int k = 1; k < n; k++) {
    shift(field, step);
    draw_level(ctx, out, style, 1.0f, field);
  }
}

void topo_lines(LineContext &ctx, LineBuffer &out, const LineBatch &style,
                std::vector<float> &field) {
  const int n = ctx.opts.num_topo_lines;
  if (n < 1) return;
  Polyx &m = ctx.mesh;
  m.ensure_bounding_sphere();
  const point c = m.bounding_sphere.center;
  const float scale = n * (0.5f / m.bounding_sphere.radius);
  const float offset = 0.5f * n - ctx.opts.topo_offset;
  const double *xf = ctx.opts.xf;
  const vec z((float)xf[2], (float)xf[6], (float)xf[10]);
  field.resize(m.vertices.size());
  for (size_t i = 0; i < field.size(); i++)
    field[i] = dot(m.vertices[i] - c, z) * scale + offset;

  ctx.line_color = Color(0.5f, 0.5f, 0.5f);
  for (int k = 0; k < n; k++) {
    draw_level(ctx, out, style, 1.0f, field);
    shift(field, -1.0f);
  }
}
