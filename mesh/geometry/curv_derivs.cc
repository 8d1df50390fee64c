// The curvature-derivative tensor per vertex: the scheme of the curvature
// estimate one order higher. Each face fits a constant derivative tensor to
// the change of its corners' curvature tensors along the edges; each vertex
// sums the fits in its principal frame, weighted by corner area, in
// ascending face order for any thread count (mesh/geometry/corner_sums.h).
#include <array>

#include "mesh/Polyx.h"
#include "mesh/geometry/corner_sums.h"
#include "mesh/geometry/curvature.h"
#include "mesh/progress.h"
#include "mesh/undo_on_throw.h"

namespace polyx {

namespace {

using Deriv = std::array<float, 4>;

// The fit of face f seen in each corner vertex's frame, weighted by the
// corner's share of its point area. A face whose fit fails gives nothing,
// and so does a corner whose weighted tensor is not finite.
void face_fit(const Polyx &m, int f, Deriv out[3]) {
  const Face &face = m.faces[f];
  const point &p0 = m.vertices[face[0]], &p1 = m.vertices[face[1]], &p2 = m.vertices[face[2]];
  vec X, Y;
  face_frame(p0, p1, p2, X, Y);
  const vec e[3] = {p2 - p1, p0 - p2, p1 - p0};

  // The corners' diagonal tensors seen in the face frame. The same
  // rotations, inverted, carry the fit back to the corners, so their
  // cosines serve both ways (reproject_curvature and reproject_curv_deriv
  // in one).
  curvature_detail::Cosines to_face[3];
  float A[3], B[3], C[3];
  for (int j = 0; j < 3; j++) {
    const int w = face[j];
    to_face[j] = curvature_detail::frame_cosines(m.dir1[w], m.dir2[w], X, Y);
    curvature_detail::curvature_in(to_face[j], m.k1[w], 0.0f, m.k2[w], A[j], B[j], C[j]);
  }

  float a[4][4] = {}, r[4] = {0, 0, 0, 0};
  static const int from[3] = {1, 2, 0}, to[3] = {2, 0, 1};  // edge i runs from -> to
  for (int i = 0; i < 3; i++) {
    const float dA = A[to[i]] - A[from[i]];
    const float dB = B[to[i]] - B[from[i]];
    const float dC = C[to[i]] - C[from[i]];
    const float x = dot(e[i], X), y = dot(e[i], Y);
    a[0][0] += x * x;
    a[0][1] += x * y;
    a[3][3] += y * y;
    r[0] += x * dA;
    r[1] += y * dA + 2.0f * x * dB;
    r[2] += 2.0f * y * dB + x * dC;
    r[3] += y * dC;
  }
  const float sxx = a[0][0], sxy = a[0][1], syy = a[3][3];
  a[1][1] = 2.0f * sxx + syy;
  a[2][2] = sxx + 2.0f * syy;
  a[1][2] = 2.0f * sxy;
  a[2][3] = sxy;
  float fit[4];
  if (!solve_ldlt(4, a, r, fit)) return;
  const Deriv c = {fit[0], fit[1], fit[2], fit[3]};

  for (int j = 0; j < 3; j++) {
    const int w = face[j];
    const Deriv d = curvature_detail::curv_deriv_in(curvature_detail::transposed(to_face[j]), c);
    const float weight = m.corner_areas[f][j] / m.point_areas[w];
    const Deriv t = {weight * d[0], weight * d[1], weight * d[2], weight * d[3]};
    if (corner_sums::is_finite(t)) out[j] = t;
  }
}

// The fits: a larger least-squares solve a face than the curvatures'.
constexpr polyx::parallel::Cutover kFitCutover = {16384, 131072};

}  // namespace

void Polyx::ensure_curv_derivs() {
  const int nv = (int)vertices.size();
  if ((int)curv_deriv.size() == nv) return;
  ensure_curvatures();
  log_progress("Computing dcurv... ");

  const UndoOnThrow undo([this] { curv_deriv.clear(); });
  curv_deriv.assign(nv, Deriv{0.0f, 0.0f, 0.0f, 0.0f});
  ProgressMeter meter(faces.size(), "faces");
  corner_sums::gather(
      faces, curv_deriv, kFitCutover,
      [this](int f, Deriv out[3]) {
        progress_tick(size_t(f));
        face_fit(*this, f, out);
      },
      [](int) {});

  log_progress("Done.\n");
}

}  // namespace polyx
