// The mesh library's value types, named in orvex:: as in polyx::, which
// orvex is built on. Using-declarations, not a using-directive: a program's
// own ::Color or ::vec then stays distinct from these in every lookup.
#pragma once

#include "mesh/vec.h"
#include "mesh/xform.h"

namespace polyx {
class Polyx;
struct Face;
enum class SubdivisionScheme;
}  // namespace polyx

namespace orvex {
using polyx::Color;
using polyx::Face;
using polyx::point;
using polyx::Polyx;
using polyx::SubdivisionScheme;
using polyx::vec;
using polyx::Xform;
}  // namespace orvex
