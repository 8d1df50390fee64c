// The C++ side of the Python module's tests: reads a mesh, computes its
// normals, point areas, curvatures and their derivatives with the library,
// as the drawing's start-up does, and writes each array as raw float32
// (a uint64 count of floats, then the floats), in that order. With
// --options it prints each draw option of a default DrawOptions instead, one
// line each: name, lo, hi, "whole" or "real", then its numbers.
//   mesh_dump MESH OUT
//   mesh_dump --options
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lines/mesh_setup.h"
#include "lines/option_check.h"
#include "mesh/Polyx.h"

using namespace polyx;
using namespace orvex;

namespace {

template <class T>
bool put(FILE *f, const std::vector<T> &v) {
  const uint64_t n = v.size() * (sizeof(T) / sizeof(float));
  return fwrite(&n, sizeof n, 1, f) == 1 && fwrite(v.data(), sizeof(float), n, f) == n;
}

void print_options() {
  const DrawOptions d;
  for (int i = 0; i < num_draw_options; i++) {
    const OptionInfo &o = draw_option_table[i];
    printf("%s %.9g %.9g %s", o.name, o.lo, o.hi, o.whole() ? "whole" : "real");
    for (int k = 0; k < o.count; k++) printf(" %.9g", o.get(d, k));
    printf("\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::string(argv[1]) == "--options") {
    print_options();
    return 0;
  }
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
