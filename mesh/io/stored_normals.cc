#include "mesh/io/stored_normals.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/progress.h"

namespace polyx {

namespace {

// The normals ensure_normals gives the mesh's vertices from its faces; empty
// when the mesh has no faces (a point cloud's normals would come from its
// neighbours instead, which a stored normal does not stand for).
std::vector<vec> normals_from_faces(const Polyx &mesh) {
  Polyx copy;
  copy.vertices = mesh.vertices;
  copy.faces = mesh.faces;
  copy.strips = mesh.strips;
  copy.grid = mesh.grid;
  copy.grid_width = mesh.grid_width;
  copy.grid_height = mesh.grid_height;
  copy.ensure_faces();
  if (copy.faces.empty()) return {};
  copy.ensure_normals();
  return std::move(copy.normals);
}

}  // namespace

size_t mend_stored_normals(Polyx *mesh, const char *name) {
  std::vector<vec> &normals = mesh->normals;
  if (normals.empty() || normals.size() != mesh->vertices.size()) return 0;
  std::vector<size_t> unusable;
  size_t scaled = 0;
  for (size_t i = 0; i < normals.size(); i++) {
    vec &n = normals[i];
    // In double, so that no finite float normal overflows or underflows.
    const double l2 = double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z;
    if (!(l2 > 0) || !std::isfinite(l2)) {
      unusable.push_back(i);
      continue;
    }
    const double l = std::sqrt(l2);
    if (std::fabs(l - 1) <= stored_normal_tolerance) continue;
    n = vec(float(n.x / l), float(n.y / l), float(n.z / l));
    scaled++;
  }
  if (!unusable.empty()) {
    const std::vector<vec> computed = normals_from_faces(*mesh);
    for (size_t i : unusable) normals[i] = computed.empty() ? vec(1, 0, 0) : computed[i];
  }
  const size_t changed = scaled + unusable.size();
  if (!changed) return 0;
  if (unusable.empty()) {
    log_message(MessageKind::note, "Normalised %zu stored normals in [%s]\n", changed, name);
  } else {
    log_message(MessageKind::note,
                "Normalised %zu stored normals in [%s]; %zu of them zero or not finite, replaced "
                "by %s\n",
                changed, name, unusable.size(),
                mesh->faces.empty() && mesh->strips.empty() && mesh->grid.empty()
                    ? "(1, 0, 0)"
                    : "normals from the faces");
  }
  return changed;
}

}  // namespace polyx
