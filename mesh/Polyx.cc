#include "mesh/Polyx.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "mesh/io/mesh_reader.h"
#include "mesh/progress.h"

namespace polyx {

static int verbose_flag = 1;

uint64_t new_revision() {
  // From 1, so that 0 can stand for "made from no mesh yet".
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void set_verbose(int verbose) {
  verbose_flag = verbose;
  progress_set_enabled(verbose != 0);
}

int log_progress(const char *format, ...) {
  if (!verbose_flag) return 0;
  va_list ap;
  va_start(ap, format);
  // Written and flushed on standard error; on a terminal, past a long
  // step's progress bar (mesh/progress.h).
  int n = progress_vprintf(format, ap);
  va_end(ap);
  return n;
}

void Polyx::clear_derived(Stale what) {
  bump_revision();
  switch (what) {
    case Stale::connectivity:
      flags.clear();
      strips.clear();
      grid.clear();
      // No grid is left, and -1 is what says so.
      grid_width = grid_height = -1;
      vertex_neighbors.clear();
      vertex_faces.clear();
      face_across_edge.clear();
      // Only marked: the viewer's camera goes on reading the centre and
      // radius after a subdivision.
      bounding_box.valid = false;
      bounding_sphere.valid = false;
      [[fallthrough]];
    case Stale::geometry:
      // The bounding records stay valid here: the viewer's mesh smoothing
      // keeps the sphere as it was, because the camera reads it.
      normals.clear();
      corner_areas.clear();
      point_areas.clear();
      [[fallthrough]];
    case Stale::curvatures:
      k1.clear();
      k2.clear();
      dir1.clear();
      dir2.clear();
      [[fallthrough]];
    case Stale::curv_derivs: curv_deriv.clear(); break;
  }
}

Polyx *Polyx::read_mesh(const char *filename) {
  Polyx *mesh = new Polyx;
  if (read_mesh_file(filename, mesh)) return mesh;
  delete mesh;
  return nullptr;
}

}  // namespace polyx
