/*
 * Holds the shared state's storage, starting from its default member values.
 */
#include "viewer/viewer_state.h"

namespace orvex {

using namespace polyx;

ViewerState viewer;

}  // namespace orvex
