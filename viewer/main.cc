#include "lines/polyx_names.h"
#include "mesh/io/out_of_memory.h"
#include "render/gl_limits.h"
#include "viewer/startup.h"

using namespace polyx;
using namespace orvex;

int main(int argc, char **argv) {
  // GLUT's main loop is C code, which no exception may cross: every thread
  // that runs out of memory ends the program at once with the message.
  exit_when_out_of_memory(argv[0], false);
  end_driver_failures_under_memory_limit(argv[0]);
  orvex_main(argc, argv);
}
