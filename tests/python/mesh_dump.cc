// The C++ side of the Python module's tests: reads a mesh, computes its
// normals, point areas, curvatures and their derivatives with the library,
// as the drawing's start-up does, and writes each array as raw float32
// (a uint64 count of floats, then the floats), in that order.
//   mesh_dump MESH OUT
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "lines/mesh_setup.h"
#include "mesh/Polyx.h"

using namespace polyx;
using namespace orvex;

namespace {

template <class T>
bool put(FILE *f, const std::vector<T> &v) {
  const uint64_t n = v.size() * (sizeof(T) / sizeof(float));
  return fwrite(&n, sizeof n, 1, f) == 1 && fwrite(v.data(), sizeof(float), n, f) == n;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MESH OUT\n", argv[0]);
    return 2;
  }
  set_verbose(0);
  std::unique_ptr<Polyx> mesh(Polyx::read_mesh(argv[1]));
  if (!mesh) return 1;
  prepare_mesh(*mesh);
  FILE *f = fopen(argv[2], "wb");
  if (!f) return 1;
  const Polyx &m = *mesh;
  const bool ok = put(f, m.normals) && put(f, m.point_areas) && put(f, m.k1) && put(f, m.k2) &&
                  put(f, m.dir1) && put(f, m.dir2) && put(f, m.curv_deriv);
  return fclose(f) == 0 && ok ? 0 : 1;
}
