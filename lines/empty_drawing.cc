#include "lines/empty_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lines/mesh_setup.h"
#include "mesh/Polyx.h"

namespace orvex {

using namespace polyx;

namespace {

// How many edges belong to two faces or more, in either orientation: the
// lines of a face are interpolated from its vertices, so faces that share
// none give the line kinds nothing to follow from one face to the next. A
// face that repeats a vertex has no area and is left out.
size_t shared_edges(const Polyx &mesh) {
  const size_t nv = mesh.vertices.size();
  auto usable = [nv](const Face &f) {
    for (int k = 0; k < 3; k++)
      if (f[k] < 0 || size_t(f[k]) >= nv) return false;
    return f[0] != f[1] && f[1] != f[2] && f[2] != f[0];
  };
  // An unwelded mesh uses each vertex once, which one pass tells; the
  // edges are sorted only when some vertex is used twice.
  std::vector<unsigned char> used(nv, 0);
  bool reused = false;
  for (const Face &f : mesh.faces) {
    if (!usable(f)) continue;
    for (int k = 0; k < 3; k++) {
      reused = reused || used[f[k]];
      used[f[k]] = 1;
    }
  }
  if (!reused) return 0;
  std::vector<uint64_t> edges;
  edges.reserve(3 * mesh.faces.size());
  for (const Face &f : mesh.faces) {
    if (!usable(f)) continue;
    for (int k = 0; k < 3; k++) {
      const uint32_t a = uint32_t(f[k]), b = uint32_t(f[(k + 1) % 3]);
      edges.push_back(uint64_t(std::min(a, b)) << 32 | std::max(a, b));
    }
  }
  std::sort(edges.begin(), edges.end());
  size_t shared = 0;
  for (size_t i = 1; i < edges.size(); i++)
    if (edges[i] == edges[i - 1] && (i == 1 || edges[i - 1] != edges[i - 2])) shared++;
  return shared;
}

bool has_points(const LineBuffer &buffer);

}  // namespace

bool mesh_is_flat(const Polyx &mesh) {
  const std::vector<point> &v = mesh.vertices;
  const size_t nv = v.size();
  auto inside = [nv](const Face &f) {
    for (int k = 0; k < 3; k++)
      if (f[k] < 0 || size_t(f[k]) >= nv) return false;
    return true;
  };
  // The plane of the largest face: its normal is the best determined.
  vec normal;
  point origin;
  float best = 0;
  for (const Face &f : mesh.faces) {
    if (!inside(f)) continue;
    const vec n = cross(v[f[1]] - v[f[0]], v[f[2]] - v[f[0]]);
    const float area = len(n);
    if (area > best) {
      best = area;
      normal = n / area;
      origin = v[f[0]];
    }
  }
  if (!(best > 0)) return false;
  double off = 0, size = 0;
  for (const Face &f : mesh.faces) {
    if (!inside(f)) continue;
    for (int k = 0; k < 3; k++) {
      off = std::max(off, std::abs((double)dot(v[f[k]] - origin, normal)));
      size = std::max(size, (double)dist(v[f[k]], origin));
    }
  }
  return off <= 1e-6 * size;
}

namespace {

bool has_points(const LineBuffer &buffer) {
  return std::any_of(buffer.batches.begin(), buffer.batches.end(),
                     [](const LineBatch &b) { return b.count > 0; });
}

// A welded surface shares about three edges for every two faces; fewer
// than one in a hundred faces is a mesh whose faces were written with
// vertices of their own, a few of them met by chance.
bool hardly_shared(size_t shared, size_t faces) { return shared * 100 < faces; }

}  // namespace

NoLineReason no_line_reason(const Polyx &mesh) {
  if (mesh.faces.empty()) return NoLineReason::no_faces;
  if (hardly_shared(shared_edges(mesh), mesh.faces.size())) return NoLineReason::no_shared_edge;
  if (mesh_is_flat(mesh)) return NoLineReason::flat;
  return NoLineReason::none_in_view;
}

bool pass_draws_lines(const LinePassState &pass) {
  return pass.textured || has_points(pass.before_mesh) || has_points(pass.after_mesh) ||
         has_points(pass.after_textured);
}

bool mesh_shows(const Polyx &mesh, const DrawOptions &opts) {
  if (mesh.vertices.empty()) return false;
  if (opts.draw_normals || opts.draw_principal1 || opts.draw_principal2 || opts.draw_asymptotic ||
      opts.draw_proj_view || opts.draw_view_perp)
    return true;
  // Points are drawn in greys from their normals, whatever the style.
  if (mesh.faces.empty()) return true;
  if (opts.draw_edges || opts.lighting_style != LightingStyle::none) return true;
  switch (opts.mesh_style) {
    case MeshStyle::white: return false;
    // Without colours of its own the mesh is drawn white.
    case MeshStyle::mesh_colors: return mesh_has_colors(mesh);
    default: return true;
  }
}

std::string empty_drawing_note(const Polyx &mesh, const DrawOptions &opts,
                               const LinePassState &pass) {
  if (pass_draws_lines(pass) || mesh_shows(mesh, opts)) return "";
  const std::string found = "no line found: ", blank = "; the drawing is blank";
  const std::string white = blank + ", a white mesh on white";
  if (mesh.faces.empty()) return found + "the mesh has no faces" + blank;
  const size_t shared = shared_edges(mesh), faces = mesh.faces.size();
  if (shared == 0)
    return found + "no two faces share an edge (every face has vertices of its own)" + white;
  if (hardly_shared(shared, faces))
    return found + "hardly any faces share an edge (" + std::to_string(shared) +
           (shared == 1 ? " edge" : " edges") + " among " + std::to_string(faces) +
           " faces, which have vertices of their own)" + white;
  if (mesh_is_flat(mesh))
    return found +
           "the mesh is flat, and no contour lies on a flat surface (key b draws its "
           "boundaries)" +
           white;
  return found + "none of the chosen line kinds has a line in this view" + white;
}

}  // namespace orvex
