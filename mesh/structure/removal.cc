// Removal of faces and vertices, and renumbering of the vertices.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "mesh/Polyx.h"

namespace {

// Flags shorter than the list they mark leave the rest unmarked.
bool flagged(const std::vector<bool> &flags, size_t i) {
  return i < flags.size() && flags[i];
}

// Moves entry i to entry table[i] for every kept vertex and cuts the array
// to new_n entries. Slots that no vertex maps to keep their old entry. Every
// kept entry is written, even onto itself, so when two vertices share one
// new index the one with the larger old index wins.
template <typename A>
void remap_array(A &a, const std::vector<int> &table, size_t new_n) {
  if (a.empty()) return;
  if (a.size() != table.size()) {
    // Stale or foreign-sized: its entries have no vertex to follow.
    a.clear();
    return;
  }
  const A old = a;
  for (size_t i = 0; i < table.size(); i++)
    if (table[i] >= 0) a[table[i]] = old[i];
  a.resize(new_n);
}

}  // namespace

void Polyx::remove_faces(const std::vector<bool> &to_remove) {
  const bool had_strips = !strips.empty();
  const bool had_faces = !faces.empty();
  ensure_faces();
  if (faces.empty()) return;

  strips.clear();
  vertex_faces.clear();
  vertex_neighbors.clear();
  face_across_edge.clear();
  corner_areas.clear();
  point_areas.clear();

  log_progress("Removing faces... ");
  size_t kept = 0;
  for (size_t i = 0; i < faces.size(); i++)
    if (!flagged(to_remove, i)) faces[kept++] = faces[i];
  if (kept == faces.size()) {
    log_progress("None removed.\n");
    return;
  }
  const int removed = (int)(faces.size() - kept);
  faces.resize(kept);
  log_progress("%d faces removed... Done.\n", removed);

  if (had_strips) ensure_strips();
  // A mesh kept as strips or a grid stays in that form.
  if (!had_faces) faces.clear();
  bounding_box.valid = false;
  bounding_sphere.valid = false;
}

void Polyx::remove_slivers() {
  ensure_faces();
  const float fs = 4 * feature_size();
  const double limit = (double)fs * fs;
  std::vector<bool> to_remove(faces.size(), false);
  for (size_t i = 0; i < faces.size(); i++) {
    const Face &f = faces[i];
    const point &p0 = vertices[f[0]], &p1 = vertices[f[1]], &p2 = vertices[f[2]];
    const double a = dist2(p1, p0), b = dist2(p2, p1), c = dist2(p0, p2);
    if (a < limit && b < limit && c < limit) continue;
    const double m = std::min(a, std::min(b, c));
    const double s = a + b + c - 2 * m;
    // Squared cosine of the smallest angle; NaN (a zero edge) keeps the face.
    const double q = m * s * s / (4 * a * b * c);
    if (q >= 0.85) to_remove[i] = true;
  }
  remove_faces(to_remove);
}

void Polyx::remove_vertices(const std::vector<bool> &to_remove) {
  const size_t nv = vertices.size();
  if (nv == 0) return;
  log_progress("Removing vertices... ");
  std::vector<int> table(nv);
  int next = 0;
  for (size_t i = 0; i < nv; i++) table[i] = flagged(to_remove, i) ? -1 : next++;
  const int removed = (int)nv - next;
  if (removed == 0) {
    log_progress("None removed.\n");
    return;
  }
  remap_verts(table);
  log_progress("%d vertices removed... Done.\n", removed);
}

void Polyx::remove_unused_vertices() {
  const size_t nv = vertices.size();
  if (nv == 0) return;
  const bool had_faces = !faces.empty();
  ensure_faces();
  std::vector<bool> unused(nv, true);
  for (const Face &f : faces)
    for (int j = 0; j < 3; j++) unused[f[j]] = false;
  remove_vertices(unused);
  if (!had_faces) faces.clear();
}

void Polyx::remap_verts(const std::vector<int> &table) {
  const size_t nv = vertices.size();
  if (table.size() != nv) {
    fprintf(stderr, "remap_verts called with wrong table size!\n");
    return;
  }
  int max_index = -1;
  bool removes = false;
  for (int v : table) {
    // An index past the vertex list would write outside every array.
    if (v < -1 || v >= (int)nv) {
      fprintf(stderr, "remap_verts called with an index out of range!\n");
      return;
    }
    max_index = std::max(max_index, v);
    if (v == -1) removes = true;
  }
  const size_t new_n = (size_t)(max_index + 1);

  const bool had_faces = !faces.empty();
  const bool had_strips = !strips.empty();
  const bool had_neighbors = !vertex_neighbors.empty();
  const bool had_vertex_faces = !vertex_faces.empty();
  const bool had_across_edge = !face_across_edge.empty();
  // The strip builder reads the across-edge table: tables of the old
  // numbering must be gone before the strips are rebuilt below.
  vertex_neighbors.clear();
  vertex_faces.clear();
  face_across_edge.clear();
  if (removes) {
    if (grid.empty()) {
      // Faces made from the strips let the strips be rebuilt without the
      // removed vertices; they are emptied again at the end.
      if (had_strips && !had_faces) ensure_faces();
      strips.clear();
    } else {
      faces.clear();
      strips.clear();
    }
  }

  remap_array(vertices, table, new_n);
  remap_array(colors, table, new_n);
  remap_array(confidences, table, new_n);
  remap_array(flags, table, new_n);
  remap_array(normals, table, new_n);
  remap_array(dir1, table, new_n);
  remap_array(dir2, table, new_n);
  remap_array(k1, table, new_n);
  remap_array(k2, table, new_n);
  remap_array(curv_deriv, table, new_n);

  size_t kept = 0;
  for (size_t i = 0; i < faces.size(); i++) {
    const Face &f = faces[i];
    const Face g(table[f[0]], table[f[1]], table[f[2]]);
    if (g[0] >= 0 && g[1] >= 0 && g[2] >= 0) faces[kept++] = g;
  }
  faces.resize(kept);

  if (!grid.empty()) {
    for (int &g : grid) {
      if (g < 0) continue;
      // Entries past the vertex list count as missing samples.
      g = g < (int)nv ? table[g] : -1;
    }
    if (had_faces && faces.empty()) ensure_faces();
  }

  if (had_strips) {
    if (strips.empty()) {
      ensure_strips();
    } else {
      convert_strips(1);
      for (int &s : strips)
        if (s >= 0) s = table[s];
      convert_strips(0);
    }
  }

  if (!point_areas.empty() || !corner_areas.empty()) {
    point_areas.clear();
    corner_areas.clear();
    ensure_point_areas();
  }

  if (bounding_box.valid) {
    bounding_box.valid = false;
    ensure_bounding_box();
  }
  if (bounding_sphere.valid) {
    bounding_sphere.valid = false;
    ensure_bounding_sphere();
  }

  if (had_neighbors) ensure_neighbors();
  if (had_vertex_faces) ensure_vertex_faces();
  if (had_across_edge) ensure_across_edge();

  if (!had_faces) faces.clear();
}

void Polyx::reorder_verts() {
  log_progress("Reordering vertices... ");
  const size_t nv = vertices.size();
  std::vector<int> table(nv, -1);
  int next = 0;
  auto meet = [&](int i) {
    if (i >= 0 && (size_t)i < nv && table[i] < 0) table[i] = next++;
  };
  if (!grid.empty()) {
    for (int g : grid) meet(g);
  } else if (strips.empty()) {
    for (const Face &f : faces)
      for (int j = 0; j < 3; j++) meet(f[j]);
  } else {
    convert_strips(1);
    for (int s : strips) meet(s);
    convert_strips(0);
  }
  for (size_t i = 0; i < nv; i++)
    if (table[i] < 0) table[i] = next++;
  remap_verts(table);
  log_progress("Done.\n");
}
