// The mesh library's names are visible unqualified inside orvex::, which is
// built on it; nothing is added to the global namespace.
#pragma once

namespace polyx {}

namespace orvex {
using namespace polyx;
}  // namespace orvex
