// Connectivity tables of Polyx: vertex neighbours, vertex-to-face lists and
// the face across each edge. Entry orders are part of the contract: callers
// walk the lists in order, and the strip builder's tie-breaks and the choice
// at non-manifold edges follow from them.
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "mesh/undo_on_throw.h"
#include "mesh/uninitialized.h"

namespace polyx {

namespace {

// From these many faces the tables are built on all threads: the lists'
// bucket sort writes and reads every corner twice more than the serial
// push, which a busy machine never pays back; the matching searches every
// edge from both sides, twice the serial loop's work.
constexpr polyx::parallel::Cutover kListsCutover = {16384, polyx::parallel::kNever};
constexpr polyx::parallel::Cutover kMatchCutover = {16384, 524288};
// Work items per chunk that an idle thread takes at a time.
constexpr int kChunk = 1024;

// Faces per vertex, one per corner holding it; used to size each list once.
std::vector<int> corner_counts(const Polyx &mesh) {
  std::vector<int> counts(mesh.vertices.size(), 0);
  for (const Face &f : mesh.faces) {
    counts[f[0]]++;
    counts[f[1]]++;
    counts[f[2]]++;
  }
  return counts;
}

// The corners of a mesh sorted by vertex, in parallel: the same order as the
// serial push of every face's corners in face order, so a vertex's faces
// come out ascending, a face once per corner holding the vertex. A two-pass
// bucket sort: face chunks count and scatter their corners into one bucket
// per block of vertices, in chunk order, so each bucket stays in
// face order; each block is then sorted by vertex inside its own bucket,
// where its counts and output stay in cache. Offsets come from counts, never
// from the schedule, so the result is the same at any thread count.
// Blocks of 2^12 vertices, or 2^10 on meshes of fewer than 2^18, so that
// these have blocks enough for every thread; more blocks would make the
// counts table of a large mesh long to add up.
inline int vertex_block_bits(int nv) { return nv < (1 << 18) ? 10 : 12; }
// Faces per chunk at least, and chunks at most, which bounds the counts table.
constexpr int kMinChunkFaces = 1024;
constexpr int kMaxChunks = 256;

// One corner in a bucket, by vertex: what the sorted table keeps of it.
struct FaceOnly {
  int face;
  FaceOnly(int f, int /*prev*/) : face(f) {}
  FaceOnly() = default;
};
template <class Entry>
struct Bucketed {
  int v;
  Entry entry;
};

// Sorts the corners and calls use(v0, v1, first, local_start, sorted) for each
// block of vertices [v0, v1), on the thread that sorted it: the corners of
// vertex v are sorted[local_start[v - v0]] .. sorted[local_start[v - v0 + 1] - 1],
// corners first .. of the whole sorted order. `sorted` lives only for the call.
template <class Entry, class Use>
void sort_corners_by_vertex(const Polyx &m, Use use) {
  const int nf = (int)m.faces.size(), nv = (int)m.vertices.size();
  const int block_bits = vertex_block_bits(nv), block = 1 << block_bits;
  const int nb = (nv + block - 1) >> block_bits;
  const int nc = std::max(1, std::min(kMaxChunks, nf / kMinChunkFaces));
  const int chunk_faces = (nf + nc - 1) / nc;
  // Counts of chunk c's corners in block b at [c * nb + b], then the bucket
  // offset where the chunk writes them.
  std::vector<size_t> offsets((size_t)nc * nb, 0);
  std::vector<size_t> bucket(nb + 1, 0);
  // Left uninitialised: the threads that scatter touch its pages first.
  const auto corners = uninitialized<Bucketed<Entry>>(3 * (size_t)nf);
  // Each thread's buffers for the blocks it sorts.
  struct Scratch {
    std::vector<size_t> local_start;
    std::vector<Entry> sorted;
  };
  tbb::enumerable_thread_specific<Scratch> scratch;
  polyx::parallel::run([&] {
    polyx::parallel::for_each(nc, [&](size_t c) {
      size_t *count = &offsets[c * nb];
      const int end = std::min(nf, int(c + 1) * chunk_faces);
      for (int i = int(c) * chunk_faces; i < end; i++) {
        const Face &f = m.faces[i];
        count[f[0] >> block_bits]++;
        count[f[1] >> block_bits]++;
        count[f[2] >> block_bits]++;
      }
    });
    size_t run = 0;
    for (int b = 0; b < nb; b++) {
      bucket[b] = run;
      for (int c = 0; c < nc; c++) {
        const size_t count = offsets[(size_t)c * nb + b];
        offsets[(size_t)c * nb + b] = run;
        run += count;
      }
    }
    bucket[nb] = run;
    polyx::parallel::for_each(nc, [&](size_t c) {
      size_t *next = &offsets[c * nb];
      const int end = std::min(nf, int(c + 1) * chunk_faces);
      for (int i = int(c) * chunk_faces; i < end; i++) {
        const Face &f = m.faces[i];
        for (int j = 0; j < 3; j++)
          corners[next[f[j] >> block_bits]++] = {f[j], Entry(i, f[(j + 2) % 3])};
      }
    });
    polyx::parallel::for_each(nb, [&](size_t b) {
      Scratch &own = scratch.local();
      std::vector<size_t> &local_start = own.local_start;
      std::vector<Entry> &sorted = own.sorted;
      const int v0 = int(b) << block_bits, v1 = std::min(nv, v0 + block);
      const Bucketed<Entry> *begin = &corners[bucket[b]];
      const Bucketed<Entry> *end = begin + (bucket[b + 1] - bucket[b]);
      local_start.assign(block + 1, 0);
      for (const Bucketed<Entry> *e = begin; e != end; e++) local_start[e->v - v0 + 1]++;
      for (int v = 0; v < v1 - v0; v++) local_start[v + 1] += local_start[v];
      sorted.resize(end - begin);
      Entry *out = sorted.data();
      // Each vertex's slot advances from its start; put back after the pass.
      for (const Bucketed<Entry> *e = begin; e != end; e++)
        out[local_start[e->v - v0]++] = e->entry;
      for (int v = v1 - v0; v > 0; v--) local_start[v] = local_start[v - 1];
      local_start[0] = 0;
      use(v0, v1, bucket[b], local_start.data(), out);
    });
  });
}

// Corner m of g opposite its edge b -> a, and the vertex before a in g,
// taking the first corner holding a.
inline void corner_after(const Face &g, int a, int &prev, int &m) {
  if (g[0] == a) {
    prev = g[2];
    m = 1;
  } else if (g[1] == a) {
    prev = g[0];
    m = 2;
  } else {
    prev = g[1];
    m = 0;
  }
}

bool has_repeated_vertex(const Face &f) { return f[0] == f[1] || f[1] == f[2] || f[2] == f[0]; }

// From this many entries a vertex's list is a hub's: a fan of faces around
// one edge gives its two ends a list as long as the fan, and walking that
// list for each of their edges would cost the square of the fan.
constexpr size_t kHubList = 256;
inline bool is_hub(const std::vector<int> &list) { return list.size() >= kHubList; }

// The faces of every hub by the vertex before the hub in them: for an edge
// b -> a into a hub a, the entries of vertex_faces[a] whose corner before a
// (the first corner holding a) is b, in list order. The same faces, in the
// same order, as a walk of the hub's list would meet; built on first use,
// from whichever thread needs it first.
class HubEdges {
 public:
  struct Entry {
    int hub, before, face, corner;  // corner: k's corner opposite b -> a
  };
  struct Range {
    const Entry *begin, *end;
  };

  explicit HubEdges(const Polyx &m) : mesh_(m) {}

  // The faces of the edge b -> a into the hub a. Out of line, so that the
  // ordinary vertices' loops stay as small as they were.
  __attribute__((noinline)) Range faces_of(int a, int b) {
    std::call_once(built_, [this] { build(); });
    const Entry key{a, b, 0, 0};
    const auto lo = std::lower_bound(entries_.begin(), entries_.end(), key, by_edge);
    const auto hi = std::upper_bound(lo, entries_.end(), key, by_edge);
    return {entries_.data() + (lo - entries_.begin()), entries_.data() + (hi - entries_.begin())};
  }

 private:
  static bool by_edge(const Entry &x, const Entry &y) {
    return x.hub != y.hub ? x.hub < y.hub : x.before < y.before;
  }
  void build() {
    const int nv = (int)mesh_.vertex_faces.size();
    for (int a = 0; a < nv; a++) {
      if (!is_hub(mesh_.vertex_faces[a])) continue;
      for (int k : mesh_.vertex_faces[a]) {
        int prev, corner;
        corner_after(mesh_.faces[k], a, prev, corner);
        entries_.push_back({a, prev, k, corner});
      }
    }
    // Stable: each edge keeps its faces in list order.
    std::stable_sort(entries_.begin(), entries_.end(), by_edge);
  }

  const Polyx &mesh_;
  std::once_flag built_;
  std::vector<Entry> entries_;
};

// The table as every half-edge's only reverse face, in parallel. Where each
// edge a -> b meets at most one face running b -> a and no face repeats a
// vertex, this is what the serial matching finds, whatever the order; true
// then. False, with the table unspecified, when some edge has more.
bool match_unique_edges(const Polyx &m, HubEdges &hubs, std::vector<std::array<int, 3>> &across) {
  const int nf = (int)m.faces.size();
  std::atomic<bool> ambiguous{false};
  polyx::parallel::for_range(nf, kChunk, {0, 0}, [&](size_t begin, size_t end) {
    bool seen = false;
    for (int i = int(begin); i < int(end); i++) {
      const Face &f = m.faces[i];
      if (has_repeated_vertex(f)) {
        seen = true;
        continue;
      }
      for (int j = 0; j < 3; j++) {
        const int a = f[(j + 1) % 3], b = f[(j + 2) % 3];
        int found = -1, matches = 0;
        const std::vector<int> &list = m.vertex_faces[a];
        if (is_hub(list)) {
          // A second match is all that is needed to know the edge is shared.
          const HubEdges::Range edge = hubs.faces_of(a, b);
          for (const HubEdges::Entry *e = edge.begin; e != edge.end && matches < 2; e++) {
            if (e->face == i) continue;
            if (matches++ == 0) found = e->face;
          }
        } else {
          for (int k : list) {
            if (k == i) continue;
            int prev, corner;
            corner_after(m.faces[k], a, prev, corner);
            if (prev != b) continue;
            if (matches++ == 0) found = k;
          }
        }
        across[i][j] = found;
        seen |= matches > 1;
      }
    }
    if (seen) ambiguous.store(true, std::memory_order_relaxed);
  });
  return !ambiguous.load();
}

void append_unique(std::vector<int> &list, int v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

// Neighbour lists that grow to a hub's length also keep their entries in a
// set, so that the test for a repeat does not walk the whole list each time.
class NeighborLists {
 public:
  explicit NeighborLists(std::vector<std::vector<int>> &lists) : lists_(lists) {}

  void add(int owner, int v) {
    std::vector<int> &list = lists_[owner];
    if (!is_hub(list)) {
      append_unique(list, v);
      return;
    }
    std::unordered_set<int> &members = members_[owner];
    if (members.empty()) members.insert(list.begin(), list.end());
    if (members.insert(v).second) list.push_back(v);
  }

 private:
  std::vector<std::vector<int>> &lists_;
  std::unordered_map<int, std::unordered_set<int>> members_;
};

}  // namespace

void Polyx::ensure_neighbors() {
  if (!vertex_neighbors.empty()) return;
  ensure_faces();
  log_progress("Finding vertex neighbors... ");

  const std::vector<int> counts = corner_counts(*this);
  const size_t nv = vertices.size();
  vertex_neighbors.resize(nv);
  // Two spare entries: a boundary vertex has one neighbour more than faces.
  for (size_t i = 0; i < nv; i++) vertex_neighbors[i].reserve(counts[i] + 2);

  // A face adds at most two entries to each of its corners' lists, so
  // without a vertex in half a hub's count of faces no list grows to one.
  const int most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  if (2 * (size_t)most >= kHubList) {
    NeighborLists lists(vertex_neighbors);
    for (const Face &f : faces) {
      for (int j = 0; j < 3; j++) {
        lists.add(f[j], f[(j + 1) % 3]);
        lists.add(f[j], f[(j + 2) % 3]);
      }
    }
    log_progress("Done.\n");
    return;
  }
  for (const Face &f : faces) {
    for (int j = 0; j < 3; j++) {
      std::vector<int> &list = vertex_neighbors[f[j]];
      // The next corner before the previous one.
      append_unique(list, f[(j + 1) % 3]);
      append_unique(list, f[(j + 2) % 3]);
    }
  }
  log_progress("Done.\n");
}

void Polyx::ensure_vertex_faces() {
  if (!vertex_faces.empty()) return;
  ensure_faces();
  log_progress("Finding vertex to triangle maps... ");

  const int nv = (int)vertices.size();
  const int nf = (int)faces.size();
  const UndoOnThrow undo([this] { vertex_faces.clear(); });
  vertex_faces.resize(nv);
  if (!polyx::parallel::worth_parallel(nf, kListsCutover)) {
    const std::vector<int> counts = corner_counts(*this);
    for (int i = 0; i < nv; i++) vertex_faces[i].reserve(counts[i]);
    for (int i = 0; i < nf; i++) {
      vertex_faces[faces[i][0]].push_back(i);
      vertex_faces[faces[i][1]].push_back(i);
      vertex_faces[faces[i][2]].push_back(i);
    }
    log_progress("Done.\n");
    return;
  }
  // The many small lists, whose allocation is much of the cost, are made by
  // the thread that sorted their block, from its sorted corners in cache.
  sort_corners_by_vertex<FaceOnly>(
      *this, [&](int v0, int v1, size_t, const size_t *start, const FaceOnly *sorted) {
        for (int v = v0; v < v1; v++) {
          std::vector<int> &list = vertex_faces[v];
          list.resize(start[v - v0 + 1] - start[v - v0]);
          const FaceOnly *from = sorted + start[v - v0];
          for (size_t k = 0; k < list.size(); k++) list[k] = from[k].face;
        }
      });
  log_progress("Done.\n");
}

void Polyx::ensure_across_edge() {
  if (!face_across_edge.empty()) return;
  ensure_vertex_faces();
  log_progress("Finding across-edge maps... ");

  const int nf = (int)faces.size();
  const UndoOnThrow undo([this] { face_across_edge.clear(); });
  face_across_edge.assign(nf, {-1, -1, -1});
  HubEdges hubs(*this);
  // The parallel matching searches from both sides of every edge, where the
  // serial loop links both at once: twice the work, which two threads
  // cannot win back.
  if (polyx::num_threads() >= 3 && polyx::parallel::worth_parallel(nf, kMatchCutover)) {
    if (match_unique_edges(*this, hubs, face_across_edge)) {
      log_progress("Done.\n");
      return;
    }
    // Edges in more than two faces or faces that repeat a vertex: their
    // links depend on the order of matching, so it is done in order.
    face_across_edge.assign(nf, {-1, -1, -1});
  }
  for (int i = 0; i < nf; i++) {
    for (int j = 0; j < 3; j++) {
      if (face_across_edge[i][j] != -1) continue;
      const int a = faces[i][(j + 1) % 3], b = faces[i][(j + 2) % 3];
      // Face i runs a -> b; look among the faces of a for one that runs b -> a.
      // A face whose corner before a holds b contains b, so testing that corner
      // decides the same as first searching k in the list of b, only faster.
      // Written even when already set: at a non-manifold edge the last
      // face processed wins the reverse link.
      auto link = [&](int k, int m) {
        face_across_edge[i][j] = k;
        face_across_edge[k][m] = i;
      };
      const std::vector<int> &list = vertex_faces[a];
      if (is_hub(list)) {
        const HubEdges::Range edge = hubs.faces_of(a, b);
        for (const HubEdges::Entry *e = edge.begin; e != edge.end; e++) {
          if (e->face == i) continue;
          link(e->face, e->corner);
          break;
        }
        continue;
      }
      for (int k : list) {
        if (k == i) continue;
        int prev, m;  // vertex before a in k, and the corner opposite b -> a
        corner_after(faces[k], a, prev, m);
        if (prev != b) continue;
        link(k, m);
        break;
      }
    }
  }
  log_progress("Done.\n");
}

}  // namespace polyx
