#include "mesh/io/three_ds_reader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "mesh/io/read_records.h"

namespace polyx {

namespace {

enum : uint16_t {
  main_chunk = 0x4D4D,
  editor_chunk = 0x3D3D,
  named_object_chunk = 0x4000,
  triangle_mesh_chunk = 0x4100,
  vertex_list_chunk = 0x4110,
  face_list_chunk = 0x4120,
};

uint16_t load_u16(const char *p, bool swap) {
  uint16_t u;
  memcpy(&u, p, 2);
  return swap ? __builtin_bswap16(u) : u;
}

uint32_t load_u32(const char *p, bool swap) {
  uint32_t u;
  memcpy(&u, p, 4);
  return swap ? __builtin_bswap32(u) : u;
}

// The 16-bit count that starts a list; it must lie inside its chunk.
bool read_count(InputBuffer &in, bool swap, const char *what, size_t chunk_end, uint16_t &count) {
  char b[2];
  if (chunk_end - in.pos() < 2) {
    return in.fail("%s at byte %zu in [%s] has no room for its count\n", what, in.pos() - 6,
                   in.name());
  }
  if (!in.read_bytes(b, 2))
    return in.fail("%s at byte %zu in [%s] is cut short\n", what, in.pos() - 6, in.name());
  count = load_u16(b, swap);
  return true;
}

// A list of `count` records of `record` bytes after its 2-byte count must
// fit in the data of its chunk.
bool list_fits(InputBuffer &in, const char *what, int count, size_t record, size_t data_end) {
  const size_t need = size_t(count) * record;
  if (need <= data_end - in.pos()) return true;
  return in.fail("%s at byte %zu in [%s] needs %zu bytes, but its chunk holds %zu\n", what,
                 in.pos() - 8, in.name(), need, data_end - in.pos());
}

bool read_face_list(InputBuffer &in, Polyx *mesh, PendingFaces &pending, bool swap, int base,
                    size_t chunk_end) {
  uint16_t count;
  if (!read_count(in, swap, "Face list", chunk_end, count)) return false;
  if (!list_fits(in, "Face list", count, 8, chunk_end)) return false;
  log_progress("\n  Reading %d faces... ", int(count));
  // Corners index the vertices read so far: a later object's vertices are
  // not this object's.
  const int64_t nv = int64_t(mesh->vertices.size());
  const char *p = in.cursor();
  mesh->faces.reserve(mesh->faces.size() + count);
  int lo = INT32_MAX, hi = INT32_MIN;
  for (int i = 0; i < count; i++, p += 8) {
    const int v[3] = {base + load_u16(p, swap), base + load_u16(p + 2, swap),
                      base + load_u16(p + 4, swap)};
    for (int k = 0; k < 3; k++) {
      if (v[k] >= nv) {
        return in.fail(
            "Face %d of the list at byte %zu in [%s] has vertex index %d, but only %" PRId64
            " vertices have been read\n",
            i, in.pos() - 8, in.name(), v[k], nv);
      }
    }
    lo = std::min(lo, std::min(std::min(v[0], v[1]), v[2]));
    hi = std::max(hi, std::max(std::max(v[0], v[1]), v[2]));
    mesh->faces.emplace_back(v[0], v[1], v[2]);
  }
  pending.note_triangles(*mesh, count, lo, hi);
  in.advance(size_t(count) * 8);
  return true;
}

}  // namespace

bool read_3ds(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  constexpr size_t kMaxChunkDepth = 64;
  bool swap_bytes = !machine_is_little_endian();
  int base = 0;
  // Ends of the chunks being walked into, innermost last; the file is the
  // outermost parent.
  std::vector<size_t> parents;
  for (;;) {
    while (!parents.empty() && in.pos() >= parents.back()) parents.pop_back();
    if (in.at_end()) return true;
    const size_t start = in.pos();
    char header[6];
    if (!in.read_bytes(header, 6)) {
      return in.fail("Chunk header at byte %zu in [%s] is cut short by the end of the file\n",
                     start, in.name());
    }
    const uint16_t id = load_u16(header, swap_bytes);
    const uint32_t length = load_u32(header + 2, swap_bytes);
    // A length below the header's own would step backwards or stand still.
    if (length < 6) {
      return in.fail("Chunk 0x%04X at byte %zu in [%s] has length %" PRIu32 ", less than 6\n", id,
                     start, in.name(), length);
    }
    const size_t parent_end = parents.empty() ? in.size() : parents.back();
    if (length > parent_end - start) {
      return in.fail(
          "Chunk 0x%04X at byte %zu in [%s] has length %" PRIu32 ", past the end of %s\n", id,
          start, in.name(), length, parents.empty() ? "the file" : "its parent chunk");
    }
    const size_t end = start + length;
    switch (id) {
      case main_chunk:
      case editor_chunk: break;
      case named_object_chunk: {
        // The name: through its zero byte, or the whole chunk if it has none.
        const char *name = in.cursor();
        const void *zero = memchr(name, 0, end - in.pos());
        in.seek(zero ? size_t(static_cast<const char *>(zero) - name) + 1 + in.pos() : end);
        break;
      }
      case triangle_mesh_chunk: base = int(mesh->vertices.size()); break;
      case vertex_list_chunk: {
        uint16_t count;
        if (!read_count(in, swap_bytes, "Vertex list", end, count)) return false;
        if (!list_fits(in, "Vertex list", count, 12, end)) return false;
        // An empty list reads nothing; the vertex reader refuses it, which
        // is not an error here.
        if (count > 0) {
          VertexFields xyz;
          read_vertices_binary(in, mesh, swap_bytes, count, 12, xyz);
        }
        break;
      }
      case face_list_chunk:
        // Its sub-chunks (materials, smoothing groups) follow the faces.
        if (!read_face_list(in, mesh, pending, swap_bytes, base, end)) return false;
        break;
      default: in.seek(end); continue;
    }
    // Real files nest a few levels deep; a file nesting thousands of
    // container chunks is refused rather than walked.
    if (parents.size() >= kMaxChunkDepth) {
      return in.fail("Chunks in [%s] nest deeper than %zu levels at byte %zu\n", in.name(),
                     kMaxChunkDepth, start);
    }
    parents.push_back(end);
  }
}

}  // namespace polyx
