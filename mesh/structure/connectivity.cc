// Connectivity tables of Polyx: vertex neighbours, vertex-to-face lists and
// the face across each edge. Entry orders are part of the contract: callers
// walk the lists in order, and the strip builder's tie-breaks and the choice
// at non-manifold edges follow from them.
#include <omp.h>

#include <algorithm>
#include <vector>

#include "mesh/Polyx.h"

namespace {

// Below this many faces one thread builds a table faster than a team.
constexpr int kMinParallelFaces = 16384;
// Work items per chunk that an idle thread takes at a time.
constexpr int kChunk = 4096;

bool parallel_for(int n) { return n >= kMinParallelFaces && omp_get_max_threads() > 1; }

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

// The table as every half-edge's only reverse face, in parallel. Where each
// edge a -> b meets at most one face running b -> a and no face repeats a
// vertex, this is what the serial matching finds, whatever the order; true
// then. False, with the table unspecified, when some edge has more.
bool match_unique_edges(const Polyx &m, std::vector<std::array<int, 3>> &across) {
  const int nf = (int)m.faces.size();
  int ambiguous = 0;
#pragma omp parallel for schedule(dynamic, kChunk) reduction(| : ambiguous)
  for (int i = 0; i < nf; i++) {
    const Face &f = m.faces[i];
    if (has_repeated_vertex(f)) {
      ambiguous = 1;
      continue;
    }
    for (int j = 0; j < 3; j++) {
      const int a = f[(j + 1) % 3], b = f[(j + 2) % 3];
      int found = -1, matches = 0;
      for (int k : m.vertex_faces[a]) {
        if (k == i) continue;
        int prev, corner;
        corner_after(m.faces[k], a, prev, corner);
        if (prev != b) continue;
        if (matches++ == 0) found = k;
      }
      across[i][j] = found;
      ambiguous |= matches > 1;
    }
  }
  return !ambiguous;
}

void append_unique(std::vector<int> &list, int v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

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

  const std::vector<int> counts = corner_counts(*this);
  const int nv = (int)vertices.size();
  const int nf = (int)faces.size();
  vertex_faces.resize(nv);
  if (!parallel_for(nf)) {
    for (int i = 0; i < nv; i++) vertex_faces[i].reserve(counts[i]);
    for (int i = 0; i < nf; i++) {
      vertex_faces[faces[i][0]].push_back(i);
      vertex_faces[faces[i][1]].push_back(i);
      vertex_faces[faces[i][2]].push_back(i);
    }
    log_progress("Done.\n");
    return;
  }
  // The faces of each vertex in face order, gathered into one array by a
  // counting sort; the many small lists, whose allocation is most of the
  // cost, are then made and filled by the vertex in parallel.
  std::vector<size_t> start(nv + 1, 0);
  for (int i = 0; i < nv; i++) start[i + 1] = start[i] + counts[i];
  std::vector<int> all(start[nv]);
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (int i = 0; i < nf; i++)
    for (int j = 0; j < 3; j++) all[next[faces[i][j]]++] = i;
#pragma omp parallel for schedule(dynamic, kChunk)
  for (int i = 0; i < nv; i++)
    vertex_faces[i].assign(all.begin() + start[i], all.begin() + start[i + 1]);
  log_progress("Done.\n");
}

void Polyx::ensure_across_edge() {
  if (!face_across_edge.empty()) return;
  ensure_vertex_faces();
  log_progress("Finding across-edge maps... ");

  const int nf = (int)faces.size();
  face_across_edge.assign(nf, {-1, -1, -1});
  if (parallel_for(nf)) {
    if (match_unique_edges(*this, face_across_edge)) {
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
      for (int k : vertex_faces[a]) {
        if (k == i) continue;
        int prev, m;  // vertex before a in k, and the corner opposite b -> a
        corner_after(faces[k], a, prev, m);
        if (prev != b) continue;
        face_across_edge[i][j] = k;
        // Written even when already set: at a non-manifold edge the last
        // face processed wins the reverse link.
        face_across_edge[k][m] = i;
        break;
      }
    }
  }
  log_progress("Done.\n");
}
