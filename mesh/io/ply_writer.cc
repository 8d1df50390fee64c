/*
 * Writes a mesh as PLY, in text or in either binary byte order. Both entry points first compute
 * normals if asked, pick one geometry kind, write the header, then the vertices, then the
 * geometry. The header alone tells a reader how the body is laid out, so its property order, types
 * and counts have to agree with what the body functions emit. The mesh is not const because
 * normals, faces and the strip form may be changed on the way; the strip form is put back
 * afterwards.
 */
#include "mesh/io/ply_writer.h"

#include <algorithm>

#include "mesh/io/text_writer.h"

namespace polyx {

// put_words and write_face_records copy these arrays as raw memory, so padding or wider components
// would corrupt the file.
static_assert(sizeof(point) == 12 && sizeof(Face) == 12, "packed 3-vectors are assumed");

namespace {

enum class Geometry { faces, strips, grid };

// One kind is written even if the mesh holds several: a grid wins over strips, and strips over
// faces. A mesh with none of them gets a face element.
Geometry geometry_of(const Polyx &mesh) {
  if (!mesh.grid.empty()) return Geometry::grid;
  if (!mesh.strips.empty()) return Geometry::strips;
  return Geometry::faces;
}

// The strips in the -1-terminated form of the file for as long as the
// object lives; a list that already was in that form is left so.
class TerminatedStrips {
 public:
  explicit TerminatedStrips(Polyx *mesh)
      : mesh_(mesh), was_terminated_(!mesh->strips.empty() && mesh->strips.back() == -1) {
    mesh_->convert_strips(Polyx::StripForm::terminated);
  }
  ~TerminatedStrips() {
    if (!was_terminated_) mesh_->convert_strips(Polyx::StripForm::length_prefixed);
  }
  // A copy would convert the strips back while the first object still needs them terminated.
  TerminatedStrips(const TerminatedStrips &) = delete;
  TerminatedStrips &operator=(const TerminatedStrips &) = delete;

 private:
  Polyx *mesh_;
  bool was_terminated_;
};

// 4-byte values (floats or ints) in the file's byte order.
void put_words(BufferedWriter &out, const void *data, size_t words, bool swap) {
  if (!swap) {
    out.bytes(data, words * 4);
    return;
  }
  const uint32_t *src = static_cast<const uint32_t *>(data);
  // Swapped values are built inside the writer's buffer, so the work is cut into pieces of as many
  // whole words as its capacity holds.
  const size_t chunk = out.capacity() / 4;
  while (words) {
    const size_t n = std::min(words, chunk);
    char *dst = out.reserve(n * 4);
    for (size_t i = 0; i < n; i++) put_u32(dst + 4 * i, src[i], swap);
    out.commit(n * 4);
    src += n;
    words -= n;
  }
}

void write_vertex_records(BufferedWriter &out, const Polyx &mesh, bool swap, bool normals,
                          bool float_colors) {
  const bool has_colors = !mesh.colors.empty(), has_conf = !mesh.confidences.empty();
  // With positions alone, the vertex array already has the layout of the file and goes out in one
  // call.
  if (!normals && !has_colors && !has_conf) {
    put_words(out, mesh.vertices.data(), mesh.vertices.size() * 3, swap);
    return;
  }
  // Must equal the bytes filled in below, in the order the header declares. Normals, byte colours
  // and confidence give 12 + 12 + 3 + 4 = 31.
  const size_t record =
      12 + (normals ? 12 : 0) + (has_colors ? (float_colors ? 12 : 3) : 0) + (has_conf ? 4 : 0);
  for (size_t i = 0; i < mesh.vertices.size(); i++) {
    char *p = out.reserve(record);
    const point &v = mesh.vertices[i];
    for (int k = 0; k < 3; k++) put_f32(p + 4 * k, v[k], swap);
    p += 12;
    if (normals) {
      const vec &n = mesh.normals[i];
      for (int k = 0; k < 3; k++) put_f32(p + 4 * k, n[k], swap);
      p += 12;
    }
    if (has_colors) {
      const Color &c = mesh.colors[i];
      if (float_colors) {
        for (int k = 0; k < 3; k++) put_f32(p + 4 * k, c[k], swap);
        p += 12;
      } else {
        for (int k = 0; k < 3; k++) p[k] = char(color_byte(c[k]));
        p += 3;
      }
    }
    if (has_conf) put_f32(p, mesh.confidences[i], swap);
    out.commit(record);
  }
}

void write_face_records(BufferedWriter &out, const std::vector<Face> &faces, bool swap) {
  // A triangle takes 13 bytes: a one-byte count of 3 and three 4-byte indices, matching "property
  // list uchar int". The buffer has to hold at least one such record for the loop to advance.
  const size_t chunk = out.capacity() / 13;
  for (size_t done = 0; done < faces.size();) {
    const size_t n = std::min(faces.size() - done, chunk);
    char *p = out.reserve(n * 13);
    for (size_t i = 0; i < n; i++, p += 13) {
      const Face &f = faces[done + i];
      p[0] = 3;
      if (swap) {
        for (int k = 0; k < 3; k++) put_u32(p + 1 + 4 * k, uint32_t(f[k]), true);
      } else {
        memcpy(p + 1, f.v, 12);
      }
    }
    out.commit(n * 13);
    done += n;
  }
}

}  // namespace

void write_ply_header(BufferedWriter &out, const Polyx &mesh, const char *format, bool grid,
                      bool strips, bool normals, bool float_colors) {
  out.printf("ply\nformat %s 1.0\n", format);
  if (grid) {
    // These lines come before the elements because read_header looks for them right after the
    // format line and later compares their product with the range_grid count.
    out.printf("obj_info num_cols %d\n", mesh.grid_width);
    out.printf("obj_info num_rows %d\n", mesh.grid_height);
  }
  out.printf("element vertex %lu\n", (unsigned long)mesh.vertices.size());
  out.text("property float x\nproperty float y\nproperty float z\n");
  if (normals && !mesh.normals.empty())
    out.text("property float nx\nproperty float ny\nproperty float nz\n");
  if (!mesh.colors.empty()) {
    const char *type = float_colors ? "float" : "uchar";
    out.printf("property %s diffuse_red\nproperty %s diffuse_green\nproperty %s diffuse_blue\n",
               type, type, type);
  }
  if (!mesh.confidences.empty()) out.text("property float confidence\n");
  if (grid) {
    out.printf("element range_grid %d\n", mesh.grid_height * mesh.grid_width);
    out.text("property list uchar int vertex_indices\n");
  } else if (strips) {
    // All strips together form a single list, so the element count is 1 and the body starts with
    // the total number of entries.
    out.text("element tristrips 1\nproperty list int int vertex_indices\n");
  } else {
    out.printf("element face %lu\n", (unsigned long)mesh.faces.size());
    out.text("property list uchar int vertex_indices\n");
  }
  out.text("end_header\n");
}

void write_ply_ascii(Polyx *mesh, BufferedWriter &out, bool normals, bool float_colors) {
  // This comes before the header, which declares normals only if the mesh has them by then.
  if (normals) mesh->ensure_normals();
  const Geometry geometry = geometry_of(*mesh);
  write_ply_header(out, *mesh, "ascii", geometry == Geometry::grid, geometry == Geometry::strips,
                   normals, float_colors);
  write_vertex_lines(out, *mesh, "", normals ? " " : nullptr, " ", float_colors, " ", "");
  if (geometry == Geometry::grid) {
    for (int cell : mesh->grid) {
      // An empty cell is a list of length 0, which read_grid turns back into -1; a cell holding
      // vertex 7 becomes "1 7".
      if (cell < 0) {
        out.text("0\n");
      } else {
        out.printf("1 %d\n", cell);
      }
    }
  } else if (geometry == Geometry::strips) {
    // The size may be taken before the conversion: a strip costs one extra entry in either form, a
    // leading length or a closing -1.
    out.printf("%lu ", (unsigned long)mesh->strips.size());
    TerminatedStrips terminated(mesh);
    for (int s : mesh->strips) out.printf("%d ", s);
    out.text("\n");
  } else {
    write_face_lines(out, mesh, "3 ", "");
  }
}

void write_ply_binary(Polyx *mesh, BufferedWriter &out, bool big_endian, bool normals,
                      bool float_colors) {
  if (normals) mesh->ensure_normals();
  // Brings the flag in line with the header's own test, so that write_vertex_records never indexes
  // an empty normal array.
  normals = normals && !mesh->normals.empty();
  const Geometry geometry = geometry_of(*mesh);
  // True when file and machine differ: big-endian output on a little-endian machine compares true
  // with true, little-endian output on a big-endian one false with false.
  const bool swap = big_endian == machine_little_endian();
  write_ply_header(out, *mesh, big_endian ? "binary_big_endian" : "binary_little_endian",
                   geometry == Geometry::grid, geometry == Geometry::strips, normals, float_colors);
  write_vertex_records(out, *mesh, swap, normals, float_colors);
  if (geometry == Geometry::grid) {
    for (int cell : mesh->grid) {
      if (cell < 0) {
        out.byte(0);
      } else {
        char *p = out.reserve(5);
        p[0] = 1;
        put_u32(p + 1, uint32_t(cell), swap);
        out.commit(5);
      }
    }
  } else if (geometry == Geometry::strips) {
    char *p = out.reserve(4);
    put_u32(p, uint32_t(mesh->strips.size()), swap);
    out.commit(4);
    // Lives to the end of this block, so the strips are restored only after put_words has read
    // them.
    TerminatedStrips terminated(mesh);
    put_words(out, mesh->strips.data(), mesh->strips.size(), swap);
  } else {
    mesh->ensure_faces();
    write_face_records(out, mesh->faces, swap);
  }
}

}  // namespace polyx
