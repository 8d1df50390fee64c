// Turning the polygons of a mesh file into checked triangles.
//
// While a file is read its polygons cannot be cut yet: whether its indices
// start at 1 is known only once every face has been read, and a quad's cut
// needs the positions of the corners the file means. The readers therefore
// hand each polygon to PendingFaces, which appends triangles and fans at
// once and keeps quads aside; once reading is over, the indices are checked
// (with the 1-based shift decided) and the quads are cut. Records are
// numbered from the first face of the mesh, which starts empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/Polyx.h"

namespace polyx {

// Appends the triangles of one polygon to mesh->faces: nothing for fewer than
// three indices, the triangle itself, a quad cut along its shorter diagonal
// (ties from the second to the fourth corner), or a fan around the first
// index. Returns false, adding nothing, when an index is not a vertex.
bool triangulate_polygon(Polyx *mesh, const int *indices, int count);

// The two triangles of the quad (a, b, c, d) cut along its shorter diagonal.
// All four indices must be vertices of `vertices`.
void cut_quad(const std::vector<point> &vertices, int a, int b, int c, int d, Face out[2]);

class PendingFaces {
 public:
  // Takes one polygon (record number = order of the calls). Triangles and
  // fans go to mesh->faces at once; a quad gets two placeholder faces that
  // hold its four corners until finish. Fewer than three indices make no
  // face, so they take no part in the index range.
  void add(Polyx *mesh, const int *indices, int count) {
    if (count >= 3)
      for (int k = 0; k < count; k++) note_index(indices[k]);
    if (count == 3) {
      // The common case needs no bookkeeping: one record, one face.
      mesh->faces.emplace_back(indices[0], indices[1], indices[2]);
      ++records_;
    } else {
      add_general(mesh, indices, count);
    }
    tracked_faces_ = mesh->faces.size();
  }

  // Counts n triangles, with indices from lo to hi, that a reader appended
  // to mesh->faces itself.
  void note_triangles(const Polyx &mesh, int n, int lo, int hi) {
    if (n == 0) return;
    records_ += n;
    note_index(lo);
    note_index(hi);
    tracked_faces_ = mesh.faces.size();
  }

  // After reading: checks every face index against the vertex count. When
  // the indices run from some value s >= 1 to s + vertex count - 1 (a file
  // counting from 1), *shift = s and all are good; otherwise *shift = 0 and
  // an index outside 0 .. vertex count - 1 fails with one line in *why
  // naming `name`, the face and the index.
  bool check(const Polyx &mesh, const char *name, int *shift, std::string *why);
  // Subtracts the shift from every face index (with its two progress lines)
  // and cuts the quads. Only after a successful check.
  void finish(Polyx *mesh, int shift);

 private:
  struct Quad {
    size_t slot;
    int v[4];
  };
  // A record that did not give exactly one face, so that a face slot can be
  // traced back to the record of the file in messages.
  struct Irregular {
    int64_t record;
    size_t first_slot;
    int faces;
  };
  void add_general(Polyx *mesh, const int *indices, int count);
  void note_index(int v) {
    lo_ = v < lo_ ? v : lo_;
    hi_ = v > hi_ ? v : hi_;
  }
  int64_t record_of_slot(size_t slot) const;

  int64_t records_ = 0;
  std::vector<Quad> quads_;
  std::vector<Irregular> irregular_;
  // The index range of the faces added here, kept as they come so that the
  // check needs no second pass over a large face array.
  int lo_ = INT32_MAX, hi_ = INT32_MIN;
  size_t tracked_faces_ = 0;
  int min_index_ = 0, max_index_ = 0;
};

}  // namespace polyx
