#include "mesh/io/ply_reader.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "mesh/io/ply_vertex_lists.h"
#include "mesh/io/read_records.h"
#include "mesh/progress.h"

namespace polyx {

namespace {

enum class Geometry { none, faces, strips, grid };

// What the header says about the body.
struct PlyLayout {
  bool binary = false;
  bool swap_bytes = false;
  int64_t pre_skip = 0, mid_skip = 0;  // bytes (binary) or words (text)
  int vertex_count = 0;
  int vertex_size = 0;
  VertexFields fields;
  // List properties of the vertex element, which are stepped over.
  std::vector<PlyVertexList> vertex_lists;
  Geometry geometry = Geometry::none;
  int face_count = 0, face_size = 0, count_offset = -1, list_offset = -1;
  int grid_count = 0;
};

// Element records beyond this size cannot come from a real file; the bound
// keeps every size and offset sum far from int overflow.
const int max_record_size = 1 << 28;
// Skip totals saturate here; the body compares them with the bytes left.
const int64_t max_skip = int64_t(1) << 62;

struct HeaderLines {
  InputBuffer &in;
  char line[1024];
  bool next() {
    if (in.read_line(line, sizeof line)) return true;
    return in.fail("Header of [%s] ends before its \"end_header\" line\n", in.name());
  }
  // The current line without its line end, for messages.
  std::string shown() const {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  bool is(const char *keyword) const { return strncasecmp(line, keyword, strlen(keyword)) == 0; }
  bool is_any(const char *const *keywords) const {
    for (; *keywords; ++keywords)
      if (is(*keywords)) return true;
    return false;
  }
};

// The vertex index list of a face element, "property list <count type>
// <index type> vertex_indices" (or "vertex_index") with any 1-, 2- or 4-byte integer count
// and int or uint indices (both read as signed 32 bits); returns the
// count's width in bytes, 0 for any other line. A one- or two-byte count is
// read unsigned whatever its declared signedness.
int face_list_count_width(const char *line) {
  static const struct {
    const char *name;
    int bytes;
  } counts[] = {{"char", 1},  {"uchar", 1},  {"int8", 1},  {"uint8", 1},
                {"short", 2}, {"ushort", 2}, {"int16", 2}, {"uint16", 2},
                {"int", 4},   {"uint", 4},   {"int32", 4}, {"uint32", 4}};
  static const char *const indices[] = {"int", "uint", "int32", "uint32"};
  if (strncasecmp(line, "property list ", 14) != 0) return 0;
  const char *p = line + 14;
  // A type name counts only when a blank follows it, so "int" is not taken
  // for the start of "int16".
  auto take = [&p](const char *name) {
    const size_t n = strlen(name);
    if (strncasecmp(p, name, n) != 0 || p[n] != ' ') return false;
    p += n + 1;
    return true;
  };
  int width = 0;
  for (const auto &c : counts) {
    if (take(c.name)) {
      width = c.bytes;
      break;
    }
  }
  if (!width) return 0;
  bool index_ok = false;
  for (const char *name : indices)
    if (!index_ok && take(name)) index_ok = true;
  if (!index_ok) return 0;
  return strncasecmp(p, "vertex_indices", 14) == 0 || strncasecmp(p, "vertex_index", 12) == 0
             ? width
             : 0;
}

const char *const strip_lists[] = {"property list int int vertex_indices",
                                   "property list int32 int32 vertex_indices", nullptr};
const char *const grid_lists[] = {
    "property list uchar int vertex_indices", "property list uint8 int32 vertex_indices",
    "property list char int vertex_indices", "property list int8 int32 vertex_indices", nullptr};

// sscanf(line, "<pattern> %d", &value): the pattern's letters must match
// exactly, each blank in it matches any run of white space (even none).
bool scan_keyword_int(const char *line, const char *pattern, int &value) {
  for (; *pattern; ++pattern) {
    if (is_space(*pattern)) {
      while (is_space(*line)) ++line;
    } else if (*line++ != *pattern) {
      return false;
    }
  }
  return scan_int(line, line + strlen(line), value);
}

// sscanf(line, "element %s %d"): the count, or 0 when it does not parse.
int scan_element_count(const char *line) {
  if (strncmp(line, "element", 7) != 0) return 0;
  line += 7;
  while (is_space(*line)) ++line;
  if (!*line) return 0;
  while (*line && !is_space(*line)) ++line;
  int count = 0;
  return scan_int(line, line + strlen(line), count) ? count : 0;
}

bool add_property_size(HeaderLines &h, int &size, bool binary) {
  if (!ply_type_size(h.line, size, binary, h.in)) return false;
  if (size > max_record_size)
    return h.in.fail("An element of [%s] has records over %d bytes\n", h.in.name(),
                     max_record_size);
  return true;
}

// An element that is not read: its properties' sizes times its count go to
// `skip`. Leaves the first line after its properties in h.line.
bool skip_element(HeaderLines &h, bool binary, int64_t &skip) {
  const int count = scan_element_count(h.line);
  // A negative count would skip backwards.
  if (count < 0)
    return h.in.fail("An element of [%s] has the negative count %d\n", h.in.name(), count);
  int size = 0;
  if (!h.next()) return false;
  while (h.is("property")) {
    if (!add_property_size(h, size, binary) || !h.next()) return false;
  }
  skip += int64_t(count) * size;
  if (skip > max_skip) skip = max_skip;
  return true;
}

// After the required list line of strips or a grid: remaining property
// lines must still be valid, then everything up to "end_header" is ignored.
bool finish_geometry_element(HeaderLines &h, PlyLayout &ply) {
  if (!h.next()) return false;
  while (h.is("property")) {
    if (!add_property_size(h, ply.face_size, ply.binary) || !h.next()) return false;
  }
  while (!h.is("end_header")) {
    if (!h.next()) return false;
  }
  return true;
}

bool read_vertex_properties(HeaderLines &h, PlyLayout &ply) {
  int size = 0;
  VertexFields &f = ply.fields;
  f.position = f.normal = f.color = f.confidence = -1;
  f.color_is_float = f.position_is_double = f.normal_is_double = f.color_is_double = false;
  if (!h.next()) return false;
  while (h.is("property")) {
    // Doubles are taken too, and narrowed to float.
    if (h.is("property float x") || h.is("property float32 x")) {
      f.position = size;
      f.position_is_double = false;
    } else if (h.is("property double x") || h.is("property float64 x")) {
      f.position = size;
      f.position_is_double = true;
    } else if (h.is("property float nx") || h.is("property float32 nx")) {
      f.normal = size;
      f.normal_is_double = false;
    } else if (h.is("property double nx") || h.is("property float64 nx")) {
      f.normal = size;
      f.normal_is_double = true;
    } else if (h.is("property uchar diffuse_red") || h.is("property uint8 diffuse_red") ||
               h.is("property uchar red") || h.is("property uint8 red")) {
      f.color = size;
      f.color_is_float = f.color_is_double = false;
    } else if (h.is("property float diffuse_red") || h.is("property float32 diffuse_red") ||
               h.is("property float red") || h.is("property float32 red")) {
      f.color = size;
      f.color_is_float = true;
      f.color_is_double = false;
    } else if (h.is("property double diffuse_red") || h.is("property float64 diffuse_red") ||
               h.is("property double red") || h.is("property float64 red")) {
      f.color = size;
      f.color_is_float = f.color_is_double = true;
    } else if (h.is("property float confidence") || h.is("property float32 confidence")) {
      f.confidence = size;
    } else if (h.is("property list ")) {
      // A list takes no room in the record of fixed fields that the vertex
      // readers see: it is stepped over while the records are gathered.
      PlyVertexList list;
      if (!parse_vertex_list(h.line, size, &list)) {
        return h.in.fail("Unsupported vertex property in [%s]: %s\n", h.in.name(),
                         h.shown().c_str());
      }
      ply.vertex_lists.push_back(list);
      if (!h.next()) return false;
      continue;
    }
    if (!add_property_size(h, size, ply.binary) || !h.next()) return false;
  }
  ply.vertex_size = size;
  return true;
}

bool no_count(HeaderLines &h) {
  return h.in.fail("Element line \"%s\" in [%s] has no count\n", h.shown().c_str(), h.in.name());
}

// A strip or grid element whose first property is not the index list it needs.
bool wrong_list(HeaderLines &h, const char *what, const char *needed) {
  return h.in.fail("%s of [%s] need the property \"%s\", not \"%s\"\n", what, h.in.name(), needed,
                   h.shown().c_str());
}

bool read_face_properties(HeaderLines &h, PlyLayout &ply) {
  if (!scan_keyword_int(h.line, "element face", ply.face_count)) return no_count(h);
  if (!h.next()) return false;
  while (h.is("property")) {
    if (const int width = face_list_count_width(h.line)) {
      ply.count_offset = ply.face_size;
      ply.list_offset = ply.face_size = ply.face_size + (ply.binary ? width : 1);
    } else if (!add_property_size(h, ply.face_size, ply.binary)) {
      return false;
    }
    if (!h.next()) return false;
  }
  while (!h.is("end_header")) {
    if (!h.next()) return false;
  }
  return true;
}

bool read_header(InputBuffer &in, Polyx *mesh, PlyLayout &ply) {
  HeaderLines h{in, {}};
  do {
    if (!h.next()) return false;
  } while (is_space(h.line[0]));

  if (h.is("format binary_big_endian 1.0")) {
    ply.binary = true;
    ply.swap_bytes = machine_is_little_endian();
  } else if (h.is("format binary_little_endian 1.0")) {
    ply.binary = true;
    ply.swap_bytes = !machine_is_little_endian();
  } else if (h.is("format ascii 1.0")) {
    ply.binary = false;
  } else {
    return in.fail("Unknown ply format or version in [%s]: \"%s\"\n", in.name(), h.shown().c_str());
  }

  if (!h.next()) return false;
  while (h.is("obj_info") || h.is("comment")) {
    if (h.is("obj_info num_cols")) scan_keyword_int(h.line, "obj_info num_cols", mesh->grid_width);
    if (h.is("obj_info num_rows")) scan_keyword_int(h.line, "obj_info num_rows", mesh->grid_height);
    if (!h.next()) return false;
  }

  while (!h.is("end_header") && !h.is("element vertex")) {
    if (!skip_element(h, ply.binary, ply.pre_skip)) return false;
  }
  if (!scan_keyword_int(h.line, "element vertex", ply.vertex_count)) {
    return in.fail("Expected \"element vertex\" in [%s], found \"%s\"\n", in.name(),
                   h.shown().c_str());
  }
  if (!read_vertex_properties(h, ply)) return false;

  for (;;) {
    if (h.is("end_header")) break;
    if (h.is("element face")) {
      ply.geometry = Geometry::faces;
      if (!read_face_properties(h, ply)) return false;
      break;
    }
    if (h.is("element tristrips")) {
      ply.geometry = Geometry::strips;
      if (!h.next()) return false;
      if (!h.is_any(strip_lists)) return wrong_list(h, "Triangle strips", strip_lists[0]);
      if (!finish_geometry_element(h, ply)) return false;
      break;
    }
    if (h.is("element range_grid")) {
      ply.geometry = Geometry::grid;
      if (!scan_keyword_int(h.line, "element range_grid", ply.grid_count)) return no_count(h);
      // Missing (negative) dimensions count as a mismatch too; the product
      // is taken in 64 bits so that it cannot wrap onto the count.
      const int64_t cells = int64_t(mesh->grid_height) * mesh->grid_width;
      if (mesh->grid_height < 0 || mesh->grid_width < 0 || cells != ply.grid_count) {
        return in.fail(
            "Range grid size does not equal num_rows*num_cols in [%s]: %d cells, %d rows, %d "
            "columns\n",
            in.name(), ply.grid_count, mesh->grid_height, mesh->grid_width);
      }
      if (!h.next()) return false;
      if (!h.is_any(grid_lists)) return wrong_list(h, "Range grids", grid_lists[0]);
      if (!finish_geometry_element(h, ply)) return false;
      break;
    }
    if (!skip_element(h, ply.binary, ply.mid_skip)) return false;
  }

  if (ply.binary && h.line[10] == '\r') {
    emit_message(MessageKind::note,
                 "Warning!  Possibly corrupt file\n"
                 "     If things don't work, make sure this file was transferred in BINARY, not "
                 "ASCII mode\n");
  }
  return true;
}

bool skip_body(InputBuffer &in, const PlyLayout &ply, int64_t amount) {
  if (!ply.binary) {
    for (int64_t i = 0; i < amount; i++) {
      if (!in.skip_word()) {
        return in.fail("Skipped elements of [%s] end after %" PRId64 " of their %" PRId64
                       " values\n",
                       in.name(), i, amount);
      }
    }
    return true;
  }
  if (!in.skip_bytes(uint64_t(amount))) {
    return in.fail("Skipped elements of [%s] need %" PRId64 " bytes, but only %zu remain\n",
                   in.name(), amount, in.remaining());
  }
  return true;
}

bool read_int(InputBuffer &in, const PlyLayout &ply, int &v) {
  if (!ply.binary) return in.scan_int(v);
  uint32_t u;
  if (!in.read_bytes(&u, 4)) return false;
  v = int(ply.swap_bytes ? __builtin_bswap32(u) : u);
  return true;
}

bool read_grid(InputBuffer &in, Polyx *mesh, const PlyLayout &ply) {
  // Every cell takes at least one byte (binary) or two characters (text),
  // so a cell count beyond that is refused before the grid is sized.
  const size_t could_hold = ply.binary ? in.remaining() : in.remaining() / 2 + 1;
  if (size_t(ply.grid_count) > could_hold) {
    return in.fail("Range grid of [%s] has %d cells, more than the rest of the file holds\n",
                   in.name(), ply.grid_count);
  }
  log_progress("\n  Reading range grid... ");
  mesh->grid.assign(size_t(ply.grid_count), -1);
  auto cut_short = [&](size_t cell) {
    return in.fail(
        "Range grid cell %zu of %d in [%s] cannot be read: found %s\n", cell, ply.grid_count,
        in.name(),
        ply.binary && !in.at_end() ? "too few bytes" : word_at(in.cursor(), in.end()).c_str());
  };
  for (size_t i = 0; i < mesh->grid.size(); i++) {
    int &cell = mesh->grid[i];
    int n;
    if (ply.binary) {
      int c = in.get();
      if (c < 0) return cut_short(i);
      n = c;
    } else if (!in.scan_int(n)) {
      return cut_short(i);
    }
    // The last of several indices wins.
    for (int k = 0; k < n; k++)
      if (!read_int(in, ply, cell)) return cut_short(i);
  }
  mesh->triangulate_grid();
  return true;
}

// Strip entries index the vertices directly when drawn or unpacked, so they
// are checked here: -1 ends a strip in the terminated form; a list not
// ending in -1 is kept as length-prefixed and must parse as such.
bool check_strips(InputBuffer &in, const Polyx &mesh) {
  const char *name = in.name();
  const std::vector<int> &s = mesh.strips;
  const int64_t nv = int64_t(mesh.vertices.size());
  auto bad_index = [&](size_t i) {
    return in.fail("Strip entry %zu in [%s] has vertex index %d, but the file has %" PRId64
                   " vertices\n",
                   i, name, s[i], nv);
  };
  if (s.empty()) return true;
  if (s.back() == -1) {
    for (size_t i = 0; i < s.size(); i++)
      if (s[i] != -1 && (s[i] < 0 || s[i] >= nv)) return bad_index(i);
    return true;
  }
  for (size_t i = 0; i < s.size();) {
    const int len = s[i];
    if (len < 0 || size_t(len) > s.size() - i - 1) {
      return in.fail("Strip entry %zu in [%s] has strip length %d, more than the entries left\n", i,
                     name, len);
    }
    for (size_t k = i + 1; k <= i + size_t(len); k++)
      if (s[k] < 0 || s[k] >= nv) return bad_index(k);
    i += size_t(len) + 1;
  }
  return true;
}

bool read_strips(InputBuffer &in, Polyx *mesh, const PlyLayout &ply) {
  if (!ply.binary) skip_comments(in);
  int len;
  if (!read_int(in, ply, len)) {
    return in.fail("Triangle strips of [%s] lack their entry count: found %s\n", in.name(),
                   ply.binary ? "too few bytes" : word_at(in.cursor(), in.end()).c_str());
  }
  const size_t could_hold = ply.binary ? in.remaining() / 4 : in.remaining() / 2 + 1;
  if (len < 0 || size_t(len) > could_hold) {
    return in.fail(
        "Triangle strips of [%s] claim %d entries, more than the rest of the file holds\n",
        in.name(), len);
  }
  const size_t first = mesh->strips.size();
  mesh->strips.resize(first + size_t(len));
  log_progress("\n  Reading triangle strips... ");
  int *dst = mesh->strips.data() + first;
  if (ply.binary) {
    in.read_bytes(dst, size_t(len) * 4);
    if (ply.swap_bytes) {
      for (int i = 0; i < len; i++) dst[i] = int(__builtin_bswap32(uint32_t(dst[i])));
    }
  } else {
    skip_comments(in);
    for (int i = 0; i < len; i++) {
      if (!in.scan_int(dst[i])) {
        return in.fail("Triangle strip entry %d of %d in [%s] cannot be read: found %s\n", i, len,
                       in.name(), word_at(in.cursor(), in.end()).c_str());
      }
    }
  }
  if (!check_strips(in, *mesh)) return false;
  mesh->convert_strips(Polyx::StripForm::length_prefixed);
  return true;
}

}  // namespace

bool ply_type_size(const char *line, int &size, bool binary, InputBuffer &in) {
  static const struct {
    const char *name;
    int bytes;
  } types[] = {{"char", 1},   {"uchar", 1},   {"int8", 1},   {"uint8", 1},
               {"short", 2},  {"ushort", 2},  {"int16", 2},  {"uint16", 2},
               {"int", 4},    {"uint", 4},    {"float", 4},  {"int32", 4},
               {"uint32", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
  if (strncasecmp(line, "property ", 9) == 0) {
    const char *rest = line + 9;
    size_t best_len = 0;
    int best = 0;
    for (const auto &t : types) {
      size_t n = strlen(t.name);
      if (n > best_len && strncasecmp(rest, t.name, n) == 0) {
        best_len = n;
        best = t.bytes;
      }
    }
    if (best_len) {
      size += binary ? best : 1;
      return true;
    }
  }
  std::string shown(line);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  return in.fail("Unsupported vertex property in [%s]: %s\n", in.name(), shown.c_str());
}

bool read_ply(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  PlyLayout ply;
  if (!read_header(in, mesh, ply)) return false;

  if (!skip_body(in, ply, ply.pre_skip)) return false;
  bool vertices_ok;
  if (!ply.vertex_lists.empty()) {
    vertices_ok = read_vertices_with_lists(in, mesh, ply.binary, ply.swap_bytes, ply.vertex_count,
                                           ply.vertex_size, ply.fields, ply.vertex_lists);
  } else {
    vertices_ok =
        ply.binary ? read_vertices_binary(in, mesh, ply.swap_bytes, ply.vertex_count,
                                          ply.vertex_size, ply.fields)
                   : read_vertices_ascii(in, mesh, ply.vertex_count, ply.vertex_size, ply.fields);
  }
  if (!vertices_ok) return false;
  if (!skip_body(in, ply, ply.mid_skip)) return false;

  if (ply.geometry == Geometry::grid && ply.grid_count != 0) return read_grid(in, mesh, ply);
  if (ply.geometry == Geometry::strips) return read_strips(in, mesh, ply);
  if (ply.geometry == Geometry::faces && ply.face_count != 0) {
    return ply.binary ? read_faces_binary(in, mesh, pending, ply.swap_bytes, ply.face_count,
                                          ply.face_size, ply.count_offset, ply.list_offset)
                      : read_faces_ascii(in, mesh, pending, ply.face_count, ply.face_size,
                                         ply.count_offset, ply.list_offset, false);
  }
  return true;
}

}  // namespace polyx
