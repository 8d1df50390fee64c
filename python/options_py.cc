// orvex.DrawOptions: the viewer's options by their names and with their
// defaults (lines/draw_options.h), and its key letters.
#include "python/options_py.h"

#include <pybind11/stl.h>

#include <cstring>

#include "lines/key_commands.h"
#include "lines/mesh_setup.h"
#include "python/mesh_py.h"

using namespace polyx;
using namespace orvex;

namespace {

// Every field but light_direction, by name; the table serves attribute
// access, pickling, comparison and repr alike.
#define ORVEX_INT_OPTIONS(X)                                                                     \
  X(draw_exterior_silhouette) X(draw_occluding_contours) X(draw_suggestive_contours)             \
  X(draw_suggestive_highlights) X(draw_principal_highlights_r) X(draw_principal_highlights_v)    \
  X(draw_ridges) X(draw_valleys) X(draw_apparent_ridges) X(draw_k_zero) X(draw_h_zero)           \
  X(draw_dwkr) X(draw_boundaries) X(draw_isophotes) X(num_isophotes) X(draw_topo_lines)          \
  X(num_topo_lines) X(draw_hidden_lines) X(trim_inside_contours) X(trim_sc) X(trim_sh)           \
  X(trim_ph) X(trim_rv) X(trim_ar) X(texture_mapping) X(fade_lines) X(draw_in_color)             \
  X(hermite_interp) X(mesh_style) X(draw_edges) X(lighting_style) X(light_on_camera)             \
  X(draw_normals) X(draw_principal1) X(draw_principal2) X(draw_asymptotic) X(draw_proj_view)     \
  X(draw_view_perp) X(dual_viewport)
#define ORVEX_FLOAT_OPTIONS(X)                                                                   \
  X(topo_offset) X(sc_thresh) X(sh_thresh) X(ph_thresh) X(rv_thresh) X(ar_thresh)                \
  X(field_of_view)

struct IntField {
  const char *name;
  int DrawOptions::*field;
};
struct FloatField {
  const char *name;
  float DrawOptions::*field;
};
#define ORVEX_INT_ENTRY(f) IntField{#f, &DrawOptions::f},
#define ORVEX_FLOAT_ENTRY(f) FloatField{#f, &DrawOptions::f},
const IntField kInts[] = {ORVEX_INT_OPTIONS(ORVEX_INT_ENTRY)};
const FloatField kFloats[] = {ORVEX_FLOAT_OPTIONS(ORVEX_FLOAT_ENTRY)};

py::dict to_dict(const DrawOptions &o) {
  py::dict d;
  for (const IntField &f : kInts) d[f.name] = o.*f.field;
  for (const FloatField &f : kFloats) d[f.name] = o.*f.field;
  py::list light;
  for (float v : o.light_direction) light.append(v);
  d["light_direction"] = light;
  return d;
}

void set_light_direction(DrawOptions &o, const std::vector<float> &values) {
  if (values.size() != 16)
    throw py::value_error("light_direction: expected 16 numbers (a 4 x 4 matrix, column-major)");
  std::copy(values.begin(), values.end(), o.light_direction);
}

// Sets the named fields; an unknown name is a TypeError, as for a function.
void set_fields(DrawOptions &o, const py::dict &values) {
  for (auto item : values) {
    const std::string name = py::str(item.first);
    bool found = false;
    for (const IntField &f : kInts)
      if (name == f.name) {
        o.*f.field = item.second.cast<int>();
        found = true;
      }
    for (const FloatField &f : kFloats)
      if (name == f.name) {
        o.*f.field = item.second.cast<float>();
        found = true;
      }
    if (name == "light_direction") {
      set_light_direction(o, item.second.cast<std::vector<float>>());
      found = true;
    }
    if (!found) throw py::type_error("DrawOptions has no option " + name);
  }
}

bool same(const DrawOptions &a, const DrawOptions &b) {
  for (const IntField &f : kInts)
    if (a.*f.field != b.*f.field) return false;
  for (const FloatField &f : kFloats)
    if (a.*f.field != b.*f.field) return false;
  return std::memcmp(a.light_direction, b.light_direction, sizeof a.light_direction) == 0;
}

std::string options_repr(const DrawOptions &o) {
  const DrawOptions d;
  std::string s = "orvex.DrawOptions(";
  bool first = true;
  auto add = [&](const char *name, const std::string &value) {
    s += std::string(first ? "" : ", ") + name + "=" + value;
    first = false;
  };
  for (const IntField &f : kInts)
    if (o.*f.field != d.*f.field) add(f.name, std::to_string(o.*f.field));
  for (const FloatField &f : kFloats)
    if (o.*f.field != d.*f.field) add(f.name, py::repr(py::float_(o.*f.field)));
  if (std::memcmp(o.light_direction, d.light_direction, sizeof o.light_direction) != 0)
    add("light_direction", py::repr(to_dict(o)["light_direction"]));
  return s + ")";
}

}  // namespace

std::string decode_keys_or_raise(const std::string &letters) {
  std::string keys;
  if (!decode_key_letters(letters.c_str(), keys))
    throw py::value_error("keys " + letters +
                          ": ^ must be followed by a letter (^R is Ctrl-R) or ^");
  return keys;
}

std::string apply_keys(DrawOptions &opts, const std::string &letters, MeshHolder *mesh) {
  const std::string keys = decode_keys_or_raise(letters);
  std::string skipped;
  // A failure leaves the options as they were.
  DrawOptions trial = opts;
  if (!mesh) {
    for (unsigned char c : keys) {
      const KeyAction action = apply_key(trial, c, false);
      MeshOp op;
      if (mesh_op_for_key(action, op))
        throw py::value_error(std::string("key '") + char(c) +
                              "' changes the mesh: pass the mesh to apply_keys");
      if (action == KeyAction::quit || action == KeyAction::save_view ||
          action == KeyAction::capture)
        skipped += char(c);
    }
    opts = trial;
    return skipped;
  }
  auto lock = lock_mesh(*mesh);
  retire_viewed_arrays(*mesh, false);
  {
    py::gil_scoped_release nogil;
    ensure_drawable(*mesh);
    for (const SkippedKey &k : replay_keys(keys, mesh->mesh, trial, mesh->scales))
      skipped += char(k.key);
  }
  opts = trial;
  return skipped;
}

void bind_options(py::module_ &m) {
  py::class_<DrawOptions> c(m, "DrawOptions", R"doc(
How a mesh is drawn: every option of the viewer, by its name, with its default.

Flags are ints holding 0 or 1. DrawOptions(draw_ridges=1, ...) sets options by
name; apply_keys("dDh") replays the viewer's key letters.)doc");
  c.def(py::init([](py::kwargs kwargs) {
          DrawOptions o;
          set_fields(o, kwargs);
          return o;
        }),
        "The viewer's defaults, with the options given by name changed.");
  for (const IntField &f : kInts) c.def_readwrite(f.name, f.field);
  for (const FloatField &f : kFloats) c.def_readwrite(f.name, f.field);
  c.def_property(
      "light_direction",
      [](const DrawOptions &o) { return std::vector<float>(o.light_direction, o.light_direction + 16); },
      &set_light_direction, "The light's 4 x 4 rotation, 16 numbers, column-major.");
  c.def("apply_keys", &apply_keys, py::arg("keys"), py::arg("mesh") = nullptr,
        R"doc(Replays the viewer's key letters, in order, as at its start-up.

A control key is written ^X (^R ridges, ^V valleys, ^D the DwKr lines) and a
caret ^^. Keys that run a mesh operation (S s C X V) need the mesh, which
they change, as orvex-render does; "u" stops at Mesh colors only for a mesh
with colours. Returns the keys that need a window (q Q Esc, I, x) and so did
nothing.)doc");
  c.def("to_dict", &to_dict, "Every option by name.");
  c.def("copy", [](const DrawOptions &o) { return o; });
  c.def("__copy__", [](const DrawOptions &o) { return o; });
  c.def("__deepcopy__", [](const DrawOptions &o, py::dict) { return o; });
  c.def("__eq__", &same, py::is_operator());
  c.def("__repr__", &options_repr);
  c.def(py::pickle([](const DrawOptions &o) { return to_dict(o); },
                   [](py::dict d) {
                     DrawOptions o;
                     set_fields(o, d);
                     return o;
                   }));
  c.def_static("names", [] {
    std::vector<std::string> names;
    for (const IntField &f : kInts) names.push_back(f.name);
    for (const FloatField &f : kFloats) names.push_back(f.name);
    names.push_back("light_direction");
    return names;
  }, "The names of the options.");
}
