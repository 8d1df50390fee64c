// PLACEHOLDER: replaced by the curvature-derivative implementation.
#include "mesh/Polyx.h"
void Polyx::ensure_curv_derivs() {}
