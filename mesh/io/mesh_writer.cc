// PLACEHOLDER: replaced by the writer implementation.
#include "mesh/Polyx.h"
void Polyx::write_mesh(const char *) {}
