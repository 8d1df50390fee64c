// orvex.DrawOptions and the key letters.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "lines/draw_options.h"

using namespace orvex;

namespace py = pybind11;

struct MeshHolder;

// The letters with ^X spelling Ctrl-X, as orvex-render's --keys; ValueError
// for a ^ before anything else.
std::string decode_keys_or_raise(const std::string &letters);

// Replays the letters on opts (and with a mesh, runs their operations on
// it); returns the keys that need a window.
std::string apply_keys(DrawOptions &opts, const std::string &letters, MeshHolder *mesh);

void bind_options(py::module_ &m);
