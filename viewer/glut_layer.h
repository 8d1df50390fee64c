// The window's callbacks. Display is registered with freeglut directly;
// every input event and reshape goes through one dispatch layer that hands
// it to the panel first and to the viewer unless the panel takes it.
#pragma once

namespace orvex {

void register_callbacks();

}  // namespace orvex
