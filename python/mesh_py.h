// orvex.Mesh: a Polyx with the scales of its drawing, whose arrays Python
// sees as NumPy views without copies. A view must never outlive the buffer
// it shows, while the library replaces and frees arrays freely (smoothing
// swaps in a new array, subdivision rebuilds them all). So before a call
// that may do so, every array that a live view shows is handed to the
// views ("retired") and the mesh goes on with a copy: an old view keeps
// the values it showed, and nothing dangles.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lines/mesh_setup.h"
#include "mesh/Polyx.h"

using namespace polyx;
using namespace orvex;

namespace py = pybind11;

// The arrays of a Polyx that Python sees.
enum class MeshArray {
  vertices,
  faces,
  normals,
  colors,
  confidences,
  k1,
  k2,
  dir1,
  dir2,
  curv_deriv,
  point_areas,
  corner_areas,
  count
};

struct MeshHolder {
  Polyx mesh;
  MeshScales scales;
  bool prepared = false;  // scales hold the values of this mesh
  std::string path;       // the file it was read from, if any
  // Held, without the GIL, by every call that reads or changes the mesh. A
  // frame only reads it, but another thread's operation, assignment or
  // preparation must not change it under a drawing.
  std::mutex mutex;

  // Weak references to the views handed out, per array, and the buffers
  // that views still show after the mesh moved on to copies.
  std::vector<py::weakref> views[int(MeshArray::count)];
  struct Retired {
    std::shared_ptr<void> buffer;
    std::vector<py::weakref> views;
  };
  std::vector<Retired> retired;
  // A mesh far from unit size draws from a copy of it divided by a power of
  // two (exact in float), prepared as orvex-render prepares it, so that it
  // draws the same picture; the script's arrays stay in its units. Made
  // again when the mesh takes a new revision.
  std::unique_ptr<Polyx> unit_copy;
  MeshScales unit_scales;
  uint64_t unit_revision = 0;
};

// Locks the mesh; the GIL is released while waiting, so that a thread that
// holds the lock can always take the GIL.
std::unique_lock<std::mutex> lock_mesh(MeshHolder &h);

// With the lock and the GIL: hands every array that a live view shows to
// its views, or with `only_absent` those that are empty now (a computation
// fills them next), and drops retired buffers that no view shows any more.
void retire_viewed_arrays(MeshHolder &h, bool only_absent);

// With the lock, without the GIL: prepares the mesh for drawing: the first
// time everything and the scales, as the viewer's start-up; later only what
// an operation left missing, keeping the scales, as the viewer does. What
// only some options draw is made by prepare_for_drawing with them.
void ensure_drawable(MeshHolder &h);

// A path argument (str, bytes or os.PathLike) as the bytes the file system
// names it by, as os.fsencode gives them: bytes that are not UTF-8 name their
// file too. TypeError for anything else, ValueError for a NUL byte, which a
// C path would end at.
std::string path_string(py::handle path);

// A path (or a message naming one) as Python text, as os.fsdecode gives it,
// so that bytes that are not UTF-8 survive the round trip.
py::str path_text(const std::string &path);

// TypeError when `object` is a Mesh whose __init__ never ran (made by
// Mesh.__new__): pybind11 would hand out uninitialised memory for it.
void refuse_uninitialised_mesh(py::handle object);

// The sphere the camera frames: an operation keeps its centre and radius,
// which the camera goes on reading, as in the viewer; a mesh that never had
// one gets one.
void ensure_framed_sphere(Polyx &mesh);

// The mesh's arrays, operations, reading and writing.
void bind_mesh(py::module_ &m);

// Every argument that is a Mesh, and every cast to one, goes through this
// caster, so that no entry of the module meets an uninitialised Mesh.
namespace pybind11::detail {
template <>
class type_caster<MeshHolder> : public type_caster_base<MeshHolder> {
 public:
  bool load(handle src, bool convert) {
    refuse_uninitialised_mesh(src);
    return type_caster_base<MeshHolder>::load(src, convert);
  }
};
}  // namespace pybind11::detail
