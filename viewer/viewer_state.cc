#include "viewer/viewer_state.h"

namespace orvex {

ViewerState viewer;

}  // namespace orvex
