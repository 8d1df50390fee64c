// Faces from triangle strips and range grids, the greedy strip builder, and
// the conversion between the two in-memory forms of the strip list.
//
// Strip orientation: triangle k of a strip s is (s[k], s[k+1], s[k+2]) for
// even k and (s[k+1], s[k], s[k+2]) for odd k, so every triangle keeps the
// orientation of the first.
#include <vector>

#include "mesh/Polyx.h"

void Polyx::ensure_faces() {
  if (!faces.empty()) return;
  if (!strips.empty()) {
    unpack_strips();
  } else if (!grid.empty()) {
    triangulate_grid();
  }
}

void Polyx::unpack_strips() {
  if (strips.empty() || !faces.empty()) return;
  log_progress("Unpacking triangle strips... ");

  const int n = (int)strips.size();
  // Length of the strip whose count is at i, cut to the entries that remain.
  auto strip_length = [&](int i) {
    const int len = strips[i];
    return len < 0 ? 0 : (len < n - i - 1 ? len : n - i - 1);
  };
  int ntris = 0;
  for (int i = 0; i < n; i += strip_length(i) + 1) {
    // A strip of fewer than 3 vertices holds no triangle; never count a
    // negative number of them.
    const int len = strip_length(i);
    if (len > 2) ntris += len - 2;
  }
  faces.reserve(ntris);

  for (int i = 0; i < n; i += strip_length(i) + 1) {
    const int len = strip_length(i);
    const int *s = strips.data() + i + 1;
    for (int k = 0; k + 2 < len; k++) {
      if (k % 2 == 0) {
        faces.emplace_back(s[k], s[k + 1], s[k + 2]);
      } else {
        faces.emplace_back(s[k + 1], s[k], s[k + 2]);
      }
    }
  }
  log_progress("Done.\n  %d triangles\n", ntris);
}

void Polyx::triangulate_grid() {
  log_progress("Triangulating... ");

  const int nv = (int)vertices.size();
  for (int &g : grid) {
    if (g < 0 || g >= nv) {
      g = -1;
      continue;
    }
    // `!(x != 0)` holds for 0 and for not-a-number: samples at the origin,
    // or without a position, are missing.
    const point &p = vertices[g];
    if (!(p.x != 0) && !(p.y != 0) && !(p.z != 0)) g = -1;
  }

  const int w = grid_width, h = grid_height;
  unsigned long nfaces = 0;
  if (w >= 2 && h >= 2 && grid.size() >= (size_t)w * (size_t)h) {
    for (int r = 0; r + 1 < h; r++) {
      for (int c = 0; c + 1 < w; c++) {
        const int *row0 = &grid[(size_t)r * w + c], *row1 = row0 + w;
        const int valid = (row0[0] >= 0) + (row0[1] >= 0) + (row1[0] >= 0) + (row1[1] >= 0);
        if (valid == 4) {
          nfaces += 2;
        } else if (valid == 3) {
          nfaces += 1;
        }
      }
    }
    faces.reserve(faces.size() + nfaces);

    for (int r = 0; r + 1 < h; r++) {
      for (int c = 0; c + 1 < w; c++) {
        const int *row0 = &grid[(size_t)r * w + c], *row1 = row0 + w;
        const int c00 = row0[0], c01 = row0[1], c10 = row1[0], c11 = row1[1];
        const int valid = (c00 >= 0) + (c01 >= 0) + (c10 >= 0) + (c11 >= 0);
        if (valid == 4) {
          // Cut along the shorter diagonal; a tie cuts from c01 to c10.
          if (dist2(vertices[c10], vertices[c01]) > dist2(vertices[c11], vertices[c00])) {
            faces.emplace_back(c00, c01, c11);
            faces.emplace_back(c00, c11, c10);
          } else {
            faces.emplace_back(c00, c01, c10);
            faces.emplace_back(c01, c11, c10);
          }
        } else if (valid == 3) {
          if (c00 < 0) {
            faces.emplace_back(c01, c11, c10);
          } else if (c01 < 0) {
            faces.emplace_back(c00, c11, c10);
          } else if (c10 < 0) {
            faces.emplace_back(c00, c01, c11);
          } else {
            faces.emplace_back(c00, c01, c10);
          }
        }
      }
    }
  }
  log_progress("%lu faces.\n  ", nfaces);
  // Sliver removal first makes sure faces exist; with none it would come back
  // here through ensure_faces and never end.
  if (!faces.empty()) remove_slivers();
  log_progress("  ");
}

namespace {

// Corner of face f holding vertex v; corner 0 when none does, which only an
// inconsistent link could cause.
int corner_of(const Face &f, int v) {
  if (f[1] == v) return 1;
  if (f[2] == v) return 2;
  return 0;
}

}  // namespace

void Polyx::ensure_strips() {
  if (faces.empty() || !strips.empty()) return;
  ensure_across_edge();
  log_progress("Building triangle strips... ");

  const int nf = (int)faces.size();
  const signed char kUsed = -1;
  // Per face: the neighbours not yet used (0..3), or kUsed.
  std::vector<signed char> left(nf);
  std::vector<int> stack;
  for (int i = 0; i < nf; i++) {
    const std::array<int, 3> &x = face_across_edge[i];
    left[i] = (signed char)((x[0] != -1) + (x[1] != -1) + (x[2] != -1));
    // Faces at the end of a chain first, so strips start there and few faces
    // are left alone.
    if (left[i] == 1) stack.push_back(i);
  }
  strips.reserve(2 * (size_t)nf);

  auto usable = [&](int f) { return f != -1 && left[f] != kUsed; };
  auto use = [&](int f) {
    left[f] = kUsed;
    for (int n : face_across_edge[f]) {
      if (n == -1 || left[n] <= 0) continue;
      if (--left[n] == 1) stack.push_back(n);
    }
  };

  int next = 0, nstrips = 0;
  while (next < nf) {
    int c;
    if (!stack.empty()) {
      c = stack.back();
      stack.pop_back();
    } else {
      c = next++;
    }
    if (left[c] == kUsed) continue;

    if (left[c] == 0) {
      strips.insert(strips.end(), {faces[c][0], faces[c][1], faces[c][2], -1});
      left[c] = kUsed;
      nstrips++;
      continue;
    }

    // Score each edge: 1 for an unused face across it, 2 when the strip could
    // also leave that face, 3 when that face has exactly two neighbours left.
    // Strictly greater wins, so a tie goes to the lowest edge.
    int best = 0, best_score = -1;
    for (int j = 0; j < 3; j++) {
      int score = 0;
      const int n = face_across_edge[c][j];
      if (usable(n)) {
        score = 1;
        const int exit_corner = corner_of(faces[n], faces[c][(j + 1) % 3]);
        if (usable(face_across_edge[n][exit_corner])) {
          score = 2;
          if (left[n] == 2) score = 3;
        }
      }
      if (score > best_score) {
        best_score = score;
        best = j;
      }
    }

    int ia = best;  // corner of A in c
    int A = faces[c][best], B = faces[c][(best + 1) % 3], C = faces[c][(best + 2) % 3];
    int w = 1;
    strips.push_back(A);
    strips.push_back(B);
    for (;;) {
      strips.push_back(C);
      use(c);
      const int n = face_across_edge[c][ia];  // across the edge B -> C
      if (!usable(n)) break;
      A = B;
      B = C;
      c = n;
      ia = corner_of(faces[c], A);
      // Alternating follow / precede picks the corner that is neither A nor B
      // in a consistently oriented mesh.
      C = faces[c][(ia + (w == 1 ? 1 : 2)) % 3];
      w = -w;
    }
    strips.push_back(-1);
    nstrips++;
  }

  convert_strips(0);
  log_progress("Done.\n  %d strips (Avg. length %.1f)\n", nstrips,
               (double)((float)nf / (float)nstrips));
}

void Polyx::convert_strips(int direction) {
  const int n = (int)strips.size();
  if (n == 0) return;
  int *s = strips.data();
  if (direction == 1) {
    if (s[n - 1] == -1) return;
    int count = s[0];
    for (int i = 1; i < n; i++) {
      if (count > 0) {
        s[i - 1] = s[i];
        count--;
      } else {
        s[i - 1] = -1;
        count = s[i];
      }
    }
    s[n - 1] = -1;
  } else if (direction == 0) {
    if (s[n - 1] != -1) return;
    int len = 0;
    for (int i = n - 2; i >= 0; i--) {
      if (s[i] == -1) {
        s[i + 1] = len;
        len = 0;
      } else {
        s[i + 1] = s[i];
        len++;
      }
    }
    s[0] = len;
  }
}
