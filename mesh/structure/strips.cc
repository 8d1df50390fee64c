// PLACEHOLDER: replaced by the strips implementation.
#include "mesh/Polyx.h"
void Polyx::ensure_faces() {}
void Polyx::unpack_strips() {}
void Polyx::triangulate_grid() {}
void Polyx::ensure_strips() {}
void Polyx::convert_strips(int) {}
