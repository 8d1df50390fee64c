#include "mesh/io/face_assembly.h"

#include <cstdio>
#include <cstring>

namespace polyx {

void cut_quad(const std::vector<point> &vertices, int a, int b, int c, int d, Face out[2]) {
  if (dist2(vertices[d], vertices[b]) > dist2(vertices[c], vertices[a])) {
    out[0] = Face(a, b, c);
    out[1] = Face(a, c, d);
  } else {
    out[0] = Face(b, c, d);
    out[1] = Face(b, d, a);
  }
}

bool triangulate_polygon(Polyx *mesh, const int *indices, int count) {
  const size_t nv = mesh->vertices.size();
  for (int i = 0; i < count; i++)
    if (indices[i] < 0 || size_t(indices[i]) >= nv) return false;
  if (count < 3) return true;
  if (count == 4) {
    Face f[2];
    cut_quad(mesh->vertices, indices[0], indices[1], indices[2], indices[3], f);
    mesh->faces.push_back(f[0]);
    mesh->faces.push_back(f[1]);
    return true;
  }
  for (int i = 2; i < count; i++) mesh->faces.emplace_back(indices[0], indices[i - 1], indices[i]);
  return true;
}

void PendingFaces::add_general(Polyx *mesh, const int *indices, int count) {
  const size_t slot = mesh->faces.size();
  const int64_t record = records_++;
  if (count < 3) {
    irregular_.push_back({record, slot, 0});
    return;
  }
  if (count == 4) {
    // The placeholders carry all four corners, so the index check and the
    // shift see them like the corners of any other face.
    quads_.push_back({slot, {indices[0], indices[1], indices[2], indices[3]}});
    mesh->faces.emplace_back(indices[0], indices[1], indices[2]);
    mesh->faces.emplace_back(indices[0], indices[2], indices[3]);
  } else {
    for (int i = 2; i < count; i++)
      mesh->faces.emplace_back(indices[0], indices[i - 1], indices[i]);
  }
  irregular_.push_back({record, slot, count - 2});
}

int64_t PendingFaces::record_of_slot(size_t slot) const {
  int64_t record = int64_t(slot);
  for (const Irregular &r : irregular_) {
    if (r.first_slot > slot) break;
    if (slot < r.first_slot + size_t(r.faces)) return r.record;
    record = r.record + 1 + int64_t(slot - (r.first_slot + r.faces));
  }
  return record;
}

// Smallest and largest index of all faces. Four lanes of four ints run side
// by side, so that the minimum and maximum are not one long chain of
// dependent compares.
static void index_range(const std::vector<Face> &faces, int &lo, int &hi) {
  typedef int v4i __attribute__((vector_size(16)));
  const int *p = faces[0].v;
  const size_t n = faces.size() * 3;
  size_t i = 0;
  v4i vlo, vhi;
  for (int k = 0; k < 4; k++) vlo[k] = vhi[k] = p[0];
  for (; i + 4 <= n; i += 4) {
    v4i v;
    memcpy(&v, p + i, 16);
    vlo = v < vlo ? v : vlo;
    vhi = v > vhi ? v : vhi;
  }
  lo = vlo[0];
  hi = vhi[0];
  for (int k = 1; k < 4; k++) {
    lo = vlo[k] < lo ? vlo[k] : lo;
    hi = vhi[k] > hi ? vhi[k] : hi;
  }
  for (; i < n; i++) {
    lo = p[i] < lo ? p[i] : lo;
    hi = p[i] > hi ? p[i] : hi;
  }
}

bool PendingFaces::check(const Polyx &mesh, const char *name, int *shift, std::string *why) {
  *shift = 0;
  const std::vector<Face> &faces = mesh.faces;
  if (faces.empty()) return true;
  int lo = lo_, hi = hi_;
  // Faces made elsewhere (a triangulated grid) are not in the running range.
  if (tracked_faces_ != faces.size()) index_range(faces, lo, hi);
  min_index_ = lo;
  max_index_ = hi;
  const int64_t nv = int64_t(mesh.vertices.size());
  // Only a file counting from 1 (or more) is shifted: a smallest index of
  // 0 needs no shift, and one below 0 (-1, or an OBJ "f 0 1 2") is out of
  // range, not a sign of another base.
  if (lo >= 1 && int64_t(hi) - lo == nv - 1) {
    *shift = lo;
    return true;
  }
  if (lo >= 0 && hi < nv) return true;
  // Faces index the vertex array directly everywhere downstream, so a file
  // that points outside it is rejected here rather than trusted.
  for (size_t i = 0; i < faces.size(); i++) {
    for (int k = 0; k < 3; k++) {
      int v = faces[i][k];
      if (v >= 0 && v < nv) continue;
      *why = "Face " + std::to_string((long long)record_of_slot(i)) + " in [" + name +
             "] has vertex index " + std::to_string(v) + ", but the file has " +
             std::to_string((long long)nv) + " vertices\n";
      return false;
    }
  }
  return true;
}

void PendingFaces::finish(Polyx *mesh, int shift) {
  if (shift != 0) {
    log_progress("Found indices ranging from %d through %d\n", min_index_, max_index_);
    log_progress("Remapping to %d through %d\n", 0, max_index_ - min_index_);
    for (Face &f : mesh->faces) {
      f.v[0] -= shift;
      f.v[1] -= shift;
      f.v[2] -= shift;
    }
  }
  // Quads are cut only now, by the corners the file means after the shift,
  // and only with indices that the check has proved to be vertices.
  for (const Quad &q : quads_) {
    cut_quad(mesh->vertices, q.v[0] - shift, q.v[1] - shift, q.v[2] - shift, q.v[3] - shift,
             &mesh->faces[q.slot]);
  }
  *this = PendingFaces();
}

}  // namespace polyx
