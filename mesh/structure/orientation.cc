// The weld of a triangle soup and the orientation of a mesh's parts.
//
// Sections: the weld; the parts of a well-wound mesh (the common case, on
// all threads); the parts of any other (a walk in face order); seams;
// volumes and the flips.
#include "mesh/structure/orientation.h"

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "mesh/progress.h"

namespace polyx {

namespace {

// Per-face and per-vertex passes: cheap work per element, so they split
// from a few thousand elements on an idle machine, and only long ones on a
// busy one.
constexpr parallel::Cutover kCutover = {8192, 262144};
constexpr size_t kGrain = 4096;
// Faces per partial volume sum. Fixed, so that the sums, and so the signs
// that decide, are the same bits for any thread count.
constexpr size_t kSumChunk = 16384;

bool repeats_vertex(const Face &f) { return f[0] == f[1] || f[1] == f[2] || f[2] == f[0]; }

// The corner of g that holds a, or -1.
inline int corner_of(const Face &g, int a) {
  return g[0] == a ? 0 : g[1] == a ? 1 : g[2] == a ? 2 : -1;
}

// ------------------------------------------------------------ the weld

// A position's bits with -0 as +0, so that exactly equal coordinates match.
inline uint32_t coordinate_bits(float x) {
  x += 0.0f;
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

bool same_position(const point &p, const point &q) {
  return coordinate_bits(p.x) == coordinate_bits(q.x) &&
         coordinate_bits(p.y) == coordinate_bits(q.y) &&
         coordinate_bits(p.z) == coordinate_bits(q.z);
}

bool finite(const point &p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Distinct edges, and those of them in two faces or more.
struct EdgeCounts {
  size_t distinct = 0, shared = 0;
};

EdgeCounts count_edges(const Polyx &m) {
  const size_t nf = m.faces.size();
  std::vector<uint64_t> keys(3 * nf);
  parallel::for_range(nf, kGrain, kCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) {
      for (int j = 0; j < 3; j++) {
        const uint32_t a = m.faces[i][j], b = m.faces[i][(j + 1) % 3];
        // An edge from a vertex to itself is no edge; it sorts last.
        keys[3 * i + j] = a == b ? UINT64_MAX : (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
      }
    }
  });
  parallel::run([&] { tbb::parallel_sort(keys.begin(), keys.end()); });
  std::atomic<size_t> distinct{0}, shared{0};
  parallel::for_range(keys.size(), kGrain, kCutover, [&](size_t begin, size_t end) {
    size_t d = 0, s = 0;
    for (size_t i = begin; i < end && keys[i] != UINT64_MAX; i++) {
      if (i == 0 || keys[i] != keys[i - 1]) {
        d++;
      } else if (i < 2 || keys[i - 1] != keys[i - 2]) {
        s++;  // the second face of an edge
      }
    }
    distinct += d;
    shared += s;
  });
  return {distinct.load(), shared.load()};
}

// For each vertex that a face uses, the first such vertex at its position
// (itself when none comes before it, and always for a position that is not
// finite); every other vertex stays itself. `used` receives their number.
std::vector<int> first_at_position(const Polyx &m, size_t &used) {
  const size_t nv = m.vertices.size();
  std::vector<std::atomic<char>> in_face(nv);
  std::vector<int> first(nv);
  parallel::for_range(nv, kGrain, kCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) {
      in_face[i].store(0, std::memory_order_relaxed);
      first[i] = int(i);
    }
  });
  parallel::for_range(m.faces.size(), kGrain, kCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++)
      for (int j = 0; j < 3; j++) in_face[m.faces[i][j]].store(1, std::memory_order_relaxed);
  });
  std::vector<int> order;
  for (size_t i = 0; i < nv; i++)
    if (in_face[i].load(std::memory_order_relaxed)) order.push_back(int(i));
  used = order.size();
  const auto before = [&](int a, int b) {
    const point &p = m.vertices[a], &q = m.vertices[b];
    for (int k = 0; k < 3; k++) {
      const uint32_t x = coordinate_bits(p[k]), y = coordinate_bits(q[k]);
      if (x != y) return x < y;
    }
    return a < b;
  };
  parallel::run([&] { tbb::parallel_sort(order.begin(), order.end(), before); });
  const auto same = [&](size_t i, size_t j) {
    const point &p = m.vertices[order[i]];
    return finite(p) && same_position(p, m.vertices[order[j]]);
  };
  parallel::for_range(order.size(), kGrain, kCutover, [&](size_t begin, size_t end) {
    // A run of equal positions may start before this piece.
    size_t start = begin;
    while (start > 0 && same(start - 1, begin)) start--;
    for (size_t i = begin; i < end; i++) {
      if (i > begin && !same(i - 1, i)) start = i;
      first[order[i]] = order[start];
    }
  });
  return first;
}

template <typename A>
void copy_from_first(A &a, const std::vector<int> &first) {
  if (a.size() != first.size()) return;
  parallel::for_range(a.size(), kGrain, kCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++)
      if (first[i] != int(i)) a[i] = a[first[i]];
  });
}

}  // namespace

size_t weld_repeated_vertices(Polyx &m) {
  const size_t nv = m.vertices.size(), nf = m.faces.size();
  if (nf == 0 || !m.strips.empty() || !m.grid.empty()) return 0;
  // Where faces share edges, a vertex lies in several corners: in two or
  // more on average (3 F >= 2 V), the mesh is taken as welded at once, so a
  // well-formed mesh pays nothing. A soup has one corner per vertex.
  if (2 * nv <= 3 * nf) return 0;
  // A mesh split along its seams on purpose (one normal per side of a
  // crease) still shares the edges inside each piece, so it is left alone.
  const EdgeCounts edges = count_edges(m);
  if (10 * edges.shared >= edges.distinct) return 0;
  size_t used = 0;
  std::vector<int> first = first_at_position(m, used);
  size_t kept = 0;
  for (size_t i = 0; i < nv; i++) kept += first[i] == int(i);
  const size_t merged = nv - kept;
  if (3 * merged < used) return 0;

  // remap_verts lets the last vertex of a group give the attributes, so the
  // first one's go to all of them before.
  copy_from_first(m.colors, first);
  copy_from_first(m.confidences, first);
  copy_from_first(m.flags, first);
  copy_from_first(m.normals, first);
  copy_from_first(m.dir1, first);
  copy_from_first(m.dir2, first);
  copy_from_first(m.k1, first);
  copy_from_first(m.k2, first);
  copy_from_first(m.curv_deriv, first);
  // Kept vertices in their order; a prefix count, so serial.
  std::vector<int> table(nv);
  int next = 0;
  for (size_t i = 0; i < nv; i++)
    if (first[i] == int(i)) table[i] = next++;
  for (size_t i = 0; i < nv; i++) table[i] = table[first[i]];
  m.remap_verts(table);
  return merged;
}

namespace {

// ------------------------------------------- the parts of a well-wound mesh

// Union by smaller index on atomic parents, so that threads can join faces
// at once and every part's root is its first face, whatever the order of
// the joins. Links always point to a smaller index, so no cycle can form.
class Forest {
 public:
  explicit Forest(size_t n) : parent_(n) {
    parallel::for_range(n, kGrain, kCutover, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; i++) parent_[i].store(int(i), std::memory_order_relaxed);
    });
  }
  int find(int x) {
    for (;;) {
      int p = parent_[x].load(std::memory_order_acquire);
      if (p == x) return x;
      const int g = parent_[p].load(std::memory_order_acquire);
      // Halving: x, no root, skips to its grandparent. Only halving writes
      // to a node that is no root, and always an ancestor of it, so a
      // plain store that another one overtakes leaves the forest sound.
      if (g != p) parent_[x].store(g, std::memory_order_release);
      x = g;
    }
  }
  void join(int a, int b) {
    for (;;) {
      a = find(a);
      b = find(b);
      if (a == b) return;
      if (a > b) std::swap(a, b);
      int expected = b;
      if (parent_[b].compare_exchange_strong(expected, a, std::memory_order_acq_rel)) return;
    }
  }

 private:
  std::vector<std::atomic<int>> parent_;
};

// The faces and who holds each vertex: the mesh's own, or the same faces
// with the copies of a vertex along a seam taken as one.
struct Topology {
  const std::vector<Face> &faces;
  const std::vector<std::vector<int>> &vertex_faces;
};

// Each face's part (its first face; -1 for a face that repeats a vertex),
// whether one of its edges joins no face, and whether it is to be flipped
// for its part to be wound one way (no flip when empty).
struct Parts {
  std::vector<int> part;
  std::vector<char> open;
  std::vector<char> flip;
};

// Joins the faces across the links of the across-edge table. The mesh is
// well wound when every link is returned (an edge in three faces or more,
// or run one way twice, leaves one that is not) and no edge without a link
// is run the same way by another face; false otherwise, when only the walk
// sorts it out. `ends` receives the ends of the edges without a link, each
// at least once.
bool well_wound_parts(const Polyx &m, Parts &parts, std::vector<int> &ends) {
  const size_t nf = m.faces.size();
  const std::vector<std::array<int, 3>> &across = m.face_across_edge;
  Forest forest(nf);
  parts.open.resize(nf);
  // Each piece's ends, by its first face: pieces start at multiples of the
  // grain, or one piece holds all.
  std::vector<std::vector<int>> piece_ends((nf + kGrain - 1) / kGrain);
  std::atomic<bool> tangled{false};
  parallel::for_range(nf, kGrain, kCutover, [&](size_t begin, size_t end) {
    std::vector<int> &own = piece_ends[begin / kGrain];
    bool seen = false;
    for (size_t i = begin; i < end; i++) {
      const Face &F = m.faces[i];
      parts.open[i] = 0;
      if (repeats_vertex(F)) continue;
      for (int j = 0; j < 3; j++) {
        // Face i runs a -> b; the face across runs b -> a.
        const int a = F[(j + 1) % 3], b = F[(j + 2) % 3], g = across[i][j];
        if (g < 0) {
          parts.open[i] = 1;
          own.push_back(a);
          own.push_back(b);
          for (int h : m.vertex_faces[a]) {
            const Face &H = m.faces[h];
            if (h != int(i) && !repeats_vertex(H) && H[(corner_of(H, a) + 1) % 3] == b) seen = true;
          }
          continue;
        }
        const Face &G = m.faces[g];
        if (repeats_vertex(G) || across[g][(corner_of(G, a) + 1) % 3] != int(i)) {
          seen = true;
          continue;
        }
        if (int(i) < g) forest.join(int(i), g);
      }
    }
    if (seen) tangled.store(true, std::memory_order_relaxed);
  });
  for (const std::vector<int> &own : piece_ends) ends.insert(ends.end(), own.begin(), own.end());
  if (tangled.load()) return false;
  parts.part.resize(nf);
  parallel::for_range(nf, kGrain, kCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++)
      parts.part[i] = repeats_vertex(m.faces[i]) ? -1 : forest.find(int(i));
  });
  parts.flip.clear();
  return true;
}

// --------------------------------------------- the parts of any other mesh

// The face across one edge, when exactly one other face holds both ends.
struct Across {
  int face = -1;      // -1: a boundary or non-manifold edge
  bool same = false;  // the other face runs the edge the same way
};

// The face across each edge of exactly two faces. A face with an edge in
// three faces or more (layers or fins meeting there) has no one outside, so
// it is marked in `fins` and joins nothing: it keeps its winding.
std::vector<std::array<Across, 3>> manifold_neighbours(const Topology &m, std::vector<char> &fins) {
  const size_t nf = m.faces.size();
  std::vector<std::array<Across, 3>> across(nf);
  fins.assign(nf, 0);
  parallel::for_range(nf, kGrain, kCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) {
      const Face &F = m.faces[i];
      if (repeats_vertex(F)) continue;
      for (int j = 0; j < 3; j++) {
        const int a = F[(j + 1) % 3], b = F[(j + 2) % 3];
        Across found;
        int count = 0;
        for (int g : m.vertex_faces[a]) {
          const Face &G = m.faces[g];
          if (g == int(i) || repeats_vertex(G) || corner_of(G, b) < 0) continue;
          count++;
          found.face = g;
          found.same = G[(corner_of(G, a) + 1) % 3] == b;
        }
        if (count == 1) across[i][j] = found;
        if (count > 1) fins[i] = 1;
      }
    }
  });
  parallel::for_range(nf, kGrain, kCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++)
      for (Across &a : across[i])
        if (a.face >= 0 && fins[a.face]) a.face = -1;
  });
  return across;
}

// A walk from each face not yet reached, in face order, across the edges
// of exactly two faces: each face takes the winding that agrees with the
// face it was reached from. The part then keeps the winding of most of its
// faces, its first face's on a tie. Serial, so that the same mesh always
// gives the same windings; it runs only on meshes that need it.
void walked_parts(const Topology &m, Parts &parts) {
  const size_t nf = m.faces.size();
  std::vector<char> fins;
  const std::vector<std::array<Across, 3>> across = manifold_neighbours(m, fins);
  parts.part.assign(nf, -1);
  parts.open.assign(nf, 0);
  parts.flip.assign(nf, 0);
  std::vector<int> queue;
  for (size_t seed = 0; seed < nf; seed++) {
    if (parts.part[seed] >= 0 || repeats_vertex(m.faces[seed]) || fins[seed]) continue;
    queue.assign(1, int(seed));
    parts.part[seed] = int(seed);
    size_t flipped = 0;
    for (size_t head = 0; head < queue.size(); head++) {
      const int f = queue[head];
      for (const Across &a : across[f]) {
        if (a.face < 0) {
          parts.open[f] = 1;
          continue;
        }
        if (parts.part[a.face] >= 0) continue;
        parts.part[a.face] = int(seed);
        parts.flip[a.face] = char(parts.flip[f] ^ a.same);
        flipped += parts.flip[a.face];
        queue.push_back(a.face);
      }
    }
    const bool invert = 2 * flipped > queue.size();
    for (int f : queue) {
      if (invert) parts.flip[f] ^= 1;
    }
  }
}

// ---------------------------------------------------------------- seams

// Files often split a closed surface along its texture or normal seams,
// which leaves each piece open by its indices. For each end of a boundary
// edge (`ends`, in any order and repeated), the first such vertex at its
// position; empty when no two share one, as on every mesh without seams.
std::vector<int> seam_vertices(const Polyx &m, std::vector<int> ends) {
  ends.erase(
      std::remove_if(ends.begin(), ends.end(), [&](int v) { return !finite(m.vertices[v]); }),
      ends.end());
  const auto before = [&](int a, int b) {
    const point &p = m.vertices[a], &q = m.vertices[b];
    for (int k = 0; k < 3; k++) {
      const uint32_t x = coordinate_bits(p[k]), y = coordinate_bits(q[k]);
      if (x != y) return x < y;
    }
    return a < b;
  };
  parallel::run([&] { tbb::parallel_sort(ends.begin(), ends.end(), before); });
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  std::vector<int> canon;
  for (size_t i = 1; i < ends.size(); i++) {
    if (!same_position(m.vertices[ends[i - 1]], m.vertices[ends[i]])) continue;
    if (canon.empty()) {
      canon.resize(m.vertices.size());
      for (size_t v = 0; v < canon.size(); v++) canon[v] = int(v);
    }
    canon[ends[i]] = canon[ends[i - 1]];
  }
  return canon;
}

// The parts with the seams closed: the faces through `canon` and their own
// vertex-to-face lists (serial and silent: only split meshes come here).
void parts_across_seams(const Polyx &m, const std::vector<int> &canon, Parts &parts) {
  std::vector<Face> faces(m.faces.size());
  parallel::for_range(faces.size(), kGrain, kCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) {
      const Face &f = m.faces[i];
      faces[i] = Face(canon[f[0]], canon[f[1]], canon[f[2]]);
    }
  });
  std::vector<std::vector<int>> vertex_faces(m.vertices.size());
  for (size_t i = 0; i < faces.size(); i++)
    for (int j = 0; j < 3; j++) vertex_faces[faces[i][j]].push_back(int(i));
  walked_parts(Topology{faces, vertex_faces}, parts);
}

// ----------------------------------------------------- volumes and flips

// Six times the volume each part encloses, as wound after its own flips,
// about its first face's first corner (which a flip keeps), so that a part
// far from the origin loses no digits; and whether it is open, which makes
// the volume meaningless. Partial sums over fixed chunks of faces, added
// in chunk order.
struct PartVolume {
  double six_volume = 0;
  bool open = false;
};

std::unordered_map<int, PartVolume> part_volumes(const Polyx &m, const Parts &parts) {
  const size_t nf = m.faces.size();
  const size_t chunks = (nf + kSumChunk - 1) / kSumChunk;
  // Each chunk's runs of faces of one part.
  std::vector<std::vector<std::pair<int, PartVolume>>> runs(chunks);
  parallel::for_each(chunks, [&](size_t c) {
    std::vector<std::pair<int, PartVolume>> &own = runs[c];
    const size_t end = std::min(nf, (c + 1) * kSumChunk);
    for (size_t i = c * kSumChunk; i < end; i++) {
      const int p = parts.part[i];
      if (p < 0) continue;
      const point &r = m.vertices[m.faces[p][0]];
      const Face &F = m.faces[i];
      const bool flip = !parts.flip.empty() && parts.flip[i];
      const point &p0 = m.vertices[F[0]], &p1 = m.vertices[F[flip ? 2 : 1]],
                  &p2 = m.vertices[F[flip ? 1 : 2]];
      const double ax = double(p0.x) - r.x, ay = double(p0.y) - r.y, az = double(p0.z) - r.z;
      const double bx = double(p1.x) - r.x, by = double(p1.y) - r.y, bz = double(p1.z) - r.z;
      const double cx = double(p2.x) - r.x, cy = double(p2.y) - r.y, cz = double(p2.z) - r.z;
      const double det =
          ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
      if (own.empty() || own.back().first != p) own.emplace_back(p, PartVolume());
      own.back().second.six_volume += det;
      own.back().second.open |= parts.open[i] != 0;
    }
  });
  std::unordered_map<int, PartVolume> volume;
  for (const auto &own : runs) {
    for (const auto &run : own) {
      PartVolume &v = volume[run.first];
      v.six_volume += run.second.six_volume;
      v.open |= run.second.open;
    }
  }
  return volume;
}

// Reverses stored normals that, on the whole, point against the faces.
bool agree_normals(Polyx &m) {
  if (m.normals.size() != m.vertices.size()) return false;
  const size_t nf = m.faces.size();
  const size_t chunks = (nf + kSumChunk - 1) / kSumChunk;
  std::vector<double> sums(chunks, 0.0);
  parallel::for_each(chunks, [&](size_t c) {
    double s = 0;
    const size_t end = std::min(nf, (c + 1) * kSumChunk);
    for (size_t i = c * kSumChunk; i < end; i++) {
      const Face &F = m.faces[i];
      const vec n = cross(m.vertices[F[1]] - m.vertices[F[0]], m.vertices[F[2]] - m.vertices[F[0]]);
      const vec sum = m.normals[F[0]] + m.normals[F[1]] + m.normals[F[2]];
      s += double(n.x) * sum.x + double(n.y) * sum.y + double(n.z) * sum.z;
    }
    sums[c] = s;
  });
  double total = 0;
  for (double s : sums) total += s;
  if (total >= 0) return false;
  parallel::for_range(m.normals.size(), kGrain, kCutover, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) m.normals[i] = -m.normals[i];
  });
  return true;
}

}  // namespace

size_t orient_faces(Polyx &m) {
  const size_t nf = m.faces.size();
  if (nf == 0 || !m.strips.empty() || !m.grid.empty()) return 0;
  // The strips need this table next, so a well-wound mesh pays only for
  // the passes over it.
  m.ensure_across_edge();
  Parts parts;
  std::vector<int> ends;
  const bool well_wound = well_wound_parts(m, parts, ends);
  const std::vector<int> canon = seam_vertices(m, std::move(ends));
  if (!canon.empty()) {
    parts_across_seams(m, canon, parts);
  } else if (!well_wound) {
    walked_parts(Topology{m.faces, m.vertex_faces}, parts);
  }
  // By part: closed and enclosing a negative volume. Empty: none.
  std::vector<char> inside_out;
  for (const auto &v : part_volumes(m, parts)) {
    if (v.second.open || !(v.second.six_volume < 0)) continue;
    if (inside_out.empty()) inside_out.assign(nf, 0);
    inside_out[v.first] = 1;
  }
  if (inside_out.empty() && parts.flip.empty()) return 0;
  std::atomic<size_t> flipped{0};
  parallel::for_range(nf, kGrain, kCutover, [&](size_t begin, size_t end) {
    size_t n = 0;
    for (size_t i = begin; i < end; i++) {
      const int p = parts.part[i];
      if (p < 0) continue;
      const bool flip = !parts.flip.empty() && parts.flip[i];
      if (flip == (!inside_out.empty() && inside_out[p])) continue;
      std::swap(m.faces[i][1], m.faces[i][2]);
      n++;
    }
    flipped += n;
  });
  if (flipped.load() == 0) return 0;
  // The vertex-to-face lists hold the same faces; what follows the winding
  // goes.
  m.face_across_edge.clear();
  m.clear_derived(Polyx::Stale::curvatures);
  agree_normals(m);
  return flipped.load();
}

MendCounts mend_mesh(Polyx &mesh, const char *name) {
  MendCounts counts;
  counts.merged = weld_repeated_vertices(mesh);
  if (counts.merged)
    log_message(MessageKind::note,
                "Merged %zu vertices at the positions of others in [%s]: its faces shared almost "
                "no edges\n",
                counts.merged, name);
  counts.flipped = orient_faces(mesh);
  if (counts.flipped)
    log_message(MessageKind::note,
                "Flipped %zu of %zu faces in [%s] to wind each part one way and outwards\n",
                counts.flipped, mesh.faces.size(), name);
  return counts;
}

}  // namespace polyx
