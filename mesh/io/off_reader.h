// The two counted text formats: OFF and SM.
//
// Both give a vertex count, the vertices, then the faces. An OFF file
// begins with its keyword, [ST][C][N][4][n]OFF: the letters say what each
// vertex carries after x y z, in this order: a normal (N), a colour of 3 or
// 4 values (C), two texture coordinates (ST); "n" puts a dimension before
// the counts. Then comes a line "vertices faces [edges]", the vertices, and
// each face as its corner count and the corners; anything after them on
// the line (a face colour) is dropped. '#' starts a comment anywhere, up to
// the end of its line. Of the extra vertex values only the colours are
// kept. The keyword may be left out. An SM file starts with the vertex
// count; its face count may be missing, which makes it a point set, and
// every face is three indices.
#pragma once

#include <cstddef>

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"

namespace polyx {

// What the keyword of an OFF file says.
struct OffKeyword {
  bool texture = false;    // ST: two texture coordinates per vertex
  bool color = false;      // C: a colour per vertex, 3 or 4 values
  bool normal = false;     // N: a normal per vertex
  bool four = false;       // 4: a fourth, homogeneous coordinate
  bool dimension = false;  // n: the dimension of the vertices follows
  char text[12] = "OFF";   // the keyword as written, for messages
};

// True when the `length` characters at `word` are an OFF keyword: "OFF"
// after the prefix letters ST, C, N, 4 and n, each at most once, in any
// order. Fills *keyword.
bool parse_off_keyword(const char *word, size_t length, OffKeyword *keyword);

// True when the text from p, after white space and comments, is an OFF
// file without its keyword: a line of two or three whole numbers (the
// vertex, face and edge counts), then one vertex a line, the first ones
// all of the same number of values, and, when they are few, a first face
// whose corners are among them. Fills *keyword with the variant that
// number of values makes: 3 OFF, 5 STOFF, 7 COFF, 10 CNOFF, 11 and 12
// STCNOFF; 6 and 8 are taken for NOFF and STNOFF, whose positions are
// right whatever the other values are. Nine values (CNOFF or STCOFF)
// cannot be told apart and are not taken.
bool off_without_keyword(const char *p, const char *end, OffKeyword *keyword);

// Reads an OFF file whose keyword the caller has consumed. 4-D files,
// dimensions other than 3 and binary OFF fail with a message saying so, as
// do a count line with fewer than two numbers and records that cannot be
// read. Colours go to mesh->colors: integers scaled from 0..255 when all
// colour values of the file (alpha included) are integers and one of them
// exceeds 1, other values taken as they are; the alpha is dropped.
bool read_off(InputBuffer &in, Polyx *mesh, PendingFaces &pending, const OffKeyword &keyword);

// Reads an SM file from its first byte (a digit). The counts must be whole
// numbers, and nothing but zero counts (the writer closes with "0 0") may
// follow the last face; anything else fails the read.
bool read_sm(InputBuffer &in, Polyx *mesh, PendingFaces &pending);

}  // namespace polyx
