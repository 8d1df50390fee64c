// Faces from triangle strips and range grids, the greedy strip builder, and
// the conversion between the two in-memory forms of the strip list.
//
// Strip orientation: as for_each_strip_triangle (mesh/Polyx.h) reads them.
#include <array>
#include <vector>

#include "mesh/Polyx.h"

namespace polyx {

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

  const size_t ntris = for_each_strip_triangle(strips, [](int, int, int) {});
  faces.reserve(ntris);
  for_each_strip_triangle(strips, [&](int a, int b, int c) { faces.emplace_back(a, b, c); });
  log_progress("Done.\n  %zu triangles\n", ntris);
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

constexpr int kNext[3] = {1, 2, 0}, kPrev[3] = {2, 0, 1};

// Corner of f opposite its edge u -> v, or -1 when f does not run that edge.
// A face that repeats a vertex holds it at two corners, so a corner is found
// by the whole shared edge, never by one of its vertices.
int corner_opposite(const Face &f, int u, int v) {
  if (f[1] == u && f[2] == v) return 0;
  if (f[2] == u && f[0] == v) return 1;
  if (f[0] == u && f[1] == v) return 2;
  return -1;
}

// The greedy strip builder of one ensure_strips call. Strips are written in
// the -1-terminated form.
class StripBuilder {
 public:
  StripBuilder(const std::vector<Face> &faces, const std::vector<std::array<int, 3>> &across,
               std::vector<int> &strips)
      : faces_(faces), across_(across), strips_(strips), left_(faces.size()) {
    const int nf = (int)faces.size();
    for (int i = 0; i < nf; i++) {
      const std::array<int, 3> &x = across_[i];
      left_[i] = (signed char)((x[0] != -1) + (x[1] != -1) + (x[2] != -1));
      // Faces at the end of a chain first, so strips start there and few
      // faces are left alone.
      if (left_[i] == 1) stack_.push_back(i);
    }
    strips_.reserve(2 * (size_t)nf);
  }

  // Covers every face; returns the number of strips.
  int build() {
    const int nf = (int)faces_.size();
    int next = 0, nstrips = 0;
    while (next < nf) {
      int c;
      if (!stack_.empty()) {
        c = stack_.back();
        stack_.pop_back();
      } else {
        c = next++;
      }
      if (left_[c] == kUsed) continue;
      if (left_[c] == 0) {
        strips_.insert(strips_.end(), {faces_[c][0], faces_[c][1], faces_[c][2], -1});
        left_[c] = kUsed;
      } else {
        walk(c, best_edge(c));
      }
      nstrips++;
    }
    return nstrips;
  }

 private:
  static constexpr signed char kUsed = -1;

  bool usable(int f) const { return f != -1 && left_[f] != kUsed; }

  void use(int f) {
    left_[f] = kUsed;
    for (int n : across_[f]) {
      if (n == -1 || left_[n] <= 0) continue;
      if (--left_[n] == 1) stack_.push_back(n);
    }
  }

  // The edge of c to leave by. Each edge scores 1 for an unused face across
  // it that holds the edge, 2 when the strip could also leave that face, 3
  // when that face has exactly two neighbours left. Strictly greater wins,
  // so a tie goes to the lowest edge.
  int best_edge(int c) const {
    const Face &f = faces_[c];
    int best = 0, best_score = -1;
    for (int j = 0; j < 3; j++) {
      int score = 0;
      const int n = across_[c][j];
      // n runs c's edge opposite j backwards; the strip would leave n by the
      // edge opposite the corner that holds the edge's first vertex in c.
      const int m = usable(n) ? corner_opposite(faces_[n], f[kPrev[j]], f[kNext[j]]) : -1;
      if (m >= 0) {
        score = 1;
        if (usable(across_[n][kPrev[m]])) {
          score = 2;
          if (left_[n] == 2) score = 3;
        }
      }
      if (score > best_score) {
        best_score = score;
        best = j;
      }
    }
    return best;
  }

  // One strip from face c, starting at its corner `first`, for as long as an
  // unused face lies across the edge ahead.
  void walk(int c, int first) {
    int ia = first;  // corner of c opposite the edge ahead
    const Face &f = faces_[c];
    strips_.insert(strips_.end(), {f[ia], f[kNext[ia]], f[kPrev[ia]]});
    bool even = true;  // whether c is an even triangle of the strip
    for (;;) {
      use(c);
      const int n = across_[c][ia];
      if (!usable(n)) break;
      // The strip's last two vertices are c's edge ahead, which n runs
      // backwards; n's third corner comes next. Found by the edge, so that
      // a face repeating a vertex is reproduced, never a wrong triangle.
      const Face &g = faces_[c];
      const int m = corner_opposite(faces_[n], g[kPrev[ia]], g[kNext[ia]]);
      // Only a stale table names a face without the edge: end the strip
      // rather than make a triangle of no face.
      if (m < 0) break;
      // Leave n opposite the older of the two shared vertices. The strip
      // flips orientation at each step, so that vertex is at n's corner
      // m + 2 after an even triangle and m + 1 after an odd one.
      ia = even ? kPrev[m] : kNext[m];
      c = n;
      strips_.push_back(faces_[c][m]);
      even = !even;
    }
    strips_.push_back(-1);
  }

  const std::vector<Face> &faces_;
  const std::vector<std::array<int, 3>> &across_;
  std::vector<int> &strips_;
  // Per face: the neighbours not yet used (0..3), or kUsed.
  std::vector<signed char> left_;
  std::vector<int> stack_;
};

}  // namespace

void Polyx::ensure_strips() {
  if (faces.empty() || !strips.empty()) return;
  ensure_across_edge();
  log_progress("Building triangle strips... ");

  const int nf = (int)faces.size();
  const int nstrips = StripBuilder(faces, face_across_edge, strips).build();

  convert_strips(StripForm::length_prefixed);
  log_progress("Done.\n  %d strips (Avg. length %.1f)\n", nstrips,
               (double)((float)nf / (float)nstrips));
}

void Polyx::convert_strips(StripForm to) {
  const int n = (int)strips.size();
  if (n == 0) return;
  int *s = strips.data();
  if (to == StripForm::terminated) {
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
  } else {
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

}  // namespace polyx
