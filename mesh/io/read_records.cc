#include "mesh/io/read_records.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "mesh/progress.h"

namespace polyx {

bool machine_is_little_endian() {
  const uint16_t one = 1;
  unsigned char first;
  memcpy(&first, &one, 1);
  return first == 1;
}

static inline uint32_t load_u32(const char *p, bool swap) {
  uint32_t u;
  memcpy(&u, p, 4);
  return swap ? __builtin_bswap32(u) : u;
}
static inline int load_i32(const char *p, bool swap) { return int(load_u32(p, swap)); }
static inline float load_f32(const char *p, bool swap) {
  uint32_t u = load_u32(p, swap);
  float f;
  memcpy(&f, &u, 4);
  return f;
}
static inline vec load_vec(const char *p, bool swap) {
  return vec(load_f32(p, swap), load_f32(p + 4, swap), load_f32(p + 8, swap));
}
static inline float load_f64(const char *p, bool swap) {
  uint64_t u;
  memcpy(&u, p, 8);
  if (swap) u = __builtin_bswap64(u);
  double d;
  memcpy(&d, &u, 8);
  return float(d);
}
// Three floats, or three doubles narrowed to float.
static inline vec load_field(const char *p, bool swap, bool is_double) {
  if (!is_double) return load_vec(p, swap);
  return vec(load_f64(p, swap), load_f64(p + 8, swap), load_f64(p + 16, swap));
}

std::string word_at(const char *p, const char *end) {
  while (p < end && is_space(*p)) ++p;
  if (p == end) return "the end of the file";
  std::string word = "\"";
  for (int n = 0; p < end && !is_space(*p) && n < 24; ++p, ++n)
    word += (*p >= ' ' && *p < 127) ? *p : '?';
  return word + (p < end && !is_space(*p) ? "...\"" : "\"");
}

void skip_comments(InputBuffer &in) {
  for (;;) {
    in.skip_space();
    if (in.peek() != '#') return;
    // The line end itself is white space, skipped on the next round.
    in.advance(size_t(find_line_end(in.cursor(), in.end()) - in.cursor()));
  }
}

bool read_vertices_ascii(InputBuffer &in, Polyx *mesh, int count, int fields_per_vertex,
                         const VertexFields &fields) {
  if (count <= 0) return in.fail("Vertex count %d of [%s] is not positive\n", count, in.name());
  if (fields_per_vertex < 3 || fields.position < 0)
    return in.fail("Vertices of [%s] have no x, y and z\n", in.name());
  // Each field takes at least one character and one separator, so a count
  // beyond that cannot be in the file: reserve only what could be there.
  const size_t could_hold = in.remaining() / (2 * size_t(fields_per_vertex) - 1) + 1;
  const size_t expect = size_t(count) < could_hold ? size_t(count) : could_hold;
  const size_t first = mesh->vertices.size();
  mesh->vertices.reserve(first + expect);
  if (fields.normal >= 0) mesh->normals.reserve(first + expect);
  if (fields.color >= 0) mesh->colors.reserve(first + expect);
  if (fields.confidence >= 0) mesh->confidences.reserve(first + expect);

  skip_comments(in);
  log_progress("\n  Reading %d vertices... ", count);
  const char *p = in.cursor();
  const char *end = in.end();
  bool ok = true;
  ProgressMeter meter(size_t(count), "vertices");
  for (int i = 0; i < count && ok; i++) {
    progress_tick(i);
    point pos;
    vec nrm;
    Color col;
    float conf = 0;
    for (int j = 0; j < fields_per_vertex && ok;) {
      if (j == fields.position) {
        ok = scan_float(p, end, pos.x) && scan_float(p, end, pos.y) && scan_float(p, end, pos.z);
        j += 3;
      } else if (j == fields.normal) {
        ok = scan_float(p, end, nrm.x) && scan_float(p, end, nrm.y) && scan_float(p, end, nrm.z);
        j += 3;
      } else if (j == fields.color) {
        if (fields.color_is_float) {
          ok = scan_float(p, end, col.r) && scan_float(p, end, col.g) && scan_float(p, end, col.b);
        } else {
          // Zeros, so that a record cut short never reads an unset value.
          int r = 0, g = 0, b = 0;
          ok = scan_int(p, end, r) && scan_int(p, end, g) && scan_int(p, end, b);
          col = Color(r * byte_color_scale, g * byte_color_scale, b * byte_color_scale);
        }
        j += 3;
      } else if (j == fields.confidence) {
        ok = scan_float(p, end, conf);
        j += 1;
      } else {
        while (p < end && is_space(*p)) ++p;
        ok = p < end;
        while (p < end && !is_space(*p)) ++p;
        j += 1;
      }
    }
    if (!ok) {
      in.fail("Vertex %d of %d in [%s] cannot be read: found %s\n", i, count, in.name(),
              word_at(p, end).c_str());
      break;
    }
    mesh->vertices.push_back(pos);
    if (fields.normal >= 0) mesh->normals.push_back(nrm);
    if (fields.color >= 0) mesh->colors.push_back(col);
    if (fields.confidence >= 0) mesh->confidences.push_back(conf);
  }
  in.advance(size_t(p - in.cursor()));
  return ok;
}

// Copies the fields of one binary vertex record into slot i.
static inline void copy_vertex(Polyx *mesh, size_t i, const char *rec, bool swap,
                               const VertexFields &f) {
  mesh->vertices[i] = load_field(rec + f.position, swap, f.position_is_double);
  if (f.normal >= 0) mesh->normals[i] = load_field(rec + f.normal, swap, f.normal_is_double);
  if (f.color >= 0) {
    if (f.color_is_float) {
      vec c = load_field(rec + f.color, swap, f.color_is_double);
      mesh->colors[i] = Color(c.x, c.y, c.z);
    } else {
      const unsigned char *c = reinterpret_cast<const unsigned char *>(rec + f.color);
      mesh->colors[i] =
          Color(c[0] * byte_color_scale, c[1] * byte_color_scale, c[2] * byte_color_scale);
    }
  }
  if (f.confidence >= 0) mesh->confidences[i] = load_f32(rec + f.confidence, swap);
}

// What a coordinate says of the byte order it was read in. Nothing when it
// is not finite: NaN and infinities occur in real data as well as in bytes
// read the wrong way round. Against it when beyond 1e10 in size, or below
// 1e-30 but not zero, which is what ordinary values mostly become with
// their bytes reversed. For it otherwise.
enum class OrderHint { none, against, supports };

static OrderHint order_hint(double v) {
  if (!std::isfinite(v)) return OrderHint::none;
  const double a = std::fabs(v);
  return a >= 1e10 || (a != 0 && a < 1e-30) ? OrderHint::against : OrderHint::supports;
}

// Coordinate k of the position at p, in its stored precision.
static double stored_coordinate(const char *p, bool swap, bool is_double, int k) {
  if (!is_double) return load_f32(p + 4 * k, swap);
  uint64_t u;
  memcpy(&u, p + 8 * k, 8);
  if (swap) u = __builtin_bswap64(u);
  double d;
  memcpy(&d, &u, 8);
  return d;
}

// The byte-order plausibility test: true when the first vertices with
// finite coordinates (up to 8 of them among the first 64) say that the
// data is in the other order. That takes at least two different such
// vertices, a majority of them against the declared order, and every one
// of them plausible in the other order; a single odd vertex (a NaN, an
// infinity, one huge value first) never flips a file.
static bool other_byte_order(const char *data, int count, int record_size, const VertexFields &f,
                             bool swap) {
  const bool dbl = f.position_is_double;
  const size_t width = dbl ? 24 : 12;
  int sampled = 0, against = 0;
  bool distinct = false;
  const char *first = nullptr;
  for (int i = 0; i < count && i < 64 && sampled < 8; i++) {
    const char *p = data + size_t(i) * record_size + f.position;
    bool finite = true, wrong = false;
    for (int k = 0; k < 3; k++) {
      const OrderHint h = order_hint(stored_coordinate(p, swap, dbl, k));
      finite = finite && h != OrderHint::none;
      wrong = wrong || h == OrderHint::against;
    }
    if (!finite) continue;
    for (int k = 0; k < 3; k++)
      if (order_hint(stored_coordinate(p, !swap, dbl, k)) != OrderHint::supports) return false;
    sampled++;
    against += wrong ? 1 : 0;
    if (!first) {
      first = p;
    } else if (memcmp(first, p, width) != 0) {
      distinct = true;
    }
  }
  return distinct && 2 * against > sampled;
}

// A field of `width` bytes at `offset` lies inside a record of `size` bytes.
static bool fits(int offset, int width, int size) {
  return offset < 0 || int64_t(offset) + width <= size;
}

bool read_vertices_binary(InputBuffer &in, Polyx *mesh, bool &swap_bytes, int count,
                          int record_size, const VertexFields &fields) {
  if (count <= 0) return in.fail("Vertex count %d of [%s] is not positive\n", count, in.name());
  if (record_size < 12 || fields.position < 0)
    return in.fail("Vertices of [%s] have no x, y and z\n", in.name());
  // Fields are copied straight out of the record, so each must lie inside it.
  const int color_width = fields.color_is_double ? 24 : fields.color_is_float ? 12 : 3;
  if (!fits(fields.position, fields.position_is_double ? 24 : 12, record_size) ||
      !fits(fields.normal, fields.normal_is_double ? 24 : 12, record_size) ||
      !fits(fields.color, color_width, record_size) || !fits(fields.confidence, 4, record_size)) {
    return in.fail("Vertex fields of [%s] do not fit in its %d-byte vertex record\n", in.name(),
                   record_size);
  }
  // The header's count must not size the arrays beyond what the input holds.
  const uint64_t needed = uint64_t(count) * uint64_t(record_size);
  if (needed > in.remaining()) {
    return in.fail("Vertex data of [%s] needs %" PRIu64
                   " bytes (%d vertices), but only %zu remain\n",
                   in.name(), needed, count, in.remaining());
  }
  const char *rec = in.cursor();
  const bool dbl = fields.position_is_double;
  if (other_byte_order(rec, count, record_size, fields, swap_bytes)) {
    emit_message(MessageKind::note, "Compensating for bogus endianness.\n");
    swap_bytes = !swap_bytes;
  }
  const bool swap = swap_bytes;
  log_progress("\n  Reading %d vertices... ", count);

  const size_t first = mesh->vertices.size();
  const size_t n = first + size_t(count);
  if (record_size == 12 && fields.position == 0 && !dbl && fields.normal < 0 && fields.color < 0 &&
      fields.confidence < 0) {
    // Positions only: the records have the vertex array's own layout, so
    // they are copied in one block, then swapped in place when needed.
    static_assert(sizeof(point) == 12, "a point is three packed floats");
    mesh->vertices.resize(n);
    point *dst = mesh->vertices.data() + first;
    memcpy(static_cast<void *>(dst), rec, size_t(count) * 12);
    if (swap) {
      for (size_t k = 0; k < size_t(count); k++)
        dst[k] = load_vec(reinterpret_cast<const char *>(&dst[k]), true);
    }
  } else {
    mesh->vertices.resize(n);
    if (fields.normal >= 0) mesh->normals.resize(n);
    if (fields.color >= 0) mesh->colors.resize(n);
    if (fields.confidence >= 0) mesh->confidences.resize(n);
    for (int i = 0; i < count; i++)
      copy_vertex(mesh, first + i, rec + size_t(i) * record_size, swap, fields);
  }
  in.advance(needed);
  return true;
}

// Text records "3 a b c" (a count field, then the indices) read while there
// are any; returns how many were read. The first record of another shape,
// or one that does not parse, is left to the general loop, which reads it
// again from its start.
static int read_text_triangle_run(const char *&p, const char *end, int count,
                                  bool skip_rest_of_line, Polyx *mesh, PendingFaces &pending) {
  std::vector<Face> &faces = mesh->faces;
  int i = 0, lo = INT32_MAX, hi = INT32_MIN;
  const char *q = p;
  for (; i < count; i++) {
    progress_tick(i);
    const char *r = q;
    int k, a, b, c;
    if (!scan_int(r, end, k) || k != 3 || !scan_int(r, end, a) || !scan_int(r, end, b) ||
        !scan_int(r, end, c))
      break;
    lo = std::min(lo, std::min(std::min(a, b), c));
    hi = std::max(hi, std::max(std::max(a, b), c));
    faces.emplace_back(a, b, c);
    if (skip_rest_of_line) r = skip_line_end(find_line_end(r, end), end);
    q = r;
  }
  pending.note_triangles(*mesh, i, lo, hi);
  p = q;
  return i;
}

bool read_faces_ascii(InputBuffer &in, Polyx *mesh, PendingFaces &pending, int count,
                      int fixed_fields, int count_field, int first_index_field,
                      bool skip_rest_of_line) {
  if (count < 0) return in.fail("Face count %d of [%s] is negative\n", count, in.name());
  if (count == 0) return true;
  if (first_index_field < 0) return in.fail("Faces of [%s] have no vertex index list\n", in.name());
  // A face record takes at least two characters per field: reserve no more
  // faces than the rest of the input could hold.
  const size_t could_hold = in.remaining() / 6 + 1;
  mesh->faces.reserve(mesh->faces.size() +
                      (size_t(count) < could_hold ? size_t(count) : could_hold));
  skip_comments(in);
  log_progress("\n  Reading %d faces... ", count);

  const char *p = in.cursor();
  const char *end = in.end();
  int i = 0;
  ProgressMeter meter(size_t(count), "faces");
  // The usual layout (OFF, and PLY with only the list) as a run of triangles.
  if (fixed_fields == 1 && count_field == 0 && first_index_field == 1)
    i = read_text_triangle_run(p, end, count, skip_rest_of_line, mesh, pending);
  std::vector<int> indices;
  bool ok = true;
  for (; i < count && ok; i++) {
    progress_tick(i);
    indices.clear();
    int64_t k = 3;
    for (int64_t j = 0; j < fixed_fields + k; j++) {
      if (j >= first_index_field && j < first_index_field + k) {
        int v;
        if (!scan_int(p, end, v)) {
          in.fail("Couldn't read vertex index %d for face %d in [%s]: found %s\n",
                  int(j - first_index_field), i, in.name(), word_at(p, end).c_str());
          ok = false;
          break;
        }
        indices.push_back(v);
      } else if (j == count_field) {
        int n;
        if (!scan_int(p, end, n)) {
          in.fail("Couldn't read vertex count for face %d in [%s]: found %s\n", i, in.name(),
                  word_at(p, end).c_str());
          ok = false;
          break;
        }
        // A count the rest of the input cannot hold would only grow the
        // index list until the input ends: refuse it at once.
        if (n < 0 || size_t(n) > size_t(end - p) / 2 + 1) {
          in.fail("Face %d in [%s] has an impossible vertex count %d\n", i, in.name(), n);
          ok = false;
          break;
        }
        k = n;
      } else {
        while (p < end && is_space(*p)) ++p;
        if (p == end) {
          in.fail("Face %d of %d in [%s] is cut short by the end of the file\n", i, count,
                  in.name());
          ok = false;
          break;
        }
        while (p < end && !is_space(*p)) ++p;
      }
    }
    if (!ok) break;
    pending.add(mesh, indices.data(), int(indices.size()));
    if (skip_rest_of_line) p = skip_line_end(find_line_end(p, end), end);
  }
  in.advance(size_t(p - in.cursor()));
  return ok;
}

// Reads records of a count byte 3 and three indices while there are any;
// returns how many were read.
// Flattened so that the append is inlined into the loop (left to itself
// the compiler may call out for every face). The index range is kept by one
// select per index: a branch on the order of a face's indices is
// mispredicted on every other face of a scanned mesh.
template <bool swap>
__attribute__((flatten)) static int read_triangle_run(const char *&p, const char *end, int count,
                                                      Polyx *mesh, PendingFaces &pending) {
  std::vector<Face> &faces = mesh->faces;
  int i = 0, lo = INT32_MAX, hi = INT32_MIN;
  const char *q = p;
  const int run = int(std::min<int64_t>(count, (end - q) / 13));
  while (i < run && q[0] == 3) {
    const int a = load_i32(q + 1, swap), b = load_i32(q + 5, swap), c = load_i32(q + 9, swap);
    lo = a < lo ? a : lo;
    lo = b < lo ? b : lo;
    lo = c < lo ? c : lo;
    hi = a > hi ? a : hi;
    hi = b > hi ? b : hi;
    hi = c > hi ? c : hi;
    faces.emplace_back(a, b, c);
    q += 13;
    i++;
  }
  pending.note_triangles(*mesh, i, lo, hi);
  p = q;
  return i;
}

bool read_faces_binary(InputBuffer &in, Polyx *mesh, PendingFaces &pending, bool swap_bytes,
                       int count, int record_size, int count_offset, int list_offset) {
  if (count < 0) return in.fail("Face count %d of [%s] is negative\n", count, in.name());
  if (count == 0) return true;
  if (list_offset < 0) return in.fail("Faces of [%s] have no vertex index list\n", in.name());
  const int count_width =
      list_offset - count_offset == 4 ? 4 : (list_offset - count_offset == 2 ? 2 : 1);
  if (list_offset > record_size ||
      (count_offset >= 0 && int64_t(count_offset) + count_width > list_offset)) {
    return in.fail("Face records of [%s] have an inconsistent layout\n", in.name());
  }
  const size_t trailing = size_t(record_size - list_offset);
  // Every record takes at least its fixed bytes (and 12 bytes of indices
  // when it has no count), so the header's count is checked against the
  // input before anything is reserved.
  const uint64_t min_record = uint64_t(record_size) + (count_offset < 0 ? 12 : 0);
  const uint64_t needed = uint64_t(count) * min_record;
  if (needed > in.remaining()) {
    return in.fail("Face data of [%s] needs at least %" PRIu64
                   " bytes (%d faces), but only %zu remain\n",
                   in.name(), needed, count, in.remaining());
  }
  log_progress("\n  Reading %d faces... ", count);
  mesh->faces.reserve(mesh->faces.size() + size_t(count));

  const char *p = in.cursor();
  const char *end = in.end();
  int i = 0;
  if (count_offset == 0 && list_offset == 1 && trailing == 0) {
    // The usual layout (a count byte, then the indices) read as a run of
    // triangles; the general loop below takes over at the first record
    // that is not a triangle.
    i = swap_bytes ? read_triangle_run<true>(p, end, count, mesh, pending)
                   : read_triangle_run<false>(p, end, count, mesh, pending);
  }
  std::vector<int> indices;
  bool ok = true;
  for (; i < count; i++) {
    if (size_t(end - p) < size_t(list_offset)) {
      ok = in.fail("Face %d of %d in [%s] is cut short by the end of the file\n", i, count,
                   in.name());
      break;
    }
    int64_t k = 3;
    if (count_offset >= 0) {
      if (count_width == 4) {
        k = load_i32(p + count_offset, swap_bytes);
      } else if (count_width == 2) {
        uint16_t u;
        memcpy(&u, p + count_offset, 2);
        k = swap_bytes ? __builtin_bswap16(u) : u;
      } else {
        k = static_cast<unsigned char>(p[count_offset]);
      }
    }
    p += list_offset;
    if (k < 0 || uint64_t(k) * 4 + trailing > size_t(end - p)) {
      ok = in.fail("Face %d in [%s] has vertex count %" PRId64
                   ", more than the rest of the file holds\n",
                   i, in.name(), k);
      break;
    }
    if (k == 3) {
      int v[3] = {load_i32(p, swap_bytes), load_i32(p + 4, swap_bytes),
                  load_i32(p + 8, swap_bytes)};
      pending.add(mesh, v, 3);
    } else {
      indices.resize(size_t(k));
      for (int64_t m = 0; m < k; m++) indices[m] = load_i32(p + 4 * m, swap_bytes);
      pending.add(mesh, indices.data(), int(k));
    }
    p += 4 * k + trailing;
  }
  in.advance(size_t(p - in.cursor()));
  return ok;
}

}  // namespace polyx
