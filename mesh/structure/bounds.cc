// PLACEHOLDER: replaced by the bounds implementation.
#include "mesh/Polyx.h"
void Polyx::ensure_bounding_box() {}
void Polyx::ensure_bounding_sphere() {}
float Polyx::feature_size() { return 0; }
