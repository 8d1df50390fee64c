// Views and drawing from Python: orvex.View, default_view, initial_view,
// orbit, render, render_to_file and extract_lines.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

void bind_drawing(py::module_ &m);
