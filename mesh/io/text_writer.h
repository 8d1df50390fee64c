// The line-oriented text formats: ray, OBJ, OFF and SM, and the vertex and
// face lines that they share with text PLY.
//
// Numbers are written with "%.7g" (coordinates, normals, float colours,
// confidences) and "%d" (indices, byte colours). None of these writers
// changes the mesh except through ensure_faces and ensure_normals.
#pragma once

#include "mesh/Polyx.h"
#include "mesh/io/buffered_writer.h"

namespace polyx {

// A colour channel as a byte: value * 255 + 0.5 truncated, clamped to
// 0..255 (so 0.5 -> 128, 1.2 -> 255, -0.1 -> 0; not-a-number -> 0).
inline int color_byte(float c) {
  const float v = c * 255.0f + 0.5f;
  if (!(v >= 0.0f)) return 0;
  return v >= 255.0f ? 255 : int(v);
}

// One line per vertex: prefix and position; then, each only when its
// separator is non-null and its array is not empty, the separator and the
// normal, the colour (floats or bytes) and the confidence; then the suffix.
void write_vertex_lines(BufferedWriter &out, const Polyx &mesh, const char *prefix,
                        const char *normal_sep, const char *color_sep, bool float_colors,
                        const char *confidence_sep, const char *suffix);

// ensure_faces, then one line per face: prefix, the three indices plus
// `index_base`, suffix. The base is added while writing, so 1-based files
// need no change to the mesh.
void write_face_lines(BufferedWriter &out, Polyx *mesh, const char *prefix, const char *suffix,
                      int index_base = 0);

// A ray-tracer scene: a fixed camera, background, ambient and one
// material, then "#vertex" lines with normals (computed when missing) and
// "#shape_triangle" lines.
void write_ray(BufferedWriter &out, Polyx *mesh);
// "# OBJ", "v" lines, "f" lines with 1-based indices.
void write_obj(BufferedWriter &out, Polyx *mesh);
// "OFF", the counts, the vertices, "3 a b c" faces.
void write_off(BufferedWriter &out, Polyx *mesh);
// Vertex count and vertices, face count and faces, and a closing "0 0".
void write_sm(BufferedWriter &out, Polyx *mesh);

}  // namespace polyx
