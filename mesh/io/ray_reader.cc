/*
 * Pulls words until none is left, appending vertices straight to the mesh and handing triangle
 * corners to the pending faces.
 */
#include "mesh/io/ray_reader.h"

#include <strings.h>

#include "mesh/io/read_records.h"

namespace polyx {

bool read_ray(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  char word[1025];
  int triangles = 0;
  while (in.read_word(word, sizeof word) > 0) {
    // Without the second test, "#vertex_num 8" would take 8 as an x coordinate.
    if (strncasecmp(word, "#vertex", 7) == 0 && strncasecmp(word, "#vertex_num", 11) != 0) {
      point v;
      if (!in.scan_float(v.x) || !in.scan_float(v.y) || !in.scan_float(v.z)) {
        return in.fail("#vertex %zu in [%s] lacks its three coordinates: found %s\n",
                       mesh->vertices.size(), in.name(), word_at(in.cursor(), in.end()).c_str());
      }
      mesh->vertices.push_back(v);
    } else if (strncasecmp(word, "#shape_triangle", 15) == 0) {
      // The material is scanned only so that the next three integers land in v.
      int material, v[3];
      if (!in.scan_int(material) || !in.scan_int(v[0]) || !in.scan_int(v[1]) ||
          !in.scan_int(v[2])) {
        return in.fail(
            "#shape_triangle %d in [%s] lacks its material and three corners: found %s\n",
            triangles, in.name(), word_at(in.cursor(), in.end()).c_str());
      }
      triangles++;
      pending.add(mesh, v, 3);
    }
  }
  // Input with neither keyword also succeeds, adding nothing.
  return true;
}

}  // namespace polyx
