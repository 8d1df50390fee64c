// The window's callbacks: display and motion are registered with freeglut
// directly; mouse buttons, keys and reshape go through one dispatch layer so
// that the panel can see them before the viewer does.
#pragma once

void register_callbacks();
