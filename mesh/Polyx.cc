#include "mesh/Polyx.h"

#include <cstdarg>
#include <cstdio>

#include "mesh/io/mesh_reader.h"

static int verbose_flag = 1;

void set_verbose(int verbose) { verbose_flag = verbose; }

int log_progress(const char *format, ...) {
  if (!verbose_flag) return 0;
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stderr, format, ap);
  va_end(ap);
  fflush(stderr);
  return n;
}

Polyx *Polyx::read_mesh(const char *filename) {
  Polyx *mesh = new Polyx;
  if (read_mesh_file(filename, mesh)) return mesh;
  delete mesh;
  return nullptr;
}
