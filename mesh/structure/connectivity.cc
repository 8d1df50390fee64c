// Connectivity tables of Polyx: vertex neighbours, vertex-to-face lists and
// the face across each edge. Entry orders are part of the contract: callers
// walk the lists in order, and the strip builder's tie-breaks and the choice
// at non-manifold edges follow from them.
#include <algorithm>
#include <vector>

#include "mesh/Polyx.h"

namespace {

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
  const size_t nv = vertices.size();
  vertex_faces.resize(nv);
  for (size_t i = 0; i < nv; i++) vertex_faces[i].reserve(counts[i]);

  const int nf = (int)faces.size();
  for (int i = 0; i < nf; i++) {
    vertex_faces[faces[i][0]].push_back(i);
    vertex_faces[faces[i][1]].push_back(i);
    vertex_faces[faces[i][2]].push_back(i);
  }
  log_progress("Done.\n");
}

void Polyx::ensure_across_edge() {
  if (!face_across_edge.empty()) return;
  ensure_vertex_faces();
  log_progress("Finding across-edge maps... ");

  const int nf = (int)faces.size();
  face_across_edge.assign(nf, {-1, -1, -1});
  for (int i = 0; i < nf; i++) {
    for (int j = 0; j < 3; j++) {
      if (face_across_edge[i][j] != -1) continue;
      const int a = faces[i][(j + 1) % 3], b = faces[i][(j + 2) % 3];
      // Face i runs a -> b; look among the faces of a for one that runs b -> a.
      // A face whose corner before a holds b contains b, so testing that corner
      // decides the same as first searching k in the list of b, only faster.
      for (int k : vertex_faces[a]) {
        if (k == i) continue;
        const Face &g = faces[k];
        int prev, m;  // vertex before a in k, and the corner opposite b -> a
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
