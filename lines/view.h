// The per-view inputs of a frame as a value, and the view transform's own
// arithmetic and file: what extraction and shading need of the camera is
// passed in through View, never read from a window.
#pragma once

#include <string>

#include "lines/draw_options.h"
#include "lines/polyx_names.h"
#include "mesh/Polyx.h"
#include "mesh/xform.h"

namespace orvex {

// What the lines and the shading of one frame read of its view. In the
// viewer's dual mode both views draw the main view's lines, so one View
// serves the frame.
struct View {
  Xform xf;                    // mesh to eye
  point viewpos;               // the eye in mesh coordinates
  vec light = vec(0, 0, 1);    // the shading's light in mesh coordinates
  float feature_scale = 1.0f;  // the length that scales the line thresholds
  float direction_length = 0;  // MeshScales::direction_length of the mesh
  int width = 0, height = 0;   // the drawing area in pixels
};

// The View of the transform xf: its viewpoint (`last_viewpos` when xf gives
// none) and the light of opts seen through xf.
View make_view(const Xform &xf, const DrawOptions &opts, float feature_scale, int width, int height,
               const point &last_viewpos);

// The eye position in mesh coordinates: the inverse of xf applied to the
// origin. A singular xf (only a view file can hold one) keeps `last`.
point viewpoint_of(const Xform &xf, const point &last);

// The light vector in mesh space: the third column of the column-major
// `light_direction`; when `on_camera` it is a camera-space direction and is
// turned into mesh space by the upper-left 3x3 of the inverse of the view
// transform `xf`. A singular `xf` leaves the camera-space vector unchanged.
vec light_vector(const float light_direction[16], bool on_camera, const Xform &xf);

// p transformed by xf, with the homogeneous divide.
point transform_point(const Xform &xf, const point &p);

// The default view: the mesh's bounding sphere centred and seen along -z from
// 3.5 / field_of_view radii.
Xform default_view_xf(const point &center, float radius, float field_of_view);

// The mesh name with its extension (everything from the last '.' after the
// last '/') replaced by ".xf", or ".xf" appended when it has none: a '.' in
// a directory's name does not count ("scan.v2/bunny" gives
// "scan.v2/bunny.xf", "./model" gives "./model.xf").
std::string view_filename_for(const std::string &mesh_filename);

// The view file: the main view transform as four lines of four numbers,
// matrix row by row. Reading gives false, leaving xf alone, when the file is
// missing, no regular file (a FIFO or a device, which are never opened in a
// way that could wait), short, unreadable, or its last number is not
// followed by white space (the stream then ends in an end-of-file state).
bool read_view_file(const std::string &name, Xform &xf);
// Writes xf, whole or not at all (mesh/io/safe_file.h), so that a failed
// write keeps the old file; false when it cannot be written or the name is
// taken by something other than a regular file.
bool write_view_file(const std::string &name, const Xform &xf);

// True when xf can be inverted into a finite viewpoint and maps center to
// a finite point: what the frame and the camera need of a view.
bool view_is_usable(const Xform &xf, const point &center);

// A view transform of a mesh taken into the units of the same mesh with its
// positions divided by 2^e (MeshScales::length_exponent): the eye space is
// divided by 2^e too, so the picture is the same. Exact; e = 0 changes
// nothing, and -e goes back.
Xform rescale_view(const Xform &xf, int e);

// The view a mesh opens with: the view file's transform when it reads and is
// usable, else the default view of the bounding sphere. A matrix that leaves
// no viewpoint would give a blank drawing, so it gives the default too. The
// file is in the units of the mesh as read, the result in those of a mesh
// rescaled by 2^-length_exponent.
Xform initial_view_xf(const std::string &view_file, const Polyx::BSphere &sphere,
                      float field_of_view, int length_exponent = 0);

}  // namespace orvex
