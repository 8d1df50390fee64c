// Reading mesh files: the entry point, the format detection and the checks
// that follow every read.
//
// The format comes from the content, never from the name: "ply" (PLY),
// 'u' 'v' 'f' 'g' 's' 'o' or a leading '#' comment (OBJ), "OFF" (also after
// comments, and with the prefix letters of COFF, NOFF, STOFF, nOFF and the
// like), a line of two or three counts and then vertex lines (OFF without
// its keyword, also after comments), any other digit (SM), '#' followed
// by a ray keyword or directly by "camera", "background" or "ambient"
// (ray), "MM" (3DS) and "VIVID". Two fallbacks take files that this
// detection would lose: a '#' file in which the ray reader finds nothing
// is read as OBJ from after its first word, and STL (which has no magic)
// is read where no reader applies or the OBJ or SM reader made nothing of
// the file. A file that none of this takes
// gets a second look: UTF-16 text is read as its UTF-8 form, and a UTF-8
// byte-order mark, white space and comments before the first word are
// passed over, so that a text format or an OBJ statement such as "mtllib"
// may follow. A regular file that none of this takes, or that the OBJ or
// SM reader (guessed from a first letter or digit alone) fails on or finds
// empty, is read through assimp (mesh/io/assimp_reader.h); where assimp
// cannot read it either, an unknown type's message ends with assimp's
// reason. The whole input is read into memory first; every reader then
// parses from memory. Input that is not a regular file (standard input, a
// pipe, a device) is read only while its first bytes may still begin some
// format (so /dev/zero fails at once) and up to ORVEX_MAX_INPUT_MB
// megabytes (1024 by default); a longer stream fails with a message.
#pragma once

#include <memory>
#include <string>

#include "mesh/Polyx.h"

namespace polyx {

// Why a read failed, as far as a front end must tell: Python raises
// OSError for the first two and ValueError for the third.
enum class ReadFailure {
  none,
  cannot_open,  // no such file, no permission, no name
  cannot_read,  // opened, but reading failed (a directory, an I/O error)
  bad_content,  // read, but not a mesh this library takes (or a stream too long)
};

struct ReadError {
  ReadFailure kind = ReadFailure::none;
  int os_error = 0;  // the errno of cannot_open and cannot_read
  // What the tools print for it: the line(s) naming the file and what is
  // wrong, then "\nError reading file [name]\n"; empty for a null or
  // empty name, which is refused without a word.
  std::string message;
};

struct ReadResult {
  std::unique_ptr<Polyx> mesh;  // null on failure
  ReadError error;
  explicit operator bool() const { return mesh != nullptr; }
};

// Reads the named file ("-" for standard input, shown as "standard input"
// in messages) into a new mesh, choosing the format from the content. After
// the format's reader: a result with neither vertices nor faces is refused,
// every face index is checked against the vertices, and a file whose
// indices run from 1 (or any s >= 1) to the vertex count is shifted to
// 0-based; stored normals are then made unit length (mend_stored_normals).
// Progress and notes go to the message sink as the read goes; a failure is
// returned, not emitted.
ReadResult read_mesh_file(const std::string &path);

// The same read into `mesh`, which keeps whatever was read before a
// failure; returns the failure (kind none on success).
ReadError read_mesh_into(const char *filename, Polyx *mesh);

// read_mesh_into that emits a failure's message to the sink as an error
// (the tools' standard error) and returns whether the read succeeded.
bool read_mesh_file(const char *filename, Polyx *mesh);

}  // namespace polyx
