#include "mesh/io/off_reader.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mesh/io/read_records.h"

namespace polyx {

namespace {

// Past white space and '#' comments, through the end of their lines.
const char *past_comments(const char *p, const char *end) {
  for (;;) {
    while (p < end && is_space(*p)) ++p;
    if (p == end || *p != '#') return p;
    p = find_line_end(p, end);
  }
}

// Whether a number read up to q is a word of its own: "4", not the "4" of
// "4.5" or the "-0" of "-0.94".
bool ends_word(const char *q, const char *end) { return q == end || is_space(*q) || *q == '#'; }

bool scan_whole(const char *&p, const char *end, int &value) {
  const char *q = p;
  if (!scan_int(q, end, value) || !ends_word(q, end)) return false;
  p = q;
  return true;
}

// The values on the line [p, eol) before any comment; -1 when a word is
// no number.
int values_on_line(const char *p, const char *eol) {
  for (int n = 0;; n++) {
    while (p < eol && is_space(*p)) ++p;
    if (p == eol || *p == '#') return n;
    float value;
    if (!scan_float(p, eol, value) || !ends_word(p, eol)) return -1;
  }
}

// The end of the line at p, or nullptr when it runs on past 1023
// characters: no line of counts, vertex or face is that long, and binary
// data need not be searched to its end.
const char *short_line_end(const char *p, const char *end) {
  const size_t longest = 1023;
  const char *stop = size_t(end - p) > longest ? p + longest : end;
  const char *eol = find_line_end(p, stop);
  return eol == stop && stop != end ? nullptr : eol;
}

// Whether the line [p, eol) begins with a face: at least three corners,
// each a vertex of the `vertices`.
bool is_face_line(const char *p, const char *eol, int vertices) {
  int corners, index;
  if (!scan_whole(p, eol, corners) || corners < 3) return false;
  for (int i = 0; i < corners; i++)
    if (!scan_whole(p, eol, index) || index < 0 || index >= vertices) return false;
  return true;
}

bool is_integer_word(const char *p, const char *end) {
  if (p < end && (*p == '+' || *p == '-')) ++p;
  if (p == end) return false;
  for (; p < end; ++p)
    if (unsigned(*p - '0') > 9) return false;
  return true;
}

// The vertices of a file with colours, one line each: x y z, the normal
// (N), 3 or 4 colour values, the texture coordinates (ST). The number of
// colour values is told from the number of words on the line.
bool read_colored_vertices(InputBuffer &in, Polyx *mesh, int count, const OffKeyword &kw) {
  if (count <= 0) return in.fail("Vertex count %d of [%s] is not positive\n", count, in.name());
  const int before = kw.normal ? 6 : 3, after = kw.texture ? 2 : 0;
  // Each value takes at least two characters: reserve no more than that.
  const size_t could_hold = in.remaining() / (2 * size_t(before + 3 + after)) + 1;
  const size_t first = mesh->vertices.size();
  const size_t expect = size_t(count) < could_hold ? size_t(count) : could_hold;
  mesh->vertices.reserve(first + expect);
  mesh->colors.reserve(first + expect);
  log_progress("\n  Reading %d vertices... ", count);

  bool all_integers = true;
  float largest = 0;
  const char *p = in.cursor();
  const char *end = in.end();
  for (int i = 0; i < count; i++) {
    while (p < end && is_space(*p)) ++p;
    if (p == end) {
      return in.fail("Vertex %d of %d in [%s] cannot be read: found the end of the file\n", i,
                     count, in.name());
    }
    const char *eol = find_line_end(p, end);
    int words = 0;
    for (const char *q = p; q < eol;) {
      while (q < eol && is_space(*q)) ++q;
      if (q == eol) break;
      words++;
      while (q < eol && !is_space(*q)) ++q;
    }
    const int color_values = words - before - after;
    if (color_values < 3 || color_values > 4) {
      return in.fail(
          "Vertex %d of %d in [%s] has %d values on its line, but a %s vertex has %d or %d\n", i,
          count, in.name(), words, kw.text, before + 3 + after, before + 4 + after);
    }
    point pos;
    Color col;
    const char *q = p;
    bool ok = scan_float(q, eol, pos.x) && scan_float(q, eol, pos.y) && scan_float(q, eol, pos.z);
    for (int k = 3; ok && k < before; k++) {
      float unused;
      ok = scan_float(q, eol, unused);
    }
    // The alpha is read only to tell 0..255 integers from 0..1 values.
    for (int k = 0; ok && k < color_values; k++) {
      while (q < eol && is_space(*q)) ++q;
      const char *word = q;
      float value;
      ok = scan_float(q, eol, value);
      // A word such as "255x" is refused rather than read as 255.
      ok = ok && (q == eol || is_space(*q));
      if (ok) {
        if (k < 3) col[k] = value;
        all_integers = all_integers && is_integer_word(word, q);
        largest = value > largest ? value : largest;
      }
    }
    if (!ok) {
      return in.fail("Vertex %d of %d in [%s] cannot be read: found %s\n", i, count, in.name(),
                     word_at(q, eol).c_str());
    }
    mesh->vertices.push_back(pos);
    mesh->colors.push_back(col);
    p = eol;
  }
  in.advance(size_t(p - in.cursor()));
  // Integers 0..255 are the usual byte colours; a file of only 0 and 1
  // (alpha included) cannot be told from one of 0..1 values and is taken
  // as the latter.
  if (all_integers && largest > 1) {
    for (size_t i = first; i < mesh->colors.size(); i++) {
      Color &c = mesh->colors[i];
      c = Color(c.r * byte_color_scale, c.g * byte_color_scale, c.b * byte_color_scale);
    }
  }
  return true;
}

// A copy of the rest of the input with every comment, from '#' to the end
// of its line, made blank, so that the record readers see only values.
void blank_comments(const InputBuffer &in, InputBuffer *out) {
  std::string text(in.cursor(), in.remaining());
  bool in_comment = false;
  for (char &c : text) {
    if (c == '#') in_comment = true;
    if (is_line_end(c)) in_comment = false;
    if (in_comment) c = ' ';
  }
  out->assign(text.data(), text.size());
}

}  // namespace

bool parse_off_keyword(const char *word, size_t length, OffKeyword *keyword) {
  if (length < 3 || length >= sizeof keyword->text || memcmp(word + length - 3, "OFF", 3) != 0)
    return false;
  OffKeyword kw;
  for (size_t i = 0; i + 3 < length; i++) {
    bool *flag = nullptr;
    switch (word[i]) {
      case 'S':
        if (i + 4 < length && word[i + 1] == 'T') flag = &kw.texture;
        i++;
        break;
      case 'C': flag = &kw.color; break;
      case 'N': flag = &kw.normal; break;
      case '4': flag = &kw.four; break;
      case 'n': flag = &kw.dimension; break;
    }
    if (!flag || *flag) return false;
    *flag = true;
  }
  memcpy(kw.text, word, length);
  kw.text[length] = '\0';
  *keyword = kw;
  return true;
}

bool off_without_keyword(const char *p, const char *end, OffKeyword *keyword) {
  // Enough lines to tell such a file from SM, whose first line holds one
  // count, and from other text that merely begins with numbers.
  const int lines_checked = 16;
  p = past_comments(p, end);
  const char *eol = short_line_end(p, end);
  if (!eol) return false;
  int counts[3] = {0, 0, 0};
  int n = 0;
  while (n < 3 && scan_whole(p, eol, counts[n])) n++;
  if (n < 2 || values_on_line(p, eol) != 0 || counts[0] < 1 || counts[1] < 0 || counts[2] < 0)
    return false;
  int values = 0;
  for (int i = 0; i < counts[0] && i < lines_checked; i++) {
    p = past_comments(eol, end);
    eol = short_line_end(p, end);
    const int here = eol ? values_on_line(p, eol) : -1;
    if (here < 3 || (i > 0 && here != values)) return false;
    values = here;
  }
  if (counts[0] <= lines_checked && counts[1] > 0) {
    p = past_comments(eol, end);
    eol = short_line_end(p, end);
    if (!eol || !is_face_line(p, eol, counts[0])) return false;
  }
  // By the number of values of a vertex; where a normal and a colour of 3
  // have the same size, the normal is taken, which leaves the position
  // right and invents no colour.
  static const char *const variants[] = {nullptr, nullptr,   nullptr,  "OFF",    nullptr,
                                         "STOFF", "NOFF",    "COFF",   "STNOFF", nullptr,
                                         "CNOFF", "STCNOFF", "STCNOFF"};
  if (values >= int(sizeof variants / sizeof *variants) || !variants[values]) return false;
  return parse_off_keyword(variants[values], strlen(variants[values]), keyword);
}

bool read_off(InputBuffer &in, Polyx *mesh, PendingFaces &pending, const OffKeyword &kw) {
  if (kw.four) {
    return in.fail("[%s] is a 4-D OFF file (%s); only 3-D vertices are read\n", in.name(), kw.text);
  }
  {
    const char *p = in.cursor();
    while (p < in.end() && (*p == ' ' || *p == '\t')) ++p;
    if (in.end() - p >= 6 && memcmp(p, "BINARY", 6) == 0)
      return in.fail("[%s] is a binary OFF file (%s BINARY), which is not read\n", in.name(),
                     kw.text);
  }
  // Only a file with comments is copied; any other is read where it lies.
  InputBuffer uncommented(in.name());
  uncommented.report_failures_to(&in);
  InputBuffer *src = &in;
  if (memchr(in.cursor(), '#', in.remaining())) {
    blank_comments(in, &uncommented);
    src = &uncommented;
  }
  skip_comments(*src);
  if (kw.dimension) {
    int dimension;
    if (!src->scan_int(dimension)) {
      return in.fail("[%s] (%s) lacks its dimension: found %s\n", in.name(), kw.text,
                     word_at(src->cursor(), src->end()).c_str());
    }
    if (dimension != 3) {
      return in.fail("[%s] is an OFF file of dimension %d (%s); only 3-D vertices are read\n",
                     in.name(), dimension, kw.text);
    }
    skip_comments(*src);
  }
  char line[1024];
  if (!src->read_line(line, sizeof line))
    return in.fail("OFF file [%s] ends before its vertex and face counts\n", in.name());
  // The counts are taken from this one line only, as sscanf would.
  const char *p = line;
  const char *end = line + strlen(line);
  int vertex_count, face_count;
  if (!scan_int(p, end, vertex_count) || !scan_int(p, end, face_count)) {
    return in.fail("OFF file [%s] lacks its vertex and face counts: found %s\n", in.name(),
                   word_at(p, end).c_str());
  }

  if (kw.color) {
    if (!read_colored_vertices(*src, mesh, vertex_count, kw)) return false;
  } else {
    // Normals and texture coordinates are fields that are skipped.
    const int fields = 3 + (kw.normal ? 3 : 0) + (kw.texture ? 2 : 0);
    VertexFields xyz;
    if (!read_vertices_ascii(*src, mesh, vertex_count, fields, xyz)) return false;
  }
  return read_faces_ascii(*src, mesh, pending, face_count, 1, 0, 1, true);
}

bool read_sm(InputBuffer &in, Polyx *mesh, PendingFaces &pending) {
  const char *p = in.cursor();
  int vertex_count;
  if (!scan_int(p, in.end(), vertex_count)) {
    return in.fail("SM file [%s] lacks its vertex count: found %s\n", in.name(),
                   word_at(in.cursor(), in.end()).c_str());
  }
  if (!ends_word(p, in.end())) {
    return in.fail("SM file [%s] has a vertex count that is not a whole number: found %s\n",
                   in.name(), word_at(in.cursor(), in.end()).c_str());
  }
  in.advance(size_t(p - in.cursor()));
  VertexFields xyz;
  if (!read_vertices_ascii(in, mesh, vertex_count, 3, xyz)) return false;
  skip_comments(in);
  if (in.at_end()) return true;  // no faces: a point set
  p = in.cursor();
  int face_count;
  if (!scan_whole(p, in.end(), face_count)) {
    return in.fail("SM file [%s] has a face count that is not a whole number: found %s\n",
                   in.name(), word_at(in.cursor(), in.end()).c_str());
  }
  in.advance(size_t(p - in.cursor()));
  if (!read_faces_ascii(in, mesh, pending, face_count, 0, -1, 0, false)) return false;
  // The writer closes the file with "0 0": counts of nothing more.
  for (skip_comments(in); !in.at_end(); skip_comments(in)) {
    p = in.cursor();
    int zero;
    if (!scan_whole(p, in.end(), zero) || zero != 0) {
      return in.fail("SM file [%s] goes on after its %d faces: found %s\n", in.name(), face_count,
                     word_at(in.cursor(), in.end()).c_str());
    }
    in.advance(size_t(p - in.cursor()));
  }
  return true;
}

}  // namespace polyx
