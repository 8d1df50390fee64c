/*
 * Writes a mesh as text in four formats built from two shared line writers, one for vertices and
 * one for faces. Each format supplies its own prefixes, separators and index base, and a null
 * separator leaves that attribute out. Formats that state a face count call ensure_faces before
 * printing it, so that the count agrees with the lines that follow.
 */
#include "mesh/io/text_writer.h"

namespace polyx {

void write_vertex_lines(BufferedWriter &out, const Polyx &mesh, const char *prefix,
                        const char *normal_sep, const char *color_sep, bool float_colors,
                        const char *confidence_sep, const char *suffix) {
  // An array that is not empty must have an entry for each vertex, as the loop indexes it by
  // vertex number.
  const bool normals = normal_sep && !mesh.normals.empty();
  const bool colors = color_sep && !mesh.colors.empty();
  const bool confidences = confidence_sep && !mesh.confidences.empty();
  for (size_t i = 0; i < mesh.vertices.size(); i++) {
    const point &p = mesh.vertices[i];
    out.printf("%s%.7g %.7g %.7g", prefix, p.x, p.y, p.z);
    if (normals) {
      const vec &n = mesh.normals[i];
      out.printf("%s%.7g %.7g %.7g", normal_sep, n.x, n.y, n.z);
    }
    if (colors) {
      const Color &c = mesh.colors[i];
      if (float_colors) {
        // Float colours go out unclamped; only the byte form passes through color_byte.
        out.printf("%s%.7g %.7g %.7g", color_sep, c.r, c.g, c.b);
      } else {
        out.printf("%s%d %d %d", color_sep, color_byte(c.r), color_byte(c.g), color_byte(c.b));
      }
    }
    if (confidences) out.printf("%s%.7g", confidence_sep, mesh.confidences[i]);
    out.printf("%s\n", suffix);
  }
}

void write_face_lines(BufferedWriter &out, Polyx *mesh, const char *prefix, const char *suffix,
                      int index_base) {
  // Callers that print no face count can leave building the faces to this call.
  mesh->ensure_faces();
  for (const Face &f : mesh->faces)
    out.printf("%s%d %d %d%s\n", prefix, f[0] + index_base, f[1] + index_base, f[2] + index_base,
               suffix);
}

void write_ray(BufferedWriter &out, Polyx *mesh) {
  out.text("#camera 0 0 1 0 0 -1 0 1 0 0.2\n");
  out.text("#background 0 0 0\n");
  out.text("#ambient 0 0 0\n");
  out.text("#material_num 1\n");
  out.text("#material 0 0 0  1 1 1  0 0 0  0 0 0  0 0 1  -1  !!\n");
  out.printf("#vertex_num %lu\n", (unsigned long)mesh->vertices.size());
  // Must come before the vertex lines, which silently omit normals when the array is empty.
  mesh->ensure_normals();
  write_vertex_lines(out, *mesh, "#vertex ", "  ", nullptr, false, nullptr, "  0 0");
  write_face_lines(out, mesh, "#shape_triangle 0  ", "");
}

void write_obj(BufferedWriter &out, Polyx *mesh) {
  out.text("# OBJ\n");
  write_vertex_lines(out, *mesh, "v ", nullptr, nullptr, false, nullptr, "");
  // Base 1 turns the stored face 0 1 2 into "f 1 2 3".
  write_face_lines(out, mesh, "f ", "", 1);
}

void write_off(BufferedWriter &out, Polyx *mesh) {
  out.text("OFF\n");
  // The header gives the face count ahead of the vertices, so the faces must exist by now.
  mesh->ensure_faces();
  out.printf("%lu %lu 0\n", (unsigned long)mesh->vertices.size(),
             (unsigned long)mesh->faces.size());
  write_vertex_lines(out, *mesh, "", nullptr, nullptr, false, nullptr, "");
  write_face_lines(out, mesh, "3 ", "");
}

void write_sm(BufferedWriter &out, Polyx *mesh) {
  out.printf("%lu\n", (unsigned long)mesh->vertices.size());
  write_vertex_lines(out, *mesh, "", nullptr, nullptr, false, nullptr, "");
  // Here the face count follows the vertices, so building the faces can wait until this point.
  mesh->ensure_faces();
  out.printf("%lu\n", (unsigned long)mesh->faces.size());
  write_face_lines(out, mesh, "", "");
  out.text("0 0\n");
}

}  // namespace polyx
