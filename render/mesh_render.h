// The shaded surface under the lines: the mesh's triangle strips in one of
// five colour styles, lit by one of seven lighting textures, with optional
// edges and per-vertex direction fields. Everything comes from the options
// and the view passed in.
#pragma once

#include <cstdint>
#include <vector>

#include "lines/draw_options.h"
#include "lines/polyx_names.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "render/lighting.h"

namespace orvex {

// What the shading keeps between frames in one GL context for one mesh:
// the surface's buffer objects, the curvature colours, the lighting
// textures and scratch arrays, so a large mesh allocates once. What was
// made from the mesh is made again when its revision changes.
struct MeshRenderState {
  uint64_t revision = 0;  // of the mesh the buffers and colours were made from
  // Buffer objects of the positions and of the strips' triangles (filled
  // in mesh_render.cc); 0 until the first frame of a mesh with faces.
  unsigned surface_buffers[2] = {0, 0};
  size_t surface_corners = 0;                  // three per triangle in the index buffer
  bool surface_stale = false;                  // upload again before the next draw
  bool surface_failed = false;                 // the GL could not hold them: draw the strips
  std::vector<Color> curv_colors, curv_grays;  // empty until their style is drawn
  float curv_feature_scale = 0;                // the scale the colours were made with
  LightingTextures lighting;
  std::vector<float> tex_coords;
  std::vector<point> field_points;
  std::vector<Color> point_colors;

  // Forgets what was made from another revision than the mesh's: the
  // colours are made again and filled surface buffers filled again.
  // draw_mesh calls it first.
  void follow(const Polyx &mesh);

  // Deletes the surface buffers (the current context must be the one that
  // made them) and forgets them.
  void release_surface();
};

// Draws the mesh (strips, normals and curvatures must exist) in the style of
// opts for `view` (viewpoint, light, feature scale and the direction
// fields' length). A mesh without faces is drawn as points (draw_points).
// The mesh is only read.
// On entry: modelview holds the view transform, projection set, blending off.
// On return: depth test on with GL_LEQUAL, depth writes off, polygon offset,
// culling and 2D texturing off, texture matrix identity, matrix mode
// GL_MODELVIEW, vertex/colour/texture-coordinate arrays disabled, line width
// and point size 1. The depth buffer holds the surface pushed back by the
// polygon offset, so lines on the surface pass a GL_LEQUAL test.
// The surface is one draw of the strips' triangles, in strip order and
// wound as the strips wind them, from buffer objects filled on the first
// frame (and after a change of positions): the very pixels of the strips,
// with nothing to compile before the first frame.
void draw_mesh(const Polyx &mesh, const DrawOptions &opts, const View &view,
               MeshRenderState &state);

// A mesh without faces (a point cloud): its vertices as 3-pixel points, in
// the mesh's colours under the "Mesh colors" style, else each grey by
// point_gray when the mesh has normals, a middle grey when it has none.
// Depth-tested like the surface; `state.point_colors` holds the greys.
void draw_points(const Polyx &mesh, const DrawOptions &opts, const View &view,
                 MeshRenderState &state);

// A point's grey: light where its normal faces the light, either way round
// (a point cloud's normals may point in or out), from 0.1 edge-on to 0.7
// head-on, so that points show on the white and on the grey background.
float point_gray(const vec &normal, const vec &light);

// One glDrawElements(GL_TRIANGLE_STRIP) per length-prefixed strip of
// `mesh.strips`; the vertex array must already point at `mesh.vertices`.
void draw_strips(const Polyx &mesh);

enum class DirectionField { normals, principal1, principal2, asymptotic, proj_view, view_perp };

// The GL_LINES segments (pairs of end points) of one direction field, with
// `len` the mesh's direction_length (half its feature size):
//   normals     v to v + 2 len n
//   principal*  v - len dir to v + len dir
//   asymptotic  where K < 0, the two asymptotic directions through v, each
//               of half-length 5 len feature_scale sqrt(-K)
//   proj_view   v to v + len w, w the view direction projected onto the
//               tangent plane, normalised
//   view_perp   v to v + len (n x w), normalised
// Replaces the contents of `out`. Pure; needs no GL.
void direction_segments(const Polyx &mesh, DirectionField field, float len, float feature_scale,
                        const point &viewpos, std::vector<point> &out);

}  // namespace orvex
