// Isophotes and topographic lines as level sets of a shifted field.
#include "lines/isophotes.h"

#include "lines/zero_lines.h"

namespace orvex {

using namespace polyx;

namespace {

ZeroLevel level_of(const LineBatch &style, float width, const Color &color, bool shifted,
                   float shift) {
  ZeroLevel level;
  level.batch = style;
  level.batch.primitive = LineBatch::kLines;
  level.batch.width = width;
  level.color = color;
  level.shifted = shifted;
  level.shift = shift;
  return level;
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
  const Color lit = color ? Color(0.4f, 0.8f, 0.4f) : Color(0.6f, 0.6f, 0.6f);
  // The dark side, from the restored n . l, in a lighter colour.
  const Color dark = color ? Color(0.6f, 0.9f, 0.6f) : Color(0.7f, 0.7f, 0.7f);
  LineBatch isophote_style = style;
  isophote_style.kind = LineKind::isophotes;
  const float step = 1.0f / n;
  std::vector<ZeroLevel> &levels = ctx.scratch.isophote_levels;
  levels.clear();
  // n . l = k / n for k = 0 .. n - 1, each step down from the one before.
  for (int k = 0; k < n; k++)
    levels.push_back(level_of(isophote_style, k == 0 ? 2.0f : 1.0f, lit, k > 0, -step));
  // Back to n . l = 0, not drawn, then n . l = -k / n upwards.
  ZeroLevel back = level_of(isophote_style, 1.0f, dark, true, (n - 1) * step);
  back.drawn = false;
  levels.push_back(back);
  for (int k = 1; k < n; k++) levels.push_back(level_of(isophote_style, 1.0f, dark, true, step));
  draw_zero_levels(ctx, out, field, levels);
  ctx.line_color = dark;
}

void topo_lines(LineContext &ctx, LineBuffer &out, const LineBatch &style,
                std::vector<float> &field) {
  const int n = ctx.opts.num_topo_lines;
  if (n < 1) return;
  const Polyx &m = ctx.mesh;
  const point c = m.bounding_sphere.center;
  const float scale = n * (0.5f / m.bounding_sphere.radius);
  const float offset = 0.5f * n - ctx.opts.topo_offset;
  const Xform &xf = ctx.view.xf;
  const vec z((float)xf[2], (float)xf[6], (float)xf[10]);
  field.resize(m.vertices.size());
  for (size_t i = 0; i < field.size(); i++) field[i] = dot(m.vertices[i] - c, z) * scale + offset;

  const Color grey(0.5f, 0.5f, 0.5f);
  ctx.line_color = grey;
  LineBatch topo_style = style;
  topo_style.kind = LineKind::topo_lines;
  std::vector<ZeroLevel> &levels = ctx.scratch.topo_levels;
  levels.clear();
  // Level k is the field moved k units down.
  for (int k = 0; k < n; k++) levels.push_back(level_of(topo_style, 1.0f, grey, k > 0, -1.0f));
  draw_zero_levels(ctx, out, field, levels);
}

}  // namespace orvex
