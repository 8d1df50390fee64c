// PLACEHOLDER: replaced by the reader implementation.
#include "mesh/io/mesh_reader.h"
#include "mesh/Polyx.h"
bool read_mesh_file(const char *, Polyx *) { return false; }
