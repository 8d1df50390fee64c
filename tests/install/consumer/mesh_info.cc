// Reads a mesh and prints its size and curvature range.
#include <cstdio>

#include "mesh/Polyx.h"
#include "own_types.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  polyx::set_verbose(0);
  polyx::Polyx *m = polyx::Polyx::read_mesh(argv[1]);
  if (!m) return 1;
  m->ensure_curvatures();
  float lo = 0, hi = 0;
  for (float k : m->k1) {
    lo = k < lo ? k : lo;
    hi = k > hi ? k : hi;
  }
  printf("vertices %zu faces %zu k1 %.3f %.3f\n", m->vertices.size(), m->faces.size(), lo, hi);
  return 0;
}
