/*
 * Removes the list properties from vertex records so that the ordinary fixed-size vertex readers
 * can do the rest. While the header is read, parse_vertex_list notes for each list its place among
 * the fixed fields and its type widths. For the body, read_vertices_with_lists has gather_binary
 * or gather_text copy the fixed fields into a string, then runs the vertex reader on a second
 * InputBuffer over that string. Both gatherers rely on the lists being in header order, so that
 * their positions never decrease, and move the real input on only when they succeed.
 */
#include "mesh/io/ply_vertex_lists.h"

#include <strings.h>

#include <cinttypes>
#include <string>

namespace polyx {

namespace {

// The size of a scalar type named by the word at p (which must end there),
// 0 for none; *is_integer says whether it is an integer type.
int type_bytes(const char *&p, bool *is_integer) {
  static const struct {
    const char *name;
    int bytes;
    bool integer;
  } types[] = {
      {"char", 1, true},   {"uchar", 1, true},    {"int8", 1, true},    {"uint8", 1, true},
      {"short", 2, true},  {"ushort", 2, true},   {"int16", 2, true},   {"uint16", 2, true},
      {"int", 4, true},    {"uint", 4, true},     {"int32", 4, true},   {"uint32", 4, true},
      {"float", 4, false}, {"float32", 4, false}, {"double", 8, false}, {"float64", 8, false}};
  while (*p == ' ' || *p == '\t') ++p;
  const char *end = p;
  while (*end && !is_space((unsigned char)*end)) ++end;
  for (const auto &t : types) {
    // The whole word has to match, length included, so "int" is not taken for "int16". The
    // caller's p moves past the word only on a match, which lets parse_vertex_list call this twice
    // in a row for the count type and the item type.
    if (size_t(end - p) == strlen(t.name) && strncasecmp(p, t.name, size_t(end - p)) == 0) {
      p = end;
      *is_integer = t.integer;
      return t.bytes;
    }
  }
  return 0;
}

bool cut_short(InputBuffer &in, int i, int count) {
  return in.fail("Vertex %d of %d in [%s] is cut short by the end of the file\n", i, count,
                 in.name());
}

bool too_long(InputBuffer &in, int i, int64_t n) {
  return in.fail("Vertex %d in [%s] has a list of %" PRId64
                 " entries, more than the rest of the file holds\n",
                 i, in.name(), n);
}

// The count can sit at any address inside a record, so it is copied out with memcpy rather than
// read through a wider pointer.
uint32_t load_count(const char *p, int bytes, bool swap) {
  if (bytes == 1) return static_cast<unsigned char>(*p);
  if (bytes == 2) {
    uint16_t u;
    memcpy(&u, p, 2);
    return swap ? __builtin_bswap16(u) : u;
  }
  uint32_t u;
  memcpy(&u, p, 4);
  return swap ? __builtin_bswap32(u) : u;
}

// Copies the fixed bytes of every record into `out`, stepping over the lists.
bool gather_binary(InputBuffer &in, int count, int record_size, bool swap,
                   const std::vector<PlyVertexList> &lists, std::string &out) {
  // The least a record can take is its fixed bytes plus the count of each list, all lists being
  // empty. Testing that total first keeps a huge vertex count from sizing the output buffer.
  uint64_t min_record = uint64_t(record_size);
  for (const PlyVertexList &l : lists) min_record += uint64_t(l.count_bytes);
  if (uint64_t(count) * min_record > in.remaining()) {
    return in.fail("Vertex data of [%s] needs at least %" PRIu64
                   " bytes (%d vertices), but only %zu remain\n",
                   in.name(), uint64_t(count) * min_record, count, in.remaining());
  }
  out.resize(size_t(count) * size_t(record_size));
  const char *p = in.cursor();
  const char *end = in.end();
  char *o = &out[0];
  for (int i = 0; i < count; i++) {
    int done = 0;
    for (const PlyVertexList &l : lists) {
      // Fixed bytes between the previous list and this one. With x, y, z floats, a uchar/int list
      // and a float confidence, at is 12 and record_size 16: 12 bytes are copied, a count of 3
      // steps over 1 + 12 bytes, and the last 4 are copied after the loop. Lists in direct
      // succession share the same at and give 0 here.
      const size_t fixed = size_t(l.at - done);
      if (size_t(end - p) < fixed + size_t(l.count_bytes)) return cut_short(in, i, count);
      memcpy(o, p, fixed);
      o += fixed;
      p += fixed;
      done = l.at;
      int64_t n = load_count(p, l.count_bytes, swap);
      // A 4-byte count is taken as signed, so 0xFFFFFFFF becomes -1 and is refused below instead
      // of standing for four billion entries.
      if (l.count_bytes == 4) n = int32_t(n);
      p += l.count_bytes;
      if (n < 0 || uint64_t(n) * uint64_t(l.item_bytes) > size_t(end - p))
        return too_long(in, i, n);
      p += size_t(n) * size_t(l.item_bytes);
    }
    const size_t fixed = size_t(record_size - done);
    if (size_t(end - p) < fixed) return cut_short(in, i, count);
    memcpy(o, p, fixed);
    o += fixed;
    p += fixed;
  }
  in.advance(size_t(p - in.cursor()));
  return true;
}

// Copies the fixed fields of every record into `out` as one line of words
// per record, stepping over the lists. A record cut short by the end of the
// input is left short; the vertex reader then says which one.
bool gather_text(InputBuffer &in, int count, int record_size,
                 const std::vector<PlyVertexList> &lists, std::string &out) {
  skip_comments(in);
  const char *p = in.cursor();
  const char *end = in.end();
  for (int i = 0; i < count && p < end; i++) {
    size_t next_list = 0;
    // The loop runs one past the last field so that lists declared after every fixed field are
    // stepped over too.
    for (int field = 0; field <= record_size; field++) {
      for (; next_list < lists.size() && lists[next_list].at == field; next_list++) {
        // Some writers declare a list but write none: where the record's
        // line has ended before the list's count, the list is empty.
        const char *q = p;
        while (q < end && !is_line_end(*q) && is_space(*q)) ++q;
        // This applies only after the first field: ahead of it, p still stands at the end of the
        // previous record's line, so a line end there says nothing about this record's list.
        if (field > 0 && (q == end || is_line_end(*q))) continue;
        int n;
        if (!scan_int(p, end, n)) {
          if (p == end || q == end) return cut_short(in, i, count);
          return in.fail("Vertex %d in [%s] has %s where the count of a list belongs\n", i,
                         in.name(), word_at(p, end).c_str());
        }
        // Each entry needs at least a blank and one character. With 9 characters left, 4 entries
        // could fit and a count of 5 is refused.
        if (n < 0 || size_t(n) > size_t(end - p) / 2) return too_long(in, i, n);
        for (int k = 0; k < n; k++) {
          while (p < end && is_space(*p)) ++p;
          if (p == end) return cut_short(in, i, count);
          while (p < end && !is_space(*p)) ++p;
        }
      }
      if (field == record_size) break;
      while (p < end && is_space(*p)) ++p;
      if (p == end) break;
      const char *word = p;
      while (p < end && !is_space(*p)) ++p;
      out.append(word, size_t(p - word));
      out += ' ';
    }
    out += '\n';
  }
  in.advance(size_t(p - in.cursor()));
  return true;
}

}  // namespace

bool parse_vertex_list(const char *line, int at, PlyVertexList *list) {
  if (strncasecmp(line, "property list ", 14) != 0) return false;
  const char *p = line + 14;
  bool count_is_integer, item_is_integer;
  const int count_bytes = type_bytes(p, &count_is_integer);
  if (!count_bytes || !count_is_integer) return false;
  const int item_bytes = type_bytes(p, &item_is_integer);
  if (!item_bytes) return false;
  list->at = at;
  list->count_bytes = count_bytes;
  list->item_bytes = item_bytes;
  return true;
}

bool read_vertices_with_lists(InputBuffer &in, Polyx *mesh, bool binary, bool &swap_bytes,
                              int count, int record_size, const VertexFields &fields,
                              const std::vector<PlyVertexList> &lists) {
  // A count that is not positive is the vertex reader's to refuse.
  std::string fixed;
  // Otherwise fixed stays empty and the count goes on to the vertex reader unchanged.
  if (count > 0) {
    const bool ok = binary ? gather_binary(in, count, record_size, swap_bytes, lists, fixed)
                           : gather_text(in, count, record_size, lists, fixed);
    if (!ok) return false;
  }
  // The gathered binary records are still in the file's byte order, hence swap_bytes is passed on
  // below. The string is declared before this buffer and so outlives it.
  InputBuffer records(in.name());
  records.report_failures_to(&in);
  records.assign(fixed.data(), fixed.size());
  return binary ? read_vertices_binary(records, mesh, swap_bytes, count, record_size, fields)
                : read_vertices_ascii(records, mesh, count, record_size, fields);
}

}  // namespace polyx
