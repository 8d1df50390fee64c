// meshconv: reads a mesh file in any format the library reads and writes it
// in the format that the output name asks for (extension or prefixes).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "mesh/Polyx.h"
#include "mesh/io/mesh_writer.h"
#include "mesh/io/out_of_memory.h"

using namespace polyx;

namespace {

void usage(FILE *to, const char *program) {
  fprintf(to,
          "Usage: %s infile outfile\n"
          "Reads infile (\"-\" for standard input) and writes it as outfile.\n"
          "Input formats, told from the content: PLY (text, binary in both byte orders;\n"
          "  faces, triangle strips, range grids), OBJ, OFF, SM, ray, 3DS, VIVID, STL.\n"
          "%s",
          program, write_formats_help().c_str());
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = argc > 0 ? argv[0] : "meshconv";
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    usage(stdout, program);
    return 0;
  }
  if (argc != 3) {
    usage(stderr, program);
    return 1;
  }
  // A closed pipe on the output must be reported as a failed write, not end
  // the program without a word.
  signal(SIGPIPE, SIG_IGN);
  exit_when_out_of_memory(program);
  // Unwound before the program ends, so that a temporary beside the output
  // is gone.
  return run_until_out_of_memory([&] {
    std::unique_ptr<Polyx> mesh(Polyx::read_mesh(argv[1]));
    if (!mesh) {
      fprintf(stderr, "%s: could not read %s\n", program, argv[1]);
      return 1;
    }
    if (!write_mesh_file(argv[2], mesh.get())) {
      fprintf(stderr, "%s: could not write %s\n", program, argv[2]);
      return 1;
    }
    return 0;
  });
}
