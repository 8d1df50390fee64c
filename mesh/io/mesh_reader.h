// Reading mesh files: the entry point, the format detection and the checks
// that follow every read.
//
// The format comes from the content, never from the name: "ply" (PLY),
// 'u' 'v' 'f' 'g' 's' 'o' or a leading '#' comment (OBJ), "OFF" (also after
// comments, and with the prefix letters of COFF, NOFF, STOFF, nOFF and the
// like), a digit (SM), '#' followed by a ray keyword or directly by
// "camera", "background" or "ambient" (ray), "MM" (3DS) and "VIVID". Two
// fallbacks take files that this detection would lose: a '#' file in which
// the ray reader finds nothing is read as OBJ from after its first word,
// and STL (which has no magic) is read where no reader applies or the OBJ
// or SM reader made nothing of the file. A file that none of this takes
// gets a second look: UTF-16 text is read as its UTF-8 form, and a UTF-8
// byte-order mark, white space and comments before the first word are
// passed over, so that a text format or an OBJ statement such as "mtllib"
// may follow. The whole input is read into memory first; every reader then
// parses from memory. Input that is not a regular file (standard input, a
// pipe, a device) is read only while its first bytes may still begin some
// format (so /dev/zero fails at once) and up to ORVEX_MAX_INPUT_MB
// megabytes (1024 by default); a longer stream fails with a message.
#pragma once

namespace polyx {

class Polyx;

// Reads the named file ("-" for standard input, shown as "standard input"
// in messages) into `mesh`, choosing the format from the content. After the
// format's reader: a result with neither vertices nor faces is refused,
// every face index is checked against the vertices, and a file whose
// indices run from 1 (or any s >= 1) to the vertex count is shifted to
// 0-based; stored normals are then made unit length (mend_stored_normals).
// On failure prints why on standard error, in a line that names the file,
// then "\nError reading file [name]\n", and returns false; the mesh keeps
// whatever was read before the failure.
bool read_mesh_file(const char *filename, Polyx *mesh);

}  // namespace polyx
