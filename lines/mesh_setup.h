// A mesh made drawable: the one start-up sequence every front end runs
// (the viewer, the offscreen renderer, scripts), the scales derived from the
// mesh, and the five mesh operations with the recomputation they need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lines/key_commands.h"
#include "lines/polyx_names.h"
#include "mesh/Polyx.h"

namespace orvex {

// The lengths a drawing derives from its mesh.
struct MeshScales {
  float feature_scale = 0;    // scales the line thresholds
  float smoothing_sigma = 0;  // the width of the next smoothing
  // Half the length of the direction fields (normals, principal and
  // asymptotic directions, view projections), sampled by
  // prepare_for_drawing once for the mesh revision direction_revision.
  float direction_length = 0;
  uint64_t direction_revision = 0;  // 0: not sampled yet
  // The mesh's positions are the file's times 2^-length_exponent (0 but for
  // meshes far from unit size; see prepare_mesh). View transforms of the
  // file's units go through rescale_view (lines/view.h).
  int length_exponent = 0;
};

// How prepare_mesh treats a mesh far from unit size.
enum class MeshUnits {
  as_given,          // the positions stay as they are (the caller shares them)
  rescale_extremes,  // scaled by a power of two into unit size when far from it
};

// The exponent (ilogb) of the largest side of the bounding box of the
// finite positions; 0 for a mesh without size. Below FLT_MIN_EXP - 1 the
// positions keep fewer than a float's bits across the mesh.
int size_exponent(const Polyx &mesh);

// The power of two by which rescale_extremes divides the positions: 0 for a
// size exponent within -4 .. 20, where a drawing has the same bits as at
// unit size; else the size exponent itself, beyond which absolute
// tolerances, squared lengths and the curvature derivatives (which go as
// 1 / length^2) begin to leave the float range and show.
int length_exponent_for(int size_exponent);

// The length scale of the line tests: 0.01 over the 10th percentile of the
// absolute principal curvatures at up to 500 sampled vertices, at most 0.05 x
// the bounding-sphere radius. Samples with a generator started afresh in
// each call, so the value repeats from run to run and call to call. Needs k1
// and k2.
float compute_feature_scale(Polyx &mesh);

// Everything a frame reads of the mesh, in this order and with the library's
// messages: strips, bounding sphere, normals, curvatures, their derivatives;
// then the feature scale and the first smoothing width (half the feature size).
// With rescale_extremes, a mesh far from unit size has its positions and
// bounding sphere divided by 2^length_exponent_for (exact in float) after
// the sphere was found (whose message gives the file's units), so that
// every later step works at unit size; the scales say by how much.
MeshScales prepare_mesh(Polyx &mesh, MeshUnits units = MeshUnits::as_given);

// Makes a mesh that prepare_mesh has prepared ready for frames drawn with
// `opts`, whatever changed it since; every front end calls it before it
// draws. It computes what a change left absent (strips, normals,
// curvatures and their derivatives; a bounding sphere only for a mesh that
// never had one, since after an operation the camera keeps the old one);
// what only some kinds read, when opts draws them: vertex-to-face lists
// for apparent ridges, faces and across-edge tables for boundaries, a
// valid bounding sphere for topographic lines; and, once for each
// revision, scales.direction_length. On a mesh ready for `opts` it does
// nothing and prints nothing. A frame only reads the mesh, so one mesh
// made ready for `opts` may be drawn by several threads at once.
void prepare_for_drawing(Polyx &mesh, const DrawOptions &opts, MeshScales &scales);

// Reads `filename` ("-" is standard input), mends it when `mend` (the
// mend_mesh option: polyx::mend_mesh welds a triangle soup and winds each
// part outwards, saying so when it changes anything) and prepares it,
// rescaling a mesh far from unit size (the caller owns the mesh). Null,
// after the reader's message, when it cannot be read, and after a one-line
// error when it is too small for float positions to draw. `read_ms`, when
// given, receives the time the read took.
Polyx *open_mesh(const char *filename, MeshScales &scales, double *read_ms = nullptr,
                 bool mend = true);

// Whether the mesh has one colour per vertex (the "Mesh colors" style).
bool mesh_has_colors(const Polyx &mesh);

enum class MeshOp { smooth_mesh, smooth_normals, smooth_curv, smooth_dcurv, subdivide };

// The mesh operation a key asks for; false for the other actions.
bool mesh_op_for_key(KeyAction action, MeshOp &op);

// One operation: the library call (smoothings with scales.smoothing_sigma,
// which then grows by 1.1), the emptying of what it made stale and the
// recomputation of what the drawing needs. The bounding sphere keeps its
// centre and radius, which the camera goes on reading. Every operation
// takes a new mesh revision, from which renderers learn of it. Returns
// true when vertex positions or strips changed.
bool run_mesh_op(Polyx &mesh, MeshOp op, MeshScales &scales);

// One subdivision step by `scheme` and the recomputation of what the
// drawing needs, as the subdivide operation does with loop_fixed_weights.
void subdivide_and_recompute(Polyx &mesh, SubdivisionScheme scheme);

// A key that replay_keys passed over: what it asks for needs a window.
struct SkippedKey {
  unsigned char key;
  KeyAction action;  // quit, save_view or capture
};

// Replays key letters on a mesh just prepared, as the viewer's start-up
// does: options change, mesh operations run. The view is chosen after the
// keys, so space changes nothing; quit, capture and saving the view file
// have nothing to act on and are returned, in order.
std::vector<SkippedKey> replay_keys(const std::string &keys, Polyx &mesh, DrawOptions &opts,
                                    MeshScales &scales);

}  // namespace orvex
