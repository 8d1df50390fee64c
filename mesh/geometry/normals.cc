// PLACEHOLDER: replaced by the normals implementation.
#include "mesh/Polyx.h"
void Polyx::ensure_normals() {}
void Polyx::ensure_point_areas() {}
