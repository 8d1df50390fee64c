// One step of 1-to-4 subdivision: midpoints, three Loop variants and two
// butterfly variants (the schemes of subdivision.h).
//
// Sections: edge rules (plain, boundary, extraordinary walks); the vertex
// rule with its weight tables; the phases of a step (number the new
// vertices, place them, move the old ones, split the faces); subdivide_mesh
// itself.
//
// New vertex numbers are handed out in a first pass over the faces, then
// the next mesh's vertices and faces are computed in a second one, from the
// old arrays, which stay as they are until the step is done.
#include "mesh/geometry/subdivision.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "mesh/progress.h"
#include "mesh/uninitialized.h"

namespace polyx {

namespace {

using Scheme = SubdivisionScheme;

// From this many vertices (or edges, or faces) the phases run on all
// threads, in pieces of kPiece.
constexpr polyx::parallel::Cutover kCutover = {16384, 262144};
constexpr int kPiece = 4096;

// 2 pi in single precision, for the per-neighbour angles of the
// extraordinary edge rules.
constexpr float kTwoPiF = 6.2831855f;
constexpr double kTwoPi = 6.283185307179586;

// Corner of f holding v, or -1.
inline int corner_of(const Face &f, int v) {
  if (f[0] == v) return 0;
  if (f[1] == v) return 1;
  if (f[2] == v) return 2;
  return -1;
}

// The corner m of face f whose across-edge entry is face i and whose edge
// runs b -> a, i.e. face i's edge a -> b seen from f; -1 when none. Two faces
// can share more than one edge (a doubled triangle), so the edge is matched
// as well as the link.
inline int back_corner(const std::vector<Face> &faces,
                       const std::vector<std::array<int, 3>> &across, int f, int i, int a, int b) {
  for (int m = 0; m < 3; m++) {
    if (across[f][m] == i && faces[f][(m + 1) % 3] == b && faces[f][(m + 2) % 3] == a) return m;
  }
  return -1;
}

// Reads the old mesh and computes new edge positions.
struct EdgeRules {
  const std::vector<point> &p;
  const std::vector<Face> &faces;
  const std::vector<std::array<int, 3>> &across;
  const std::vector<std::vector<int>> &vertex_faces;

  int valence(int v) const { return (int)vertex_faces[v].size(); }

  point midpoint(int a, int b) const { return 0.5f * (p[a] + p[b]); }

  point loop(int a, int b, int c, int d) const {
    return 0.375f * (p[a] + p[b]) + 0.125f * (p[c] + p[d]);
  }

  // Mean of both end points of every boundary edge of every face around v.
  point boundary_edge_average(int v) const {
    point sum;
    int count = 0, previous = -1;
    for (int g : vertex_faces[v]) {
      // A face holding v twice is listed twice (next to itself) but counts once.
      if (g == previous) continue;
      previous = g;
      const Face &f = faces[g];
      for (int j = 0; j < 3; j++) {
        if (across[g][j] != -1) continue;
        sum += p[f[(j + 1) % 3]] + p[f[(j + 2) % 3]];
        count += 2;
      }
    }
    return sum / (float)count;
  }

  point four_point(int a, int b) const {
    return 1.5f * midpoint(a, b) - 0.25f * (boundary_edge_average(a) + boundary_edge_average(b));
  }

  // The vertex across the edge opposite corner x of face g, or the
  // reflection of x through that edge's midpoint when it is a boundary.
  point wing_vertex(int g, int x) const {
    const Face &f = faces[g];
    const int cx = corner_of(f, x);
    const int x1 = f[(cx + 1) % 3], x2 = f[(cx + 2) % 3];
    const int h = across[g][cx];
    // Face h runs x2 -> x1, so its third vertex follows x1.
    const int c1 = h == -1 ? -1 : corner_of(faces[h], x1);
    if (c1 == -1) return p[x1] + p[x2] - p[x];
    return p[faces[h][(c1 + 1) % 3]];
  }

  point butterfly(int i, int f, int a, int b, int c, int d) const {
    const point wings =
        wing_vertex(i, a) + wing_vertex(i, b) + wing_vertex(f, a) + wing_vertex(f, b);
    return 0.5f * (p[a] + p[b]) + 0.125f * (p[c] + p[d]) - 0.0625f * wings;
  }

  // Sum of w(i) q_i + (1 - sum of w(i)) e over the n neighbours q_i of e,
  // walking from the face `start` in which the vertex after e is q_0. False
  // when the walk meets a boundary, loses e or does not close after n steps.
  template <class Weight>
  bool extraordinary(int e, int start, int n, Weight weight, point &out) const {
    point sum;
    float wsum = 0;
    int g = start;
    for (int i = 0; i < n; i++) {
      const int ce = corner_of(faces[g], e);
      if (ce == -1) return false;
      const int cq = (ce + 1) % 3;
      const float w = weight(i);
      sum += w * p[faces[g][cq]];
      wsum += w;
      // Cross the edge from e to the vertex before it, opposite q's corner.
      g = across[g][cq];
      if (g == -1) return false;
    }
    if (g != start) return false;
    out = sum + (1.0f - wsum) * p[e];
    return true;
  }

  // Extraordinary Loop rule around e (valence n); `plain` where it does not
  // apply.
  point loop_around(int e, int start, int n, const point &plain) const {
    if (n <= 3) return plain;
    static const float kLoop4[4] = {0.3828125f, 0.125f, 0.0078125f, 0.125f};
    static const float kLoop5[5] = {0.3945288f, 0.1215267f, 0.01074729f, 0.01074729f, 0.1215267f};
    point out;
    bool ok;
    if (n == 4) {
      ok = extraordinary(
          e, start, n, [](int i) { return kLoop4[i]; }, out);
    } else if (n == 5) {
      ok = extraordinary(
          e, start, n, [](int i) { return kLoop5[i]; }, out);
    } else {
      // The Loop limit-mask weights: f = 3/8 + 1/4 cos(2 pi / n),
      // w_i = 2 f^3 / (n (1 - f)) (cos t_i + 1) (cos t_i - 3/2 + 1/f)^2.
      const float f = 0.375f + 0.25f * (float)std::cos(kTwoPi / n);
      const float g = 2.0f * f * f * f / (n * (1.0f - f));
      ok = extraordinary(
          e, start, n,
          [n, f, g](int i) {
            const float ct = std::cos(kTwoPiF * i / n);
            const float s = ct - 1.5f + 1.0f / f;
            return g * (ct + 1.0f) * s * s;
          },
          out);
    }
    return ok ? out : plain;
  }

  // Extraordinary butterfly rule around e (valence n); `plain` where it
  // does not apply. The weights sum to 1/4, so e keeps 3/4.
  point butterfly_around(int e, int start, int n, const point &plain) const {
    if (n < 3) return plain;
    static const float kFly3[3] = {0.4166667f, -0.08333333f, -0.08333333f};
    static const float kFly4[4] = {0.375f, 0.0f, -0.125f, 0.0f};
    static const float kFly5[5] = {0.35f, 0.0309017f, -0.0809017f, -0.0809017f, 0.0309017f};
    point out;
    bool ok;
    if (n == 3) {
      ok = extraordinary(
          e, start, n, [](int i) { return kFly3[i]; }, out);
    } else if (n == 4) {
      ok = extraordinary(
          e, start, n, [](int i) { return kFly4[i]; }, out);
    } else if (n == 5) {
      ok = extraordinary(
          e, start, n, [](int i) { return kFly5[i]; }, out);
    } else {
      // w_i = (cos^2 t_i + cos t_i - 1/4) / n.
      ok = extraordinary(
          e, start, n,
          [n](int i) {
            const float ct = std::cos(kTwoPiF * i / n);
            return (ct * ct + ct - 0.25f) / n;
          },
          out);
    }
    return ok ? out : plain;
  }

  // Position of the new vertex on the edge opposite corner k of face i.
  point edge_point(Scheme scheme, int i, int k) const {
    const Face &fi = faces[i];
    const int c = fi[k], a = fi[(k + 1) % 3], b = fi[(k + 2) % 3];
    const int f = across[i][k];
    // A linked face always holds a (it runs b -> a); -1 only guards.
    const int ca = f == -1 ? -1 : corner_of(faces[f], a);
    if (scheme == Scheme::midpoint_split) return midpoint(a, b);
    if (ca == -1) return scheme >= Scheme::butterfly_basic ? four_point(a, b) : midpoint(a, b);

    const int d = faces[f][(ca + 1) % 3];
    const bool flies = scheme >= Scheme::butterfly_basic;
    const point plain = flies ? butterfly(i, f, a, b, c, d) : loop(a, b, c, d);
    if (scheme != Scheme::loop_extraordinary_rules &&
        scheme != Scheme::butterfly_extraordinary_rules)
      return plain;

    const int na = valence(a), nb = valence(b);
    if (na == 6 && nb == 6) return plain;
    // Around a the walk starts in face i (a -> b), around b in face f (b -> a).
    auto around = [&](int e, int start, int n) {
      return flies ? butterfly_around(e, start, n, plain) : loop_around(e, start, n, plain);
    };
    if (nb == 6) return around(a, i, na);
    if (na == 6) return around(b, f, nb);
    return 0.5f * (around(a, i, na) + around(b, f, nb));
  }
};

// Weight of a vertex's own old position in the Loop vertex rule, n its
// number of interior edges.
float vertex_weight(Scheme scheme, int n) {
  static const float kTableA[3] = {0.3438f, 0.4625f, 0.5625f};
  static const float kTableB[3] = {0.4375f, 0.515625f, 0.5795339f};
  static const float kTableC[3] = {0.4375f, 0.5f, 0.545466f};
  if (n == 6) return 0.625f;
  const bool tabled = n >= 3 && n <= 5;
  if (scheme == Scheme::loop_fixed_weights) return tabled ? kTableA[n - 3] : 0.625f;
  if (scheme == Scheme::loop_formula_weights) {
    if (tabled) return kTableB[n - 3];
    // Loop's own choice: (3/8 + 1/4 cos(2 pi / n))^2 + 3/8.
    const double s = 0.375 + 0.25 * std::cos(kTwoPi / n);
    return (float)(s * s) + 0.375f;
  }
  if (tabled) return kTableC[n - 3];
  // The weight that matches the extraordinary edge rules' limit mask.
  const float v = 0.375f + 0.25f * (float)std::cos(kTwoPi / n);
  return v * v + 1.0f - ((5.0f * v - 8.0f) * v + 4.0f) * v / (2.0f * (1.0f - v));
}

// The Loop vertex rule at v, from the old positions p.
point moved_vertex(const Polyx &mesh, Scheme scheme, int v) {
  const std::vector<point> &p = mesh.vertices;
  point interior, boundary;
  int j = 0, k = 0;
  int previous = -1, cv = -1;
  for (int g : mesh.vertex_faces[v]) {
    const Face &f = mesh.faces[g];
    // A face holding v twice is listed twice in a row: take its next corner.
    const int from = g == previous ? cv + 1 : 0;
    previous = g;
    cv = -1;
    for (int c = from; c < 3; c++) {
      if (f[c] == v) {
        cv = c;
        break;
      }
    }
    if (cv == -1) continue;
    const int cx = (cv + 1) % 3, cy = (cv + 2) % 3;
    // The edge (v, y) lies opposite x's corner, the edge (v, x) opposite y's.
    if (mesh.face_across_edge[g][cx] != -1) {
      interior += p[f[cy]];
      j++;
    } else {
      boundary += p[f[cy]];
      k++;
    }
    if (mesh.face_across_edge[g][cy] != -1) {
      interior += p[f[cx]];
      j++;
    } else {
      boundary += p[f[cx]];
      k++;
    }
  }
  if (k > 0) return 0.75f * p[v] + 0.25f * boundary / (float)k;
  if (j == 0) return p[v];
  // Around an interior vertex every neighbour is reached twice.
  const float m = vertex_weight(scheme, j / 2);
  return m * p[v] + (1.0f - m) * interior / (float)j;
}

// The new vertex numbers of one step: scratch of which every place that is
// read has been written first.
struct EdgeVertices {
  // Per face and corner, the new vertex on the edge opposite that corner.
  std::unique_ptr<std::array<int, 3>[], FreeDeleter> index;
  // Per new vertex, 3 * face + corner of the face that numbered it.
  std::unique_ptr<int[], FreeDeleter> origin;
  int count = 0;
};

// Corner 3 * f + m of the face f across corner k of face i, where f holds
// i's edge run the other way and links back to i there; -1 when none.
inline int partner(const std::vector<Face> &faces, const std::vector<std::array<int, 3>> &across,
                   int i, int k) {
  const int f = across[i][k];
  if (f == -1) return -1;
  const int m = back_corner(faces, across, f, i, faces[i][(k + 1) % 3], faces[i][(k + 2) % 3]);
  return m == -1 ? -1 : 3 * f + m;
}

// Numbers the new vertices from nv on, face by face and corner by corner:
// the two faces of an interior edge share one.
void number_in_turn(const Polyx &mesh, EdgeVertices &edges) {
  const std::vector<Face> &faces = mesh.faces;
  const std::vector<std::array<int, 3>> &across = mesh.face_across_edge;
  const int nv = (int)mesh.vertices.size();
  const int nf = (int)faces.size();
  edges.index = uninitialized<std::array<int, 3>>(nf);
  // Room for the most there can be; pages past the count are never touched.
  edges.origin = uninitialized<int>((size_t)3 * nf);
  std::array<int, 3> *index = edges.index.get();
  std::fill(index, index + nf, std::array<int, 3>{-1, -1, -1});
  int count = 0;
  for (int i = 0; i < nf; i++) {
    for (int k = 0; k < 3; k++) {
      if (index[i][k] != -1) continue;
      const int f = across[i][k];
      const int m =
          f == -1 ? -1
                  : back_corner(faces, across, f, i, faces[i][(k + 1) % 3], faces[i][(k + 2) % 3]);
      if (m != -1 && index[f][m] != -1) {
        index[i][k] = index[f][m];
        continue;
      }
      edges.origin[count] = 3 * i + k;
      index[i][k] = nv + count;
      if (m != -1) index[f][m] = nv + count;
      count++;
    }
  }
  edges.count = count;
}

// The same numbers on all threads. Where every corner's partner has it as
// its partner in return, in turn the first corner of each pair numbers its
// edge and the second takes that number, so the corners that number are
// those without a partner or before it, and their numbers follow their
// order: pieces of faces count them, then number them from the counts of
// the pieces before. False, having numbered nothing, when some link is
// one-sided: what in turn gives then depends on the order of the corners.
bool number_pairs(const Polyx &mesh, EdgeVertices &edges) {
  const std::vector<Face> &faces = mesh.faces;
  const std::vector<std::array<int, 3>> &across = mesh.face_across_edge;
  const int nv = (int)mesh.vertices.size();
  const int nf = (int)faces.size();
  const size_t pieces = (size_t(nf) + kPiece - 1) / kPiece;
  std::vector<int> first(pieces + 1, 0);
  std::atomic<bool> one_sided{false};
  edges.index = uninitialized<std::array<int, 3>>(nf);
  polyx::parallel::run([&] {
    polyx::parallel::for_each(pieces, [&](size_t p) {
      int count = 0;
      bool odd = false;
      const int end = std::min(nf, int(p + 1) * kPiece);
      for (int i = int(p) * kPiece; i < end; i++) {
        for (int k = 0; k < 3; k++) {
          const int c = 3 * i + k, q = partner(faces, across, i, k);
          if (q != -1 && q != c && partner(faces, across, q / 3, q % 3) != c) odd = true;
          count += q == -1 || q >= c;
        }
      }
      first[p + 1] = count;
      if (odd) one_sided.store(true, std::memory_order_relaxed);
    });
    if (one_sided.load()) return;
    for (size_t p = 0; p < pieces; p++) first[p + 1] += first[p];
    edges.count = first[pieces];
    edges.origin = uninitialized<int>(size_t(edges.count));
    std::array<int, 3> *index = edges.index.get();
    polyx::parallel::for_each(pieces, [&](size_t p) {
      int next = first[p];
      const int end = std::min(nf, int(p + 1) * kPiece);
      for (int i = int(p) * kPiece; i < end; i++) {
        for (int k = 0; k < 3; k++) {
          const int c = 3 * i + k, q = partner(faces, across, i, k);
          if (q != -1 && q < c) continue;
          // Each second corner of a pair is written here, by its first.
          edges.origin[next] = c;
          index[i][k] = nv + next;
          if (q > c) index[q / 3][q % 3] = nv + next;
          next++;
        }
      }
    });
  });
  return !one_sided.load();
}

EdgeVertices number_edge_vertices(const Polyx &mesh) {
  EdgeVertices edges;
  if (!polyx::parallel::worth_parallel(mesh.faces.size(), kCutover) || !number_pairs(mesh, edges))
    number_in_turn(mesh, edges);
  return edges;
}

// The mesh after a step, built beside the one before it.
struct NextMesh {
  std::vector<point> vertices;
  std::vector<Color> colors;
  std::vector<float> confidences;
  std::vector<Face> faces;
};

// Sizes the arrays of the next mesh, their pages faulted in on all threads
// first.
template <class... Arrays>
void size_prefaulted(const std::pair<Arrays *, size_t> &...arrays) {
  (arrays.first->reserve(arrays.second), ...);
  prefault({{(void *)arrays.first->data(), arrays.second * sizeof(*arrays.first->data())}...});
  (arrays.first->resize(arrays.second), ...);
}

// Fills the next mesh from the old one's values alone: the old vertices,
// moved by the Loop rule, then the edge vertices in their numbering order;
// each old face's middle triangle at its index, its three corner triangles
// after all of them. The three fills are pieces of one loop, so that a busy
// machine waits for the loop's threads once.
void build_next_mesh(const Polyx &mesh, Scheme scheme, const EdgeVertices &edges, NextMesh &next) {
  const std::vector<Face> &faces = mesh.faces;
  const std::vector<Color> &colors = mesh.colors;
  const std::vector<float> &confidences = mesh.confidences;
  const int nv = (int)mesh.vertices.size(), nf = (int)faces.size(), ne = edges.count;
  const size_t n = size_t(nv) + ne;
  size_prefaulted(std::make_pair(&next.vertices, n),
                  std::make_pair(&next.colors, colors.empty() ? 0 : n),
                  std::make_pair(&next.confidences, confidences.empty() ? 0 : n),
                  std::make_pair(&next.faces, (size_t)4 * nf));
  const bool moves =
      scheme >= Scheme::loop_fixed_weights && scheme <= Scheme::loop_extraordinary_rules;
  const EdgeRules rules{mesh.vertices, faces, mesh.face_across_edge, mesh.vertex_faces};
  auto old_vertices = [&](int begin, int end) {
    for (int v = begin; v < end; v++) {
      next.vertices[v] = moves ? moved_vertex(mesh, scheme, v) : mesh.vertices[v];
      if (!colors.empty()) next.colors[v] = colors[v];
      if (!confidences.empty()) next.confidences[v] = confidences[v];
    }
  };
  auto edge_vertices = [&](int begin, int end) {
    for (int e = begin; e < end; e++) {
      const int i = edges.origin[e] / 3, k = edges.origin[e] % 3;
      next.vertices[nv + e] = rules.edge_point(scheme, i, k);
      const int a = faces[i][(k + 1) % 3], b = faces[i][(k + 2) % 3];
      if (!colors.empty()) {
        const Color &ca = colors[a], &cb = colors[b];
        next.colors[nv + e] =
            Color(0.5f * (ca.r + cb.r), 0.5f * (ca.g + cb.g), 0.5f * (ca.b + cb.b));
      }
      if (!confidences.empty()) next.confidences[nv + e] = 0.5f * (confidences[a] + confidences[b]);
    }
  };
  auto split_faces = [&](int begin, int end) {
    for (int i = begin; i < end; i++) {
      const Face &old = faces[i];
      const std::array<int, 3> &ev = edges.index[i];
      Face *corners = &next.faces[nf + (size_t)3 * i];
      corners[0] = Face(old[0], ev[2], ev[1]);
      corners[1] = Face(old[1], ev[0], ev[2]);
      corners[2] = Face(old[2], ev[1], ev[0]);
      next.faces[i] = Face(ev[0], ev[1], ev[2]);
    }
  };
  auto pieces = [](int count) { return size_t((count + kPiece - 1) / kPiece); };
  const size_t pv = pieces(nv), pe = pieces(ne), pf = pieces(nf);
  auto piece = [&](size_t p) {
    if (p < pv) {
      old_vertices(int(p) * kPiece, std::min(nv, int(p + 1) * kPiece));
    } else if (p < pv + pe) {
      const int q = int(p - pv);
      edge_vertices(q * kPiece, std::min(ne, (q + 1) * kPiece));
    } else {
      const int q = int(p - pv - pe);
      split_faces(q * kPiece, std::min(nf, (q + 1) * kPiece));
    }
  };
  if (polyx::parallel::worth_parallel(n, kCutover)) {
    polyx::parallel::for_each(pv + pe + pf, piece);
  } else {
    old_vertices(0, nv);
    edge_vertices(0, ne);
    split_faces(0, nf);
  }
}

}  // namespace

void Polyx::subdivide_mesh(SubdivisionScheme scheme) {
  if (scheme < Scheme::midpoint_split || scheme > Scheme::butterfly_extraordinary_rules) {
    log_message(MessageKind::error, "subdivide_mesh called with unknown scheme %d!\n", (int)scheme);
    return;
  }

  ensure_faces();
  // The faces stand for the strips or the grid from here on. Left in place,
  // a strip list or grid that gave no face would be made into faces again by
  // the ensure calls below.
  strips.clear();
  grid.clear();
  ensure_across_edge();
  ensure_vertex_faces();

  log_progress("Subdividing mesh... ");
  // The new mesh is built beside the old one, which changes only once
  // nothing more can fail: a step that runs out of memory leaves it whole.
  NextMesh next;
  build_next_mesh(*this, scheme, number_edge_vertices(*this), next);
  vertices.swap(next.vertices);
  colors.swap(next.colors);
  confidences.swap(next.confidences);
  faces.swap(next.faces);
  // The old arrays and tables are freed beside the rest, by another thread:
  // a list a vertex, the tables take longer to free than a face to split.
  if (polyx::parallel::worth_parallel(vertex_faces.size(), kCutover)) {
    polyx::parallel::in_background(
        [old = std::make_shared<std::pair<NextMesh, std::vector<std::vector<int>>>>(
             std::move(next), std::move(vertex_faces))] {});
  }
  clear_derived(Stale::connectivity);
  // Released, not only emptied: the new mesh's tables are four times larger.
  vertex_faces.shrink_to_fit();
  face_across_edge.shrink_to_fit();
  log_progress("Done.\n");
}

}  // namespace polyx
