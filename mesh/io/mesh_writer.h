// Writing mesh files: the format and options from the file name, the
// output stream, and the reports of failures.
//
// The format comes from the extension of the whole name (".ply", ".ray",
// ".obj", ".off", ".sm", any ".c..." for C++ source; anything else binary
// PLY in the machine's byte order), overridden by prefixes in front of the
// name that may be chained: "norm:cflt:ply_ascii:out.ply" writes text PLY
// with normals and float colours to out.ply. The name "-" after the
// prefixes is standard output.
#pragma once

#include <string>

namespace polyx {

class Polyx;

enum class MeshFormat { ply_ascii, ply_big_endian, ply_little_endian, ray, obj, off, sm, cc };

// What a name asks for.
struct WriteSettings {
  MeshFormat format = MeshFormat::ply_little_endian;
  bool normals = false;       // "norm:"
  bool float_colors = false;  // "cflt:"; else colours as bytes
  const char *target = "";    // the name after the prefixes ("-": standard output)
};

// The settings for `filename` (not null): extension first, then prefixes.
WriteSettings parse_write_name(const char *filename);

// A write's outcome: whether it succeeded, and what the tools print when it
// did not.
struct WriteResult {
  bool ok = false;
  // The lines that say why, as printed ("Empty mesh - nothing to write!\n",
  // "\nfwrite: No space left on device\nError writing out.ply.\n", ...);
  // empty for a null or empty name, which is refused without a word.
  std::string message;
  explicit operator bool() const { return ok; }
};

// Writes `mesh` as `path` asks. A file is written whole or not at all
// (through SafeFile: a temporary beside it, renamed over it when complete);
// standard output and devices are written as streams. Fails on an empty
// mesh, per-vertex arrays of the wrong size, a file that cannot be created,
// or a write, flush, close or rename that fails (a full disk, a closed
// pipe), in which case a file that was there keeps its content. Progress
// goes to the message sink; a failure is returned, not emitted. The mesh's
// arrays are as before, except for faces and normals that the format
// needed and were computed.
WriteResult write_mesh_file(const std::string &path, Polyx &mesh);

// The same write that emits a failure's message to the sink as an error
// (the tools' standard error) and returns whether it succeeded; a null
// name fails without a word.
bool write_mesh_file(const char *filename, Polyx *mesh);

// Lines that list the output formats, their extensions and the prefixes,
// for the help texts of programs.
std::string write_formats_help();

}  // namespace polyx
