// Reading mesh files: format detection and the entry point.
#pragma once

class Polyx;

// Reads the named file ("-" for standard input) into `mesh`, choosing the
// format from the content. On failure prints why on standard error and
// returns false; the mesh keeps whatever was read before the failure.
bool read_mesh_file(const char *filename, Polyx *mesh);
