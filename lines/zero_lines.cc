// Zero sets of per-vertex fields over the strip triangles, and segments
// between two edge crossings cut by a magnitude threshold.
#include "lines/zero_lines.h"

#include <algorithm>
#include <cmath>

#include "lines/strip_triangles.h"

namespace orvex {

using namespace polyx;

namespace {

// The fade ramp t / (t + f). Where both are exactly 0 (a stretch ending at
// an exact zero of the test with no fading, or a zero threshold) the ramp
// has no width, and the point is drawn opaque instead of with a NaN alpha.
inline float fade_ramp(float t, float f) {
  const float sum = t + f;
  return sum != 0.0f ? t / sum : 1.0f;
}

void emit(std::vector<LineVertex> &sink, const point &p, const Color &c, float alpha) {
  sink.push_back(LineVertex{p, {c.r, c.g, c.b, alpha}});
}

// What the per-triangle step reads, gathered once per call.
struct ZeroSetInputs {
  const LineContext *ctx;
  const point *x;
  const float *value, *num, *den, *view_cos;
  Color color;
  bool cull_backfacing, use_hermite, use_test;
  float fade;
};

// The segment in the triangle (p, q, r) whose lone corner p has the sign
// the other two lack, cut by the test and faded; vp, vq, vr are the field's
// values at the corners.
void draw_zero_segment(const ZeroSetInputs &in, std::vector<LineVertex> &sink, int p, int q, int r,
                       float vp, float vq, float vr) {
  float wq, wr;
  if (in.use_hermite) {
    wq = hermite_crossing(*in.ctx, p, q);
    wr = hermite_crossing(*in.ctx, p, r);
  } else {
    wq = vp / (vp - vq);
    wr = vp / (vp - vr);
  }
  const point &xp = in.x[p];
  const point p1 = (1.0f - wq) * xp + wq * in.x[q];
  const point p2 = (1.0f - wr) * xp + wr * in.x[r];

  if (!in.use_test) {
    const float alpha = 1.0f / (1.0f + in.fade);
    emit(sink, p1, in.color, alpha);
    emit(sink, p2, in.color, alpha);
    return;
  }

  const float *num = in.num;
  const float n1 = (1.0f - wq) * num[p] + wq * num[q];
  const float n2 = (1.0f - wr) * num[p] + wr * num[r];
  float d1 = 1.0f, d2 = 1.0f;
  if (in.den) {
    d1 = (1.0f - wq) * in.den[p] + wq * in.den[q];
    d2 = (1.0f - wr) * in.den[p] + wr * in.den[r];
  }
  const float zn = (n1 >= 0.0f) != (n2 >= 0.0f) ? n1 / (n1 - n2) : 0.0f;
  const float zd = (d1 >= 0.0f) != (d2 >= 0.0f) ? d1 / (d1 - d2) : 0.0f;

  auto emit_at = [&](float s) {
    const float n = (1.0f - s) * n1 + s * n2;
    const float d = (1.0f - s) * d1 + s * d2;
    emit(sink, (1.0f - s) * p1 + s * p2, in.color, fade_ramp(n, in.fade * d));
  };
  // Stops along P1 -> P2: the ends and the splits that are not 0 (exactly
  // 0 means no split), in increasing order; passing toggles at each split.
  float stops[4];
  int nstops = 0;
  stops[nstops++] = 0.0f;
  if (zn != 0.0f) stops[nstops++] = zn;
  if (zd != 0.0f) stops[nstops++] = zd;
  if (nstops == 3 && stops[2] < stops[1]) std::swap(stops[1], stops[2]);
  stops[nstops++] = 1.0f;
  bool on = (n1 >= 0.0f) == (d1 >= 0.0f);
  for (int i = 0; i + 1 < nstops; i++, on = !on) {
    if (!on) continue;
    emit_at(stops[i]);
    emit_at(stops[i + 1]);
  }
}

// A triangle whose values straddle zero: the culling and test rejections,
// then the segment from the lone corner. Out of line, so that the walk's
// loop over the many triangles that do not straddle stays small.
__attribute__((noinline)) void zero_set_triangle(const ZeroSetInputs &in,
                                                 std::vector<LineVertex> &sink, int a, int b, int c,
                                                 float va, float vb, float vc) {
  if (in.cull_backfacing) {
    const float *vc_ = in.view_cos;
    if (vc_[a] <= 0.0f && vc_[b] <= 0.0f && vc_[c] <= 0.0f) return;
  }
  if (in.use_test) {
    const float *n = in.num;
    if (!in.den) {
      if (n[a] <= 0.0f && n[b] <= 0.0f && n[c] <= 0.0f) return;
    } else {
      const float *d = in.den;
      if ((n[a] <= 0.0f && d[a] >= 0.0f && n[b] <= 0.0f && d[b] >= 0.0f && n[c] <= 0.0f &&
           d[c] >= 0.0f) ||
          (n[a] >= 0.0f && d[a] <= 0.0f && n[b] >= 0.0f && d[b] <= 0.0f && n[c] >= 0.0f &&
           d[c] <= 0.0f))
        return;
    }
  }
  // The corner alone on its side of zero, the other two on the other side or at zero.
  auto lone = [](float x, float y, float z) {
    return (x < 0.0f && y >= 0.0f && z >= 0.0f) || (x > 0.0f && y <= 0.0f && z <= 0.0f);
  };
  if (lone(va, vb, vc)) {
    draw_zero_segment(in, sink, a, b, c, va, vb, vc);
  } else if (lone(vb, vc, va)) {
    draw_zero_segment(in, sink, b, c, a, vb, vc, va);
  } else if (lone(vc, va, vb)) {
    draw_zero_segment(in, sink, c, a, b, vc, va, vb);
  }
}

inline bool straddles_zero(float va, float vb, float vc) {
  return (std::min(va, std::min(vb, vc)) < 0.0f) & (std::max(va, std::max(vb, vc)) > 0.0f);
}

// The walk's step over a piece of a strip. Two corners of each triangle are
// the next one's, so their values are carried over instead of read again.
// The scan for the next straddling triangle has no call in it, so the
// carried values stay in registers.
struct ZeroSetStep {
  ZeroSetInputs in;
  void operator()(std::vector<LineVertex> *sinks, const int *v, long n) const {
    std::vector<LineVertex> &sink = *sinks;
    const float *value = in.value;
    long k = 0;
    while (k < n) {
      float va = value[v[k]], vb = value[v[k + 1]], vc = 0.0f;
      for (; k < n; k++) {
        vc = value[v[k + 2]];
        if (straddles_zero(va, vb, vc)) break;
        va = vb;
        vb = vc;
      }
      if (k == n) return;
      zero_set_triangle(in, sink, v[k], v[k + 1], v[k + 2], va, vb, vc);
      k++;
    }
  }
};

// The step of a family of levels: each triangle's corner values replay the
// additions that make every level from the base field, so each level's
// points are those of walking a copy of the field shifted that far.
struct LevelsStep {
  ZeroSetInputs in;  // `value` is the base field
  const ZeroLevel *levels;
  int count;
  void operator()(std::vector<LineVertex> *sinks, const int *v, long n) const {
    const float *base = in.value;
    for (long k = 0; k < n; k++) {
      const int a = v[k], b = v[k + 1], c = v[k + 2];
      float va = base[a], vb = base[b], vc = base[c];
      int drawn = 0;
      for (int i = 0; i < count; i++) {
        const ZeroLevel &level = levels[i];
        if (level.shifted) {
          va += level.shift;
          vb += level.shift;
          vc += level.shift;
        }
        if (!level.drawn) continue;
        if (straddles_zero(va, vb, vc)) {
          ZeroSetInputs at_level = in;
          at_level.color = level.color;
          zero_set_triangle(at_level, sinks[drawn], a, b, c, va, vb, vc);
        }
        drawn++;
      }
    }
  }
};

}  // namespace

void draw_zero_levels(LineContext &ctx, LineBuffer &out, const std::vector<float> &base,
                      const std::vector<ZeroLevel> &levels) {
  ZeroSetInputs in{};
  in.ctx = &ctx;
  in.x = ctx.mesh.vertices.data();
  in.value = base.data();
  in.view_cos = ctx.fields.view_cos.data();
  in.cull_backfacing = true;
  StripWalkScratch &walks = ctx.scratch.walk;
  const int walk = begin_walk(walks, ctx.mesh.strips,
                              make_step(walks, LevelsStep{in, levels.data(), int(levels.size())}));
  for (const ZeroLevel &level : levels) {
    if (!level.drawn) continue;
    out.begin(level.batch);
    add_walk_target(walks, walk, out);
    out.end();
  }
  finish_walk(walks);
}

int draw_zero_lines(LineContext &ctx, LineBuffer &out, const std::vector<float> &value,
                    const std::vector<float> &test_num, const std::vector<float> &test_den,
                    bool cull_backfacing, bool use_hermite, float fade, bool use_test) {
  const Polyx &mesh = ctx.mesh;
  ZeroSetInputs in;
  in.ctx = &ctx;
  in.x = mesh.vertices.data();
  in.value = value.data();
  in.num = test_num.empty() ? nullptr : test_num.data();
  in.den = test_den.empty() ? nullptr : test_den.data();
  in.view_cos = ctx.fields.view_cos.data();
  in.color = ctx.line_color;
  in.cull_backfacing = cull_backfacing;
  in.use_hermite = use_hermite;
  // A test with no numerator array has nothing to test: the zero set is drawn whole.
  in.use_test = use_test && in.num;
  in.fade = fade;
  return walk_strip_pieces(ctx.scratch.walk, mesh.strips, out, ZeroSetStep{in});
}

float hermite_crossing(const LineContext &ctx, int p, int q) {
  const std::vector<float> &kr = ctx.fields.radial_curv;
  const float f0 = kr[p], f1 = kr[q];
  if (f0 == f1) return 0.5f;
  const vec e = ctx.mesh.vertices[q] - ctx.mesh.vertices[p];
  const float d0 = dot(e, radial_curv_gradient(ctx, p));
  const float d1 = dot(e, radial_curv_gradient(ctx, q));
  const float A = d0 + d1 + 2.0f * (f0 - f1);
  const float B = -2.0f * d0 - d1 + 3.0f * (f1 - f0);
  auto h = [&](float t) { return ((A * t + B) * t + d0) * t + f0; };

  float lo = 0.0f, hi = 1.0f, hlo = f0;
  const float D = 4.0f * B * B - 12.0f * A * d0;
  if (D > 0.0f && A != 0.0f) {
    // Between two critical points of opposite value the cubic has its one
    // zero that the edge's crossing belongs to.
    const float root = std::sqrt(D);
    const float t1 = (-2.0f * B + root) / (6.0f * A);
    const float t2 = (-2.0f * B - root) / (6.0f * A);
    if (t1 >= 0.0f && t1 <= 1.0f && t2 >= 0.0f && t2 <= 1.0f) {
      const float h1 = h(t1), h2 = h(t2);
      if ((h1 < 0.0f && h2 >= 0.0f) || (h1 > 0.0f && h2 <= 0.0f)) {
        lo = std::min(t1, t2);
        hi = std::max(t1, t2);
        hlo = lo == t1 ? h1 : h2;
      }
    }
  }
  for (int i = 0; i < 10; i++) {
    const float mid = 0.5f * (lo + hi);
    const float hm = h(mid);
    if ((hm < 0.0f && hlo < 0.0f) || (hm > 0.0f && hlo > 0.0f)) {
      lo = mid;
      hlo = hm;
    } else {
      hi = mid;
    }
  }
  return 0.5f * (lo + hi);
}

vec radial_curv_gradient(const LineContext &ctx, int i) {
  const Polyx &m = ctx.mesh;
  const vec V = ctx.view.viewpos - m.vertices[i];
  const float r = 1.0f / len(V);
  const vec w = V * r;
  const float c = dot(w, m.normals[i]);
  const float s2 = 1.0f - c * c;
  const float s = std::sqrt(s2);
  const vec &d1 = m.dir1[i], &d2 = m.dir2[i];
  const float u = dot(w, d1) / s, v = dot(w, d2) / s;
  const std::array<float, 4> &C = m.curv_deriv[i];
  const float k1 = m.k1[i], k2 = m.k2[i];

  const float dk1 = C[0] * u * u + 2.0f * C[1] * u * v + C[2] * v * v;
  const float dk2 = C[1] * u * u + 2.0f * C[2] * u * v + C[3] * v * v;
  const float J = u * v * (k2 - k1);
  const float Kp = k2 * (1.0f - v * v) + k1 * (1.0f - u * u);
  const float kr = k1 * u * u + k2 * v * v;
  const vec W = u * d1 + v * d2;
  const vec P = -v * d1 + u * d2;
  return s2 * (dk1 * d1 + dk2 * d2) - 2.0f * J * s * (r * P + c * (J * W + Kp * P)) -
         2.0f * s * c * kr * (kr * W + J * P);
}

void draw_threshold_segment(const LineContext &ctx, LineBuffer &out, int a, int b, int c,
                            bool to_centroid, float ea, float eb, float ec, float ma, float mb,
                            float mc, float threshold) {
  const std::vector<point> &x = ctx.mesh.vertices;
  const float w = std::fabs(ea) / (std::fabs(ea) + std::fabs(eb));
  const point p1 = (1.0f - w) * x[a] + w * x[b];
  const float m1 = std::fabs((1.0f - w) * ma + w * mb);
  point p2;
  float m2;
  if (to_centroid) {
    p2 = (x[a] + x[b] + x[c]) / 3.0f;
    m2 = std::fabs(ma + mb + mc) / 3.0f;
  } else {
    const float w2 = std::fabs(eb) / (std::fabs(eb) + std::fabs(ec));
    p2 = (1.0f - w2) * x[b] + w2 * x[c];
    m2 = std::fabs((1.0f - w2) * mb + w2 * mc);
  }
  const float s1 = std::max(m1 - threshold, 0.0f);
  const float s2 = std::max(m2 - threshold, 0.0f);
  if (s1 == 0.0f && s2 == 0.0f) return;
  float alpha1 = 1.0f, alpha2 = 1.0f;
  if (ctx.opts.fade_lines) {
    alpha1 = fade_ramp(s1, threshold);
    alpha2 = fade_ramp(s2, threshold);
  }
  out.add(p1, ctx.line_color, alpha1);
  out.add(p2, ctx.line_color, alpha2);
}

}  // namespace orvex
