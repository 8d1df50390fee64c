// Apparent ridges from the per-view curvature fields.
#include "lines/apparent_ridges.h"

#include <cmath>

#include "lines/strip_triangles.h"

namespace orvex {

using namespace polyx;

namespace {

// The segment of the crossings on edges x-y and y-z (or x-y and the
// centroid), the corners' values in that order.
void apparent_ridge_step(const LineContext &ctx, std::vector<LineVertex> &sink, int x, int y, int z,
                         bool to_centroid, const vec V[3], const float D[3], const float Q[3],
                         float h, bool trim) {
  const std::vector<point> &pos = ctx.mesh.vertices;
  // The cut is the zero of the linearly interpolated derivative: D of 3 and -1 gives w = 0.75,
  // three quarters of the way from x to y. Magnitudes suffice because the caller has already found
  // the sign change from the V vectors.
  const float w = std::fabs(D[0]) / (std::fabs(D[0]) + std::fabs(D[1]));
  const point p1 = (1.0f - w) * pos[x] + w * pos[y];
  const float m1 = std::fabs((1.0f - w) * Q[0] + w * Q[1]);
  point p2;
  float m2;
  if (to_centroid) {
    p2 = (pos[x] + pos[y] + pos[z]) / 3.0f;
    m2 = std::fabs(Q[0] + Q[1] + Q[2]) / 3.0f;
  } else {
    const float w2 = std::fabs(D[1]) / (std::fabs(D[1]) + std::fabs(D[2]));
    p2 = (1.0f - w2) * pos[y] + w2 * pos[z];
    m2 = std::fabs((1.0f - w2) * Q[1] + w2 * Q[2]);
  }
  const float s1 = std::max(m1 - h, 0.0f), s2 = std::max(m2 - h, 0.0f);
  // Dropped only when both ends are at or below the threshold; with one end above it the segment
  // stays whole, and fading takes the other end to alpha 0.
  if (s1 == 0.0f && s2 == 0.0f) return;

  if (trim) {
    // Reversing the winding reverses both f and s, so p does not depend on it.
    const vec f = cross(pos[y] - pos[x], pos[z] - pos[x]) * 0.5f;
    // p lies in the triangle's plane, perpendicular to the segment and pointing to y's side. The
    // test wants x and z to grow towards y and y to grow back, so that all three vectors point at
    // the segment.
    const vec p = cross(f, p1 - p2);
    if (!(dot(p, V[0]) > 0.0f && dot(p, V[1]) < 0.0f && dot(p, V[2]) > 0.0f)) return;
  }

  const bool fade = ctx.opts.fade_lines != 0;
  const Color &col = ctx.line_color;
  sink.push_back(LineVertex{p1, {col.r, col.g, col.b, fade ? s1 / (s1 + h) : 1.0f}});
  sink.push_back(LineVertex{p2, {col.r, col.g, col.b, fade ? s2 / (s2 + h) : 1.0f}});
}

// The segments of one triangle, appended to the walk's sink.
void apparent_ridge_triangle(const LineContext &ctx, std::vector<LineVertex> &sink, int a, int b,
                             int c, float threshold, bool trim) {
  const ViewFields &f = ctx.fields;
  const float qa = f.view_curv_max[a], qb = f.view_curv_max[b], qc = f.view_curv_max[c];
  if (threshold >= qa && threshold >= qb && threshold >= qc) return;

  const Polyx &m = ctx.mesh;
  const int v[3] = {a, b, c};
  vec V[3];
  float D[3];
  for (int i = 0; i < 3; i++) {
    const std::array<float, 2> &t = f.view_curv_dir[v[i]];
    D[i] = f.view_curv_deriv[v[i]];
    // Flipping both the direction and its derivative leaves V unchanged, so V can be compared
    // between vertices whose directions have opposite signs.
    V[i] = D[i] * (t[0] * m.dir1[v[i]] + t[1] * m.dir2[v[i]]);
  }
  const bool cab = dot(V[0], V[1]) <= 0.0f, cbc = dot(V[1], V[2]) <= 0.0f,
             cca = dot(V[2], V[0]) <= 0.0f;
  // A single crossing has no second point to join to.
  if (cab + cbc + cca < 2) return;

  const float Q[3] = {qa, qb, qc};
  // Corner order (i, i+1, i+2) with its values rotated alike.
  auto step = [&](int i, bool to_centroid) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const vec Vr[3] = {V[i], V[j], V[k]};
    const float Dr[3] = {D[i], D[j], D[k]}, Qr[3] = {Q[i], Q[j], Q[k]};
    apparent_ridge_step(ctx, sink, v[i], v[j], v[k], to_centroid, Vr, Dr, Qr, threshold, trim);
  };
  // The edge without a crossing picks the rotation: if a-b has none, step(1) takes b, c, a as x,
  // y, z and joins the crossings on b-c and c-a. With all three crossed, each crossing is joined
  // to the centroid instead.
  if (!cab) {
    step(1, false);
  } else if (!cbc) {
    step(2, false);
  } else if (cca) {
    step(1, true);
    step(2, true);
    step(0, true);
  } else {
    step(0, false);
  }
}

}  // namespace

void apparent_ridge_segment(const LineContext &ctx, LineBuffer &out, int a, int b, int c,
                            float threshold, bool trim) {
  apparent_ridge_triangle(ctx, out.vertices, a, b, c, threshold, trim);
}

void apparent_ridges(LineContext &ctx, LineBuffer &out, const LineBatch &style) {
  const float fs = ctx.view.feature_scale;
  const float threshold = ctx.opts.ar_thresh / (fs * fs);
  const bool trim = ctx.opts.trim_ar != 0;
  LineBatch batch = style;
  batch.primitive = LineBatch::kLines;
  batch.kind = LineKind::apparent_ridges;
  out.begin(batch);
  const LineContext at_call = ctx;  // with the colour of this step
  // The callable holds copies, not references to locals, so it keeps this step's threshold, trim
  // and colour even if the walk runs it after this function has returned.
  walk_strips_in_order(
      ctx.scratch.walk, ctx.mesh.strips, out,
      [at_call, threshold, trim](std::vector<LineVertex> &sink, int a, int b, int c) {
        apparent_ridge_triangle(at_call, sink, a, b, c, threshold, trim);
      });
  out.end();
}

}  // namespace orvex
