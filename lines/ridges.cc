// Ridges, valleys and principal highlights.
#include "lines/ridges.h"

#include <algorithm>
#include <cmath>

#include "lines/strip_triangles.h"
#include "lines/zero_lines.h"

namespace orvex {

using namespace polyx;

namespace {

bool all_back_facing(const LineContext &ctx, int a, int b, int c) {
  const std::vector<float> &vc = ctx.fields.view_cos;
  return vc[a] <= 0.0f && vc[b] <= 0.0f && vc[c] <= 0.0f;
}

LineBatch lines_batch(const LineBatch &style) {
  LineBatch batch = style;
  batch.primitive = LineBatch::kLines;
  return batch;
}

// The segment steps write to a LineBuffer, the walk hands out a vertex
// vector per task: lend the vector's storage to a buffer for the step (a
// swap of pointers, no copy). `segment` holds copies of what it reads, as
// the walk may run after the caller has returned.
template <class Segment>
void walk_segments(LineContext &ctx, LineBuffer &out, const Segment &segment) {
  walk_strips_in_order(ctx.scratch.walk, ctx.mesh.strips, out,
                       [segment](std::vector<LineVertex> &sink, int a, int b, int c) {
                         LineBuffer part;
                         part.vertices.swap(sink);
                         segment(part, a, b, c);
                         sink.swap(part.vertices);
                       });
}

}  // namespace

void ridge_segment(const LineContext &ctx, LineBuffer &out, int a, int b, int c, bool ridges,
                   bool cull_backfacing, float threshold, bool trim) {
  if (cull_backfacing && all_back_facing(ctx, a, b, c)) return;
  const Polyx &m = ctx.mesh;
  const float ka = m.k1[a], kb = m.k1[b], kc = m.k1[c];
  if (ridges ? !(ka > 0.0f && kb > 0.0f && kc > 0.0f) : !(ka < 0.0f && kb < 0.0f && kc < 0.0f))
    return;

  // Growth direction of k1 (of -k1 for valleys) along the principal line;
  // the product with C0 makes it independent of the sign of dir1.
  const float sgn = ridges ? 1.0f : -1.0f;
  const float ea = m.curv_deriv[a][0], eb = m.curv_deriv[b][0], ec = m.curv_deriv[c][0];
  const vec Ea = (sgn * ea) * m.dir1[a];
  const vec Eb = (sgn * eb) * m.dir1[b];
  const vec Ec = (sgn * ec) * m.dir1[c];
  bool cab = dot(Ea, Eb) <= 0.0f;
  bool cbc = dot(Eb, Ec) <= 0.0f;
  bool cca = dot(Ec, Ea) <= 0.0f;
  if (cab + cbc + cca < 2) return;

  if (trim) {
    // Both growth directions pointing away from the crossing: a minimum.
    auto at_minimum = [&](int x, int y, const vec &Ex, const vec &Ey) {
      const vec e = m.vertices[y] - m.vertices[x];
      return dot(Ex, e) < 0.0f && dot(Ey, e) > 0.0f;
    };
    if (cab && at_minimum(a, b, Ea, Eb)) cab = false;
    if (cbc && at_minimum(b, c, Eb, Ec)) cbc = false;
    if (cca && at_minimum(c, a, Ec, Ea)) cca = false;
    if (cab + cbc + cca < 2) return;
  }

  if (!cab) {
    draw_threshold_segment(ctx, out, b, c, a, false, eb, ec, ea, kb, kc, ka, threshold);
  } else if (!cbc) {
    draw_threshold_segment(ctx, out, c, a, b, false, ec, ea, eb, kc, ka, kb, threshold);
  } else if (cca) {
    draw_threshold_segment(ctx, out, b, c, a, true, eb, ec, ea, kb, kc, ka, threshold);
    draw_threshold_segment(ctx, out, c, a, b, true, ec, ea, eb, kc, ka, kb, threshold);
    draw_threshold_segment(ctx, out, a, b, c, true, ea, eb, ec, ka, kb, kc, threshold);
  } else {
    draw_threshold_segment(ctx, out, a, b, c, false, ea, eb, ec, ka, kb, kc, threshold);
  }
}

void highlight_segment(const LineContext &ctx, LineBuffer &out, int a, int b, int c,
                       bool ridge_kind, bool cull_backfacing, float threshold, bool trim) {
  if (cull_backfacing && all_back_facing(ctx, a, b, c)) return;
  const Polyx &m = ctx.mesh;
  const int v[3] = {a, b, c};
  if (trim) {
    const float ka = m.k1[a], kb = m.k1[b], kc = m.k1[c];
    if (ridge_kind ? std::min({ka, kb, kc}) < 0.0f : std::max({ka, kb, kc}) > 0.0f) return;
  }

  // The corner of strongest curvature has the most reliable direction; ties
  // keep the earlier corner.
  int ref = 0;
  for (int i = 1; i < 3; i++)
    if (std::fabs(m.k1[v[i]]) > std::fabs(m.k1[v[ref]])) ref = i;
  const vec &dref = m.dir1[v[ref]];

  vec d[3];
  for (int i = 0; i < 3; i++) {
    d[i] = m.dir1[v[i]];
    if (dot(d[i], dref) < 0.0f) d[i] = -d[i];
    // More than 45 degrees apart: the directions are not a smooth field here.
    if ((double)dot(d[i], dref) < 0.7071067811865476) return;
  }

  float e[3], mag[3];
  vec wa;
  for (int i = 0; i < 3; i++) {
    const vec w = normalized(ctx.view.viewpos - m.vertices[v[i]]);
    if (i == 0) wa = w;
    e[i] = dot(d[i], w);
  }
  // One view vector for all three magnitudes.
  for (int i = 0; i < 3; i++) {
    const float k1 = m.k1[v[i]], k2 = m.k2[v[i]];
    mag[i] = (k1 * k1 - k2 * k2) * dot(wa, m.normals[v[i]]);
  }

  const bool cab = e[0] * e[1] <= 0.0f, cbc = e[1] * e[2] <= 0.0f, cca = e[2] * e[0] <= 0.0f;
  if (cab + cbc + cca < 2) return;
  if (!cab) {
    draw_threshold_segment(ctx, out, b, c, a, false, e[1], e[2], e[0], mag[1], mag[2], mag[0],
                           threshold);
  } else if (!cbc) {
    draw_threshold_segment(ctx, out, c, a, b, false, e[2], e[0], e[1], mag[2], mag[0], mag[1],
                           threshold);
  } else if (!cca) {
    draw_threshold_segment(ctx, out, a, b, c, false, e[0], e[1], e[2], mag[0], mag[1], mag[2],
                           threshold);
  }
  // All three edges crossing has no consistent pair of end points.
}

void ridge_lines(LineContext &ctx, LineBuffer &out, const LineBatch &style, bool ridges,
                 bool hidden) {
  const float threshold = ctx.opts.rv_thresh / ctx.view.feature_scale;
  const bool trim = ctx.opts.trim_rv != 0;
  LineBatch batch = lines_batch(style);
  batch.kind = ridges ? LineKind::ridges : LineKind::valleys;
  out.begin(batch);
  const LineContext at_call = ctx;  // with the colour of this step
  walk_segments(ctx, out, [=](LineBuffer &sink, int a, int b, int c) {
    ridge_segment(at_call, sink, a, b, c, ridges, !hidden, threshold, trim);
  });
  out.end();
}

void principal_highlights(LineContext &ctx, LineBuffer &out, const LineBatch &style,
                          bool ridge_kind, bool valley_kind, bool hidden) {
  const float fs = ctx.view.feature_scale;
  const float threshold = ctx.opts.ph_thresh / (fs * fs);
  const bool trim = ctx.opts.trim_ph != 0;
  LineBatch batch = lines_batch(style);
  batch.kind = LineKind::principal_highlights;
  out.begin(batch);
  const LineContext at_call = ctx;  // with the colour of this step
  for (const bool kind : {true, false}) {
    if (!(kind ? ridge_kind : valley_kind)) continue;
    walk_segments(ctx, out, [=](LineBuffer &sink, int a, int b, int c) {
      highlight_segment(at_call, sink, a, b, c, kind, !hidden, threshold, trim);
    });
  }
  out.end();
}

}  // namespace orvex
