// PLACEHOLDER: replaced by the subdivision implementation.
#include "mesh/Polyx.h"
void Polyx::subdivide_mesh(int) {}
