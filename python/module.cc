// The extension module orvex._orvex; python/orvex/__init__.py is the
// package that users import.
#include <pybind11/pybind11.h>

#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "python/draw_py.h"
#include "python/mesh_py.h"
#include "python/messages_py.h"
#include "python/options_py.h"

using namespace polyx;
using namespace orvex;

PYBIND11_MODULE(_orvex, m) {
  m.doc() =
      "Orvex: line drawings of triangle meshes (the Polyx mesh library and the "
      "viewer's drawing, without a window).";
  // Scripts read and draw many meshes; the library's progress lines would
  // bury the messages that matter. Notes become warnings, failures
  // exceptions, whatever the flag.
  set_verbose(0);
  install_message_sink();
  // The thread that imports is the one most calls come from.
  polyx::prepare_thread();
  // The loops' threads too, before a script can limit its memory.
  polyx::start_threads();
  m.def(
      "set_verbose", [](bool on) { set_verbose(on ? 1 : 0); }, py::arg("on"),
      "Whether the library prints its progress (Reading ..., Computing normals ...) on "
      "standard error; off at import.");
  m.def(
      "set_num_threads",
      [](int n) {
        if (n < 1) throw py::value_error("set_num_threads: the count must be at least 1");
        polyx::set_num_threads(n);
      },
      py::arg("n"),
      "The number of threads that reading, the geometry and the line pass use from now on, "
      "in this process. By default the environment variable ORVEX_NUM_THREADS, else every "
      "CPU this process may run on.");
  m.def("get_num_threads", &polyx::num_threads,
        "The number of threads the parallel work uses now (1 in a process forked after it "
        "had used them).");
  bind_mesh(m);
  bind_options(m);
  bind_drawing(m);
}
