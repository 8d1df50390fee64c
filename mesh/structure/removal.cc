// Removal of faces and vertices, and renumbering of the vertices.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/progress.h"

namespace polyx {

namespace {

// Flags shorter than the list they mark leave the rest unmarked.
bool flagged(const std::vector<bool> &flags, size_t i) { return i < flags.size() && flags[i]; }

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

// What follows the vertices through a removal or a renumbering instead of
// going stale: flags, normals and curvatures keep their vertex (remap_verts
// moves them with it) and may have been read with the mesh rather than
// derived; the grid's entries are vertex numbers. Swaps them between a and b.
void swap_vertex_data(Polyx &a, Polyx &b) {
  a.flags.swap(b.flags);
  a.normals.swap(b.normals);
  a.dir1.swap(b.dir1);
  a.dir2.swap(b.dir2);
  a.k1.swap(b.k1);
  a.k2.swap(b.k2);
  a.curv_deriv.swap(b.curv_deriv);
  a.grid.swap(b.grid);
  std::swap(a.grid_width, b.grid_width);
  std::swap(a.grid_height, b.grid_height);
}

// What a change of the faces or of the numbering makes stale, short of what
// follows the vertices: empties the strips, the connectivity tables and the
// areas, and marks the bounding box and sphere not valid.
void clear_face_derived(Polyx &mesh) {
  Polyx held;
  swap_vertex_data(mesh, held);
  mesh.clear_derived(Polyx::Stale::connectivity);
  swap_vertex_data(mesh, held);
}

}  // namespace

void Polyx::remove_faces(const std::vector<bool> &to_remove) {
  const bool had_strips = !strips.empty();
  const bool had_faces = !faces.empty();
  ensure_faces();
  if (faces.empty()) return;

  log_progress("Removing faces... ");
  size_t kept = 0;
  for (size_t i = 0; i < faces.size(); i++)
    if (!flagged(to_remove, i)) faces[kept++] = faces[i];
  const bool box_valid = bounding_box.valid, sphere_valid = bounding_sphere.valid;
  // Emptied even when no face goes.
  clear_face_derived(*this);
  if (kept == faces.size()) {
    // Nothing was removed: the bounds stay valid.
    bounding_box.valid = box_valid;
    bounding_sphere.valid = sphere_valid;
    log_progress("None removed.\n");
    return;
  }
  const int removed = (int)(faces.size() - kept);
  faces.resize(kept);
  log_progress("%d faces removed... Done.\n", removed);

  if (had_strips) ensure_strips();
  // A mesh kept as strips or a grid stays in that form.
  if (!had_faces) faces.clear();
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

namespace {

// Scratch of one remap_verts call, shared by its phases.
struct Renumbering {
  Renumbering(const std::vector<int> &table_, size_t old_n_) : table(table_), old_n(old_n_) {}
  const std::vector<int> &table;
  size_t old_n, new_n = 0;
  bool removes = false;
  // Present on entry: rebuilt, or the face form restored, at the end.
  bool had_faces = false, had_strips = false;
  bool had_neighbors = false, had_vertex_faces = false, had_across_edge = false;
  // Present once the faces are renumbered: recomputed at the end.
  bool had_areas = false, had_box = false, had_sphere = false;
  // Strips to renumber in place, held while the rest goes stale.
  std::vector<int> strips;
};

// Sizes the new numbering, or says why the table is refused.
bool check_table(Renumbering &r) {
  if (r.table.size() != r.old_n) {
    emit_message(MessageKind::error, "remap_verts called with wrong table size!\n");
    return false;
  }
  int max_index = -1;
  for (int v : r.table) {
    // An index past the vertex list would write outside every array.
    if (v < -1 || v >= (int)r.old_n) {
      emit_message(MessageKind::error, "remap_verts called with an index out of range!\n");
      return false;
    }
    max_index = std::max(max_index, v);
    if (v == -1) r.removes = true;
  }
  r.new_n = size_t(max_index) + 1;  // -1, when nothing is kept, gives 0
  return true;
}

void note_present(const Polyx &m, Renumbering &r) {
  r.had_faces = !m.faces.empty();
  r.had_strips = !m.strips.empty();
  r.had_neighbors = !m.vertex_neighbors.empty();
  r.had_vertex_faces = !m.vertex_faces.empty();
  r.had_across_edge = !m.face_across_edge.empty();
}

// Strips through a removed vertex break, so they go: the faces, made from
// them first if need be, let them be rebuilt; a grid gives the faces anew.
void drop_broken_strips(Polyx &m, const Renumbering &r) {
  if (!r.removes) return;
  if (m.grid.empty()) {
    // The faces made here are emptied again at the end.
    if (r.had_strips && !r.had_faces) m.ensure_faces();
  } else {
    m.faces.clear();
  }
  m.strips.clear();
}

void remap_vertex_arrays(Polyx &m, const Renumbering &r) {
  remap_array(m.vertices, r.table, r.new_n);
  remap_array(m.colors, r.table, r.new_n);
  remap_array(m.confidences, r.table, r.new_n);
  remap_array(m.flags, r.table, r.new_n);
  remap_array(m.normals, r.table, r.new_n);
  remap_array(m.dir1, r.table, r.new_n);
  remap_array(m.dir2, r.table, r.new_n);
  remap_array(m.k1, r.table, r.new_n);
  remap_array(m.k2, r.table, r.new_n);
  remap_array(m.curv_deriv, r.table, r.new_n);
}

// Faces through a removed vertex go; the grid loses those samples and, when
// the mesh had faces and they went with the strips above, gives them again.
void renumber_faces_and_grid(Polyx &m, const Renumbering &r) {
  size_t kept = 0;
  for (size_t i = 0; i < m.faces.size(); i++) {
    const Face &f = m.faces[i];
    const Face g(r.table[f[0]], r.table[f[1]], r.table[f[2]]);
    if (g[0] >= 0 && g[1] >= 0 && g[2] >= 0) m.faces[kept++] = g;
  }
  m.faces.resize(kept);

  if (m.grid.empty()) return;
  for (int &g : m.grid) {
    if (g < 0) continue;
    // Entries past the vertex list count as missing samples.
    g = g < (int)r.old_n ? r.table[g] : -1;
  }
  if (r.had_faces && m.faces.empty()) m.ensure_faces();
}

// Notes which areas and bounds to recompute, now that faces made again from
// a grid have been through sliver removal (which empties the areas and may
// mark the bounds not valid), then empties all that the new numbering made
// stale. The strips are held aside for renumber_strips.
void drop_stale(Polyx &m, Renumbering &r) {
  r.had_areas = !m.point_areas.empty() || !m.corner_areas.empty();
  r.had_box = m.bounding_box.valid;
  r.had_sphere = m.bounding_sphere.valid;
  r.strips.swap(m.strips);
  // The strip builder reads the across-edge table: tables of the old
  // numbering must be gone before the strips are rebuilt.
  clear_face_derived(m);
}

void renumber_strips(Polyx &m, Renumbering &r) {
  if (!r.had_strips) return;
  if (r.strips.empty()) {
    m.ensure_strips();
    return;
  }
  m.strips.swap(r.strips);
  m.convert_strips(Polyx::StripForm::terminated);
  for (int &s : m.strips)
    if (s >= 0) s = r.table[s];
  m.convert_strips(Polyx::StripForm::length_prefixed);
}

void rebuild_present(Polyx &m, const Renumbering &r) {
  if (r.had_areas) m.ensure_point_areas();
  if (r.had_box) m.ensure_bounding_box();
  if (r.had_sphere) m.ensure_bounding_sphere();
  if (r.had_neighbors) m.ensure_neighbors();
  if (r.had_vertex_faces) m.ensure_vertex_faces();
  if (r.had_across_edge) m.ensure_across_edge();
}

}  // namespace

void Polyx::remap_verts(const std::vector<int> &table) {
  Renumbering r(table, vertices.size());
  if (!check_table(r)) return;
  note_present(*this, r);
  drop_broken_strips(*this, r);
  remap_vertex_arrays(*this, r);
  renumber_faces_and_grid(*this, r);
  drop_stale(*this, r);
  renumber_strips(*this, r);
  rebuild_present(*this, r);
  if (!r.had_faces) faces.clear();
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
    convert_strips(StripForm::terminated);
    for (int s : strips) meet(s);
    convert_strips(StripForm::length_prefixed);
  }
  for (size_t i = 0; i < nv; i++)
    if (table[i] < 0) table[i] = next++;
  remap_verts(table);
  log_progress("Done.\n");
}

}  // namespace polyx
