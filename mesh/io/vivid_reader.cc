/*
 * Decodes a VIVID scan from an in-memory buffer in one forward pass. The vertex block is checked
 * for length as a whole and decoded through a raw cursor, while faces are read one at a time and
 * handed to the pending set. Each corner index is checked against this file's vertex count first.
 */
#include "mesh/io/vivid_reader.h"

#include <cstdio>
#include <vector>

#include "mesh/io/read_records.h"
#include "mesh/progress.h"

namespace polyx {

namespace {

// memcpy lets p sit at any alignment. Bytes 00 00 01 00 give 256 on either kind of machine.
uint32_t load_u32_be(const char *p) {
  uint32_t u;
  memcpy(&u, p, 4);
  return machine_is_little_endian() ? __builtin_bswap32(u) : u;
}

// The swap is done on the integer, so the bytes become a double only once in native order.
double load_f64_be(const char *p) {
  uint64_t u;
  memcpy(&u, p, 8);
  if (machine_is_little_endian()) u = __builtin_bswap64(u);
  double d;
  memcpy(&d, &u, 8);
  return d;
}

bool read_i32(InputBuffer &in, int &v) {
  char b[4];
  if (!in.read_bytes(b, 4)) return false;
  v = int(load_u32_be(b));
  return true;
}

}  // namespace

bool read_vivid(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  int vertex_count;
  if (!in.skip_bytes(127) || !read_i32(in, vertex_count))
    return in.fail("Couldn't read vertex count of [%s]: the file ends after %zu bytes\n", in.name(),
                   in.size());
  if (vertex_count < 0) {
    return in.fail("VIVID file [%s] has the negative vertex count %d\n", in.name(), vertex_count);
  }
  log_progress("\n  Reading %d vertices... ", vertex_count);
  // The vertices must all be there before the array is sized for them.
  if (uint64_t(vertex_count) * 24 > in.remaining()) {
    // The quotient is the index of the first incomplete vertex: with 50 bytes left, 50 / 24 = 2,
    // as vertices 0 and 1 are whole.
    return in.fail("Couldn't read vertex %zu of %d in [%s]: the file ends\n", in.remaining() / 24,
                   vertex_count, in.name());
  }
  mesh->vertices.resize(size_t(vertex_count));
  const char *p = in.cursor();
  for (point &v : mesh->vertices) {
    v = point(float(load_f64_be(p)), float(load_f64_be(p + 8)), float(load_f64_be(p + 16)));
    p += 24;
  }
  // The loop read through p alone, so the buffer must now be moved to the face count.
  in.advance(size_t(vertex_count) * 24);

  int face_count;
  if (!read_i32(in, face_count)) {
    return in.fail("Couldn't read face count of [%s]: the file ends after the vertices\n",
                   in.name());
  }
  if (face_count <= 0) return true;
  log_progress("\n  Reading %d faces... ", face_count);
  // Each face takes at least its count and three corners.
  const size_t could_hold = in.remaining() / 16;
  // The cap keeps a huge count in a short file from reserving memory: 1600 bytes left reserve at
  // most 100 more faces.
  mesh->faces.reserve(mesh->faces.size() +
                      (size_t(face_count) < could_hold ? size_t(face_count) : could_hold));
  std::vector<int> corners;
  for (int i = 0; i < face_count; i++) {
    int k;
    if (!read_i32(in, k)) break;
    if (k < 0) {
      log_message(MessageKind::note,
                  "Face %d in [%s] has vertex count %d; reading faces stops there\n", i, in.name(),
                  k);
      break;
    }
    // Face data that ends early leaves the faces read so far.
    if (uint64_t(k) * 4 > in.remaining()) break;
    corners.resize(size_t(k));
    for (int &c : corners) {
      // The result can go unchecked, as the test above found all k indices present.
      read_i32(in, c);
      if (c < 0 || c >= vertex_count) {
        return in.fail("Face %d in [%s] has vertex index %d, but the file has %d vertices\n", i,
                       in.name(), c, vertex_count);
      }
    }
    pending.add(mesh, corners.data(), k);
  }
  return true;
}

}  // namespace polyx
