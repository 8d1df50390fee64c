// A user's own types, named as some of the library's are: the library's
// headers must not collide with them.
#pragma once

struct Camera {
  double position[3] = {0, 0, 0};
};

struct Color {
  unsigned char r = 0, g = 0, b = 0;
};

inline Color ink() { return Color{0, 0, 0}; }
