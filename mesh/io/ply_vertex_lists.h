// List properties inside the vertex element of a PLY file.
//
// Some writers put a list among the vertex properties (a copy of the face
// indices, texture coordinates per corner). Its entries are not read: the
// records are gathered without their lists into a buffer of fixed-size
// records, and the ordinary vertex readers read that buffer.
#pragma once

#include <vector>

#include "mesh/Polyx.h"
#include "mesh/io/input_buffer.h"
#include "mesh/io/read_records.h"

namespace polyx {

// One list property of the vertex element.
struct PlyVertexList {
  // Where it stands among the fixed fields: the bytes (binary) or fields
  // (text) of the fixed properties declared before it.
  int at = 0;
  int count_bytes = 1;  // 1, 2 or 4; a 1- or 2-byte count is read unsigned
  int item_bytes = 4;
};

// Parses "property list <count type> <item type> <name>" (case-insensitive
// type names; the count type must be an integer type) into *list, with
// list->at = at. False for any other line.
bool parse_vertex_list(const char *line, int at, PlyVertexList *list);

// Reads `count` vertex records whose fixed fields make `record_size` bytes
// (binary) or fields (text) with the lists between them, as
// read_vertices_binary or read_vertices_ascii would read records without
// them. A text record whose line ends where a list's count belongs has an
// empty list. Counts are checked against the input before anything is
// gathered; failures go through in.fail.
bool read_vertices_with_lists(InputBuffer &in, Polyx *mesh, bool binary, bool &swap_bytes,
                              int count, int record_size, const VertexFields &fields,
                              const std::vector<PlyVertexList> &lists);

}  // namespace polyx
