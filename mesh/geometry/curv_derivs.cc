// The curvature-derivative tensor per vertex: the scheme of the curvature
// estimate one order higher. Each face fits a constant derivative tensor to
// the change of its corners' curvature tensors along the edges; each vertex
// sums the fits in its principal frame, weighted by corner area.
#include <array>

#include "mesh/Polyx.h"
#include "mesh/geometry/curvature.h"

// Below this many faces the loop runs on one thread: starting a team costs
// more than the work.
static const int kParallelMin = 4096;

void Polyx::ensure_curv_derivs() {
  const int nv = (int)vertices.size();
  if ((int)curv_deriv.size() == nv) return;
  ensure_curvatures();
  log_progress("Computing dcurv... ");

  const int nf = (int)faces.size();
  curv_deriv.assign(nv, std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f});

  // Faces of different threads meet at shared vertices, so the additions
  // are atomic: cheaper than per-thread copies of the sums, as measured for
  // the same loop of the curvatures.
#pragma omp parallel for schedule(static) if (nf >= kParallelMin)
  for (int f = 0; f < nf; f++) {
    const Face &face = faces[f];
    const point &p0 = vertices[face[0]], &p1 = vertices[face[1]], &p2 = vertices[face[2]];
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
      to_face[j] = curvature_detail::frame_cosines(dir1[w], dir2[w], X, Y);
      curvature_detail::curvature_in(to_face[j], k1[w], 0.0f, k2[w], A[j], B[j], C[j]);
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
    if (!solve_ldlt(4, a, r, fit)) continue;
    const std::array<float, 4> c = {fit[0], fit[1], fit[2], fit[3]};

    for (int j = 0; j < 3; j++) {
      const int w = face[j];
      const std::array<float, 4> d =
          curvature_detail::curv_deriv_in(curvature_detail::transposed(to_face[j]), c);
      const float weight = corner_areas[f][j] / point_areas[w];
      std::array<float, 4> &sum = curv_deriv[w];
      for (int k = 0; k < 4; k++) {
#pragma omp atomic
        sum[k] += weight * d[k];
      }
    }
  }

  log_progress("Done.\n");
}
