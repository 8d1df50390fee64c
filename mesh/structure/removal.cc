// PLACEHOLDER: replaced by the removal implementation.
#include "mesh/Polyx.h"
void Polyx::remove_faces(const std::vector<bool> &) {}
void Polyx::remove_slivers() {}
void Polyx::remove_vertices(const std::vector<bool> &) {}
void Polyx::remove_unused_vertices() {}
void Polyx::remap_verts(const std::vector<int> &) {}
void Polyx::reorder_verts() {}
