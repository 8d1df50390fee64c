// Isophotes and topographic lines as level sets of a shifted field.
#include "lines/isophotes.h"

#include "lines/zero_lines.h"

namespace {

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

void isophotes(LineContext &ctx, LineBuffer &out, const LineBatch &style,
               std::vector<float> &field) {
  const int n = ctx.opts.num_isophotes;
  if (n < 1) return;
  const Polyx &m = ctx.mesh;
  // The shading's own light, so that isophotes follow the shading.
  const vec l = ctx.view.light;
  field.resize(m.vertices.size());
  for (size_t i = 0; i < field.size(); i++) field[i] = dot(m.normals[i], l);

  const bool color = ctx.opts.draw_in_color != 0;
  ctx.line_color = color ? Color(0.4f, 0.8f, 0.4f) : Color(0.6f, 0.6f, 0.6f);
  LineBatch isophote_style = style;
  isophote_style.kind = style.depth_test ? "isophotes" : "hidden_isophotes";
  const float step = 1.0f / n;
  for (int k = 0; k < n; k++) {
    if (k > 0) shift(field, -step);
    draw_level(ctx, out, isophote_style, k == 0 ? 2.0f : 1.0f, field);
  }

  // The dark side, from the restored n . l, in a lighter colour.
  ctx.line_color = color ? Color(0.6f, 0.9f, 0.6f) : Color(0.7f, 0.7f, 0.7f);
  shift(field, (n - 1) * step);
  for (int k = 1; k < n; k++) {
    shift(field, step);
    draw_level(ctx, out, isophote_style, 1.0f, field);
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
  const double *xf = ctx.view.xf;
  const vec z((float)xf[2], (float)xf[6], (float)xf[10]);
  field.resize(m.vertices.size());
  for (size_t i = 0; i < field.size(); i++)
    field[i] = dot(m.vertices[i] - c, z) * scale + offset;

  ctx.line_color = Color(0.5f, 0.5f, 0.5f);
  LineBatch topo_style = style;
  topo_style.kind = style.depth_test ? "topo_lines" : "hidden_topo_lines";
  for (int k = 0; k < n; k++) {
    draw_level(ctx, out, topo_style, 1.0f, field);
    shift(field, -1.0f);
  }
}
