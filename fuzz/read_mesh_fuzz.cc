// libFuzzer target: arbitrary bytes through read_mesh_file, the reader's
// only entry point, which takes a file name; the bytes go through a
// temporary file. Built once per format family with FUZZ_PREFIX: when set,
// an input that does not start with it gets it prepended, so the mutations
// stay inside that family's reader instead of drifting into another format.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh/Polyx.h"
#include "mesh/io/mesh_reader.h"

using namespace polyx;
using namespace orvex;

#ifndef FUZZ_PREFIX
#define FUZZ_PREFIX ""
#endif

namespace {

std::string temp_path;

void remove_temp() {
  if (!temp_path.empty()) unlink(temp_path.c_str());
}

bool write_all(FILE *f, const void *data, size_t size) {
  return size == 0 || fwrite(data, 1, size, f) == size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // /dev/shm keeps the per-input file write off the disk when it exists.
  const char *dir = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
  if (access("/dev/shm", W_OK) == 0) dir = "/dev/shm";
  temp_path = std::string(dir) + "/orvex_fuzz_" + std::to_string(getpid()) + ".bin";
  atexit(remove_temp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char prefix[] = FUZZ_PREFIX;
  const size_t prefix_size = sizeof(prefix) - 1;
  FILE *f = fopen(temp_path.c_str(), "wb");
  if (!f) abort();  // a harness that cannot write its input tests nothing
  bool ok = true;
  if (prefix_size && (size < prefix_size || memcmp(data, prefix, prefix_size) != 0))
    ok = write_all(f, prefix, prefix_size);
  ok = ok && write_all(f, data, size);
  if (fclose(f) != 0 || !ok) abort();

  Polyx mesh;
  read_mesh_file(temp_path.c_str(), &mesh);
  return 0;
}
