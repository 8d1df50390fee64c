// PLACEHOLDER: replaced by the curvature implementation.
#include "mesh/Polyx.h"
void Polyx::ensure_curvatures() {}
