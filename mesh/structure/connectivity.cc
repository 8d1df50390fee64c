// PLACEHOLDER: replaced by the connectivity implementation.
#include "mesh/Polyx.h"
void Polyx::ensure_neighbors() {}
void Polyx::ensure_vertex_faces() {}
void Polyx::ensure_across_edge() {}
