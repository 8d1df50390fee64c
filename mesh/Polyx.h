// Polyx: the mesh class of the library and its chief header.
//
// A plain structure of public arrays holding a triangle mesh (or a point
// cloud, triangle strips or a range grid) and every attribute derived from
// it. Derived attributes are filled on demand by ensure operations that do
// nothing when the attribute is present: a per-vertex array is present when
// its size equals the vertex count, a connectivity table when it is not
// empty, a bounding record when its `valid` flag is set. A caller that makes
// attributes stale empties them with clear_derived; the next ensure call
// recomputes them.
//
// Renderers keep what they made of a mesh (buffer objects, colours, a
// picture) for as long as its `revision` stays the same. Every library call
// that changes positions, faces or a derived array in place takes a new
// one; a caller that edits arrays by hand says what it made stale with
// clear_derived, which takes a new one too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/geometry/subdivision.h"
#include "mesh/vec.h"

namespace polyx {

// Three vertex indices, counter-clockwise seen from outside.
struct Face {
  int v[3] = {0, 0, 0};
  constexpr Face() = default;
  constexpr Face(int a, int b, int c) : v{a, b, c} {}
  int &operator[](int i) { return v[i]; }
  int operator[](int i) const { return v[i]; }
};
inline bool operator==(const Face &a, const Face &b) {
  return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
}

// A number no earlier call gave, in any thread (mesh/Polyx.cc).
uint64_t new_revision();

class Polyx {
 public:
  struct BBox {
    point min, max;
    bool valid = false;
  };
  struct BSphere {
    point center;
    float radius = 0;
    bool valid = false;
  };

  // Members in their fixed order; an empty array means "absent".
  std::vector<point> vertices;
  std::vector<Face> faces;
  std::vector<int> strips;  // length-prefixed between operations
  std::vector<int> grid;    // row-major, -1 where there is no sample
  int grid_width = -1, grid_height = -1;
  std::vector<Color> colors;
  std::vector<float> confidences;
  std::vector<uint32_t> flags;
  uint32_t flag_counter = 0;
  std::vector<vec> normals;
  std::vector<vec> dir1, dir2;
  std::vector<float> k1, k2;
  std::vector<std::array<float, 4>> curv_deriv;
  std::vector<vec> corner_areas;  // per face, one float per corner
  std::vector<float> point_areas;
  BBox bounding_box;
  BSphere bounding_sphere;
  // No other mesh of the process, nor this one before its last change, has
  // had this number (a copy takes it along): equal revisions mean the same
  // contents.
  uint64_t revision = new_revision();
  std::vector<std::vector<int>> vertex_neighbors;
  std::vector<std::vector<int>> vertex_faces;
  std::vector<std::array<int, 3>> face_across_edge;

  // What a change to the mesh made stale; each level also empties every
  // level above it in this list.
  enum class Stale {
    curv_derivs,   // curvatures changed: the curvature derivatives
    curvatures,    // normals changed: k1, k2, dir1, dir2 and the derivatives
    geometry,      // positions moved in place: normals, corner and point areas too
    connectivity,  // vertices or faces added, removed or renumbered: also flags,
                   // strips, grid, vertex_neighbors, vertex_faces, face_across_edge;
                   // bounding box and sphere marked not valid
  };
  // Takes a new revision: the contents changed.
  void bump_revision() { revision = new_revision(); }

  // Empties what `what` made stale, for the next ensure call to recompute,
  // and takes a new revision. Vertices, faces, colours and confidences are
  // never touched. The bounding records keep their values when marked not
  // valid, and an emptied grid takes grid_width = grid_height = -1
  // (mesh/Polyx.cc).
  void clear_derived(Stale what);

  // Reads a mesh file (format from its content; "-" is standard input).
  // Returns a new mesh, or null after the failure's message went to the
  // message sink (standard error by default). read_mesh_file in
  // mesh/io/mesh_reader.h returns the failure instead.
  static Polyx *read_mesh(const char *filename);

  // Writes the mesh; the format comes from the extension or a name prefix
  // ("-" is standard output). A failure's message goes to the message sink;
  // false then. The mesh is unchanged afterwards (mesh/io/mesh_writer.cc).
  bool write_mesh(const char *filename);

  // Faces from strips or a grid; strips from faces (mesh/structure/strips.cc).
  void ensure_faces();
  void unpack_strips();
  void triangulate_grid();
  void ensure_strips();
  // The two forms of `strips`: each strip's length before its indices, or
  // each strip's indices followed by -1.
  enum class StripForm { length_prefixed, terminated };
  void convert_strips(StripForm to);

  // Connectivity tables (mesh/structure/connectivity.cc).
  void ensure_neighbors();
  void ensure_vertex_faces();
  void ensure_across_edge();

  // Bounding volumes and the median sampled edge length (mesh/structure/bounds.cc).
  void ensure_bounding_box();
  void ensure_bounding_sphere();
  // The median edge length of max(1, min(F / 2, 333)) of the F faces, picked
  // by a generator that starts from `seed` in every call, so the answer
  // depends on the mesh and the seed alone. 0 without faces (strips or a
  // grid give faces through ensure_faces).
  float feature_size(uint32_t seed = 0) const;
  // The generator's state after `calls` feature_size calls in a row on this
  // mesh, the first from seed 0 and each from where the one before
  // stopped: the seed of the next call of such a row.
  uint32_t feature_size_seed(int calls) const;

  // Unit normals (from faces, or from nearest neighbours for a point cloud)
  // and corner and point areas (mesh/geometry/normals.cc).
  void ensure_normals();
  void ensure_point_areas();

  // Principal curvatures and directions, and the curvature derivative
  // tensor (mesh/geometry/curvature.cc, mesh/geometry/curv_derivs.cc).
  void ensure_curvatures();
  void ensure_curv_derivs();

  // Gaussian smoothing over the surface, sigma in mesh units
  // (mesh/geometry/smoothing.cc). Nothing else is recomputed or emptied;
  // each takes a new revision.
  void smooth_normals(float sigma);
  void smooth_curvatures(float sigma);
  void smooth_curv_derivs(float sigma);
  void smooth_mesh(float sigma);
  void smooth_mesh_bilateral(float sigma_space, float sigma_range);
  // A smoothing walk counts a vertex of more neighbours than this but goes
  // no further through it, unless the walk starts there: past such a hub
  // (the two ends of an edge in a fan of thousands of faces) each walk
  // would grow with the fan.
  static constexpr size_t kMaxSpreadNeighbors = 4096;
  // The weighted average of a per-vertex field over the neighbourhood walk
  // from v; inv_sigma2 = 1 / sigma^2. Writes `flags` and `flag_counter`.
  vec gaussian_vertex_average(const std::vector<vec> &field, int v, float inv_sigma2);

  // One step of subdivision by `scheme` (mesh/geometry/subdivision.h).
  void subdivide_mesh(SubdivisionScheme scheme);

  // Removal and renumbering (mesh/structure/removal.cc). Flags: a set bit
  // means "remove"; the table maps old vertex i to its new index or -1.
  void remove_faces(const std::vector<bool> &to_remove);
  void remove_slivers();
  void remove_vertices(const std::vector<bool> &to_remove);
  void remove_unused_vertices();
  void remap_verts(const std::vector<int> &remap_table);
  void reorder_verts();
};

// Calls fn(a, b, c) for each triangle of a length-prefixed strip list, in
// order. Triangle k of a strip s is (s[k], s[k+1], s[k+2]) for even k and
// (s[k+1], s[k], s[k+2]) for odd k, so every triangle keeps the orientation
// of the first and is wound as GL_TRIANGLE_STRIP winds it. A count running
// past the end of the list is cut there; a strip of fewer than three
// vertices holds no triangle. Returns the number of triangles.
template <class Fn>
size_t for_each_strip_triangle(const std::vector<int> &strips, Fn &&fn) {
  const size_t n = strips.size();
  size_t ntris = 0;
  size_t i = 0;
  while (i < n) {
    const int count = strips[i];
    const size_t left = n - i - 1;
    const size_t len = count < 0 ? 0 : ((size_t)count < left ? (size_t)count : left);
    const int *s = strips.data() + i + 1;
    for (size_t k = 0; k + 2 < len; k++) {
      if (k % 2 == 0)
        fn(s[k], s[k + 1], s[k + 2]);
      else
        fn(s[k + 1], s[k], s[k + 2]);
    }
    if (len > 2) ntris += len - 2;
    i += len + 1;
  }
  return ntris;
}

// printf-style progress to the message sink (mesh/progress.h; by default
// standard error, flushed at once); says nothing and returns 0 while the
// verbose flag is 0. Returns the characters of the text.
int log_progress(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The verbose flag starts at 1.
void set_verbose(int verbose);

}  // namespace polyx
