// orvex.DrawOptions: the viewer's options by their names, with their
// defaults, limits and help (the table of lines/option_table.h), and its key
// letters.
#include "python/options_py.h"

#include <pybind11/stl.h>

#include <cstdio>

#include "lines/key_commands.h"
#include "lines/mesh_setup.h"
#include "lines/option_check.h"
#include "python/mesh_py.h"

using namespace polyx;
using namespace orvex;

namespace {

// The options as the module has always listed them (names, to_dict, repr):
// those holding whole numbers, then the floats, then the light's matrix,
// each in the table's order.
const std::vector<const OptionInfo *> &listed_options() {
  static const std::vector<const OptionInfo *> order = [] {
    std::vector<const OptionInfo *> v;
    for (OptionType pass : {OptionType::integer, OptionType::real, OptionType::matrix})
      for (int i = 0; i < num_draw_options; i++) {
        const OptionInfo &f = draw_option_table[i];
        const OptionType kind = f.whole() ? OptionType::integer : f.type;
        if (kind == pass) v.push_back(&f);
      }
    return v;
  }();
  return order;
}

py::object get_option(const DrawOptions &o, const OptionInfo &f) {
  if (f.type == OptionType::matrix) {
    py::list values;
    for (int k = 0; k < f.count; k++) values.append(float(f.get(o, k)));
    return std::move(values);
  }
  if (f.type == OptionType::flag) return py::bool_(f.get(o, 0) != 0);
  if (f.whole()) return py::int_(int(f.get(o, 0)));
  return py::float_(float(f.get(o, 0)));
}

void raise_if(const std::string &error) {
  if (!error.empty()) throw py::value_error(error);
}

// Sets one option from a Python value of its type, refusing a value outside
// its limits; `checked` false restores a pickle as it was saved, since the
// keys may have stepped a count or threshold past the limits.
void set_option_from(DrawOptions &o, const OptionInfo &f, py::handle value, bool checked = true) {
  std::vector<double> values;
  if (f.type == OptionType::matrix) {
    for (float v : value.cast<std::vector<float>>()) values.push_back(v);
    if (int(values.size()) != f.count)
      throw py::value_error(std::string(f.name) +
                            ": expected 16 numbers (a 4 x 4 matrix, column-major)");
  } else if (f.whole()) {
    values.push_back(double(value.cast<long long>()));
  } else {
    values.push_back(value.cast<double>());
  }
  if (checked)
    for (double v : values) raise_if(check_value(f, v));
  for (size_t k = 0; k < values.size(); k++) f.set(o, int(k), values[k]);
}

py::dict to_dict(const DrawOptions &o) {
  py::dict d;
  for (const OptionInfo *f : listed_options()) d[f->name] = get_option(o, *f);
  return d;
}

// Sets the named fields; an unknown name is a TypeError, as for a function.
void set_fields(DrawOptions &o, const py::dict &values, bool checked = true) {
  for (auto item : values) {
    const std::string name = py::str(item.first);
    const OptionInfo *f = find_option(name);
    if (!f) throw py::type_error("DrawOptions has no option " + name);
    set_option_from(o, *f, item.second, checked);
  }
}

bool same(const DrawOptions &a, const DrawOptions &b) {
  for (int i = 0; i < num_draw_options; i++) {
    const OptionInfo &f = draw_option_table[i];
    for (int k = 0; k < f.count; k++)
      if (f.get(a, k) != f.get(b, k)) return false;
  }
  return true;
}

std::string options_repr(const DrawOptions &o) {
  const DrawOptions d;
  std::string s = "orvex.DrawOptions(";
  bool first = true;
  for (const OptionInfo *f : listed_options()) {
    bool differs = false;
    for (int k = 0; k < f->count; k++) differs |= f->get(o, k) != f->get(d, k);
    if (!differs) continue;
    s += std::string(first ? "" : ", ") + f->name + "=" + std::string(py::repr(get_option(o, *f)));
    first = false;
  }
  return s + ")";
}

// A default as Python would write it.
std::string default_text(const OptionInfo &f) {
  if (f.type == OptionType::flag) return f.scalar_default != 0 ? "True" : "False";
  if (f.type == OptionType::matrix) {
    bool identity = true;
    for (int k = 0; k < f.count; k++) identity &= f.matrix_default[k] == (k % 5 == 0 ? 1 : 0);
    if (identity) return "the identity";
    std::string s;
    for (int k = 0; k < f.count; k++)
      s += (k ? ", " : "[") + std::string(py::repr(py::float_(f.matrix_default[k])));
    return s + "]";
  }
  if (f.whole()) return std::to_string(int(f.scalar_default));
  // The float as stored, in as few digits as give it back.
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(float(f.scalar_default)));
  return text;
}

// The property's docstring: the table's help, the limits and the default.
std::string option_doc(const OptionInfo &f) {
  const std::string tail = "default " + default_text(f) + ".";
  switch (f.type) {
    case OptionType::flag: return std::string(f.help) + ": a bool, " + tail;
    case OptionType::matrix:
      return std::string(f.help) + ": each within " + limits_text(f) + ", " + tail;
    default: return std::string(f.help) + ": " + limits_text(f) + ", " + tail;
  }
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
  // Decoded first, so that a malformed string raises before the mesh is locked or an option is
  // touched.
  const std::string keys = decode_keys_or_raise(letters);
  std::string skipped;
  // A failure leaves the options as they were.
  DrawOptions trial = opts;
  if (!mesh) {
    // Without a mesh the letters act on the options alone. A letter that maps to a mesh operation
    // raises, and whatever trial took from earlier letters is dropped.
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
  // The order matters: retiring arrays needs both the lock and the GIL, so it comes before the GIL
  // is released. The lock outlives the inner block and so covers the whole replay.
  auto lock = lock_mesh(*mesh);
  // False retires every viewed array, not just the empty ones, since the letters may run
  // operations that replace arrays already filled.
  retire_viewed_arrays(*mesh, false);
  {
    py::gil_scoped_release nogil;
    ensure_drawable(*mesh);
    for (const SkippedKey &k : replay_keys(keys, mesh->mesh, trial, mesh->scales))
      skipped += char(k.key);
  }
  // The GIL is held again here, as opts may belong to a Python object that other threads read.
  opts = trial;
  return skipped;
}

void bind_options(py::module_ &m) {
  py::class_<DrawOptions> c(m, "DrawOptions", R"doc(
How a mesh is drawn: every option of the viewer, by its name, with its default.

Flags are bools (set from a bool, 0 or 1), the styles ints numbered as the
panel lists them; a value outside an option's limits is a ValueError.
DrawOptions(draw_ridges=True, ...) sets options by name; apply_keys("^R")
replays the viewer's key letters.)doc");
  c.def(py::init([](py::kwargs kwargs) {
          DrawOptions o;
          set_fields(o, kwargs);
          return o;
        }),
        "The viewer's defaults, with the options given by name changed.");
  // Typed setters, so that a value of the wrong type is a TypeError as for
  // a plain attribute, and one out of its limits a ValueError.
  for (const OptionInfo *f : listed_options()) {
    const auto get = [f](const DrawOptions &o) { return get_option(o, *f); };
    const std::string doc = option_doc(*f);
    if (f->type == OptionType::matrix)
      c.def_property(
          f->name, get,
          [f](DrawOptions &o, const std::vector<float> &v) { set_option_from(o, *f, py::cast(v)); },
          doc.c_str());
    else if (f->whole())
      c.def_property(
          f->name, get, [f](DrawOptions &o, long long v) { set_option_from(o, *f, py::int_(v)); },
          doc.c_str());
    else
      c.def_property(
          f->name, get, [f](DrawOptions &o, double v) { set_option_from(o, *f, py::float_(v)); },
          doc.c_str());
  }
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
                     set_fields(o, d, false);
                     return o;
                   }));
  c.def_static(
      "names",
      [] {
        std::vector<std::string> names;
        for (const OptionInfo *f : listed_options()) names.push_back(f->name);
        return names;
      },
      "The names of the options.");
}
