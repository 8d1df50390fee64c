// Record readers shared by the mesh file formats.
//
// They read vertex and face records from an InputBuffer into a Polyx,
// appending to its arrays, and return false on a failure (a missing or
// unconvertible field, the end of input) after one line through in.fail
// that names the file and what is wrong. Counts from a file are never
// trusted for allocation: binary readers check the bytes left before they
// grow an array, text readers grow as records are actually read.
#pragma once

#include <string>

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"

namespace polyx {

// The scale of colours stored as integers 0..255, as a float constant.
constexpr float byte_color_scale = 1.0f / 255.0f;

// Where the fields of a vertex record are: field indices in a text file,
// byte offsets in a binary one; -1 for a field the file does not carry.
// The position, normal and colour are three consecutive values each.
struct VertexFields {
  int position = 0;
  int normal = -1;
  int color = -1;
  bool color_is_float = false;  // else unsigned bytes (text: integers) / 255
  int confidence = -1;
  // Binary records only: the values are 8-byte doubles, read as floats.
  // A double colour is a float colour too (color_is_float set).
  bool position_is_double = false, normal_is_double = false, color_is_double = false;
};

// For messages: the word at p (after white space), quoted, at most 24
// characters with unprintable ones as '?', or "the end of the file".
std::string word_at(const char *p, const char *end);

// Skips white space and '#' comments (through the end of their line); stops at
// the first other character or at the end of input.
void skip_comments(InputBuffer &in);

// `count` text vertex records of `fields_per_vertex` white-space-separated
// fields each. Fails for count <= 0, fewer than 3 fields or no position.
bool read_vertices_ascii(InputBuffer &in, Polyx *mesh, int count, int fields_per_vertex,
                         const VertexFields &fields);

// `count` binary records of `record_size` bytes; floats are 4 bytes, colour
// bytes are unsigned. `swap_bytes` says whether the data's byte order
// differs from the machine's; first vertices that are mostly implausible in
// that order (coordinates beyond 1e10, or tiny but not zero; NaN and
// infinities say nothing) and all plausible in the other, at least two
// different ones, flip it (with a message on standard error), and the
// flipped value holds for the rest of the file. Fails for
// count <= 0, records under 12 bytes, no position, fields outside the
// record, or more bytes than the input has left (with a message).
bool read_vertices_binary(InputBuffer &in, Polyx *mesh, bool &swap_bytes, int count,
                          int record_size, const VertexFields &fields);

// `count` text face records. A record has `fixed_fields` fields plus its
// vertex indices; field `count_field` (-1: none, then 3 indices) holds the
// number of indices, which start at field `first_index_field`. Other fields
// are skipped as words. With `skip_rest_of_line`, whatever follows a
// record on its line is dropped. Polygons go to `pending`.
bool read_faces_ascii(InputBuffer &in, Polyx *mesh, PendingFaces &pending, int count,
                      int fixed_fields, int count_field, int first_index_field,
                      bool skip_rest_of_line);

// `count` binary face records: `list_offset` bytes of fixed fields (with the
// index count at `count_offset`: a signed 4-byte or an unsigned 2-byte
// integer when it ends at list_offset, else one unsigned byte; -1: none,
// then 3 indices), the 4-byte indices, then
// record_size - list_offset trailing bytes. Negative or impossible counts
// fail with a message.
bool read_faces_binary(InputBuffer &in, Polyx *mesh, PendingFaces &pending, bool swap_bytes,
                       int count, int record_size, int count_offset, int list_offset);

// The byte order of the machine, tested at run time.
bool machine_is_little_endian();

}  // namespace polyx
