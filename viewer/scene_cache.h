// The last drawn scene kept in a texture: a frame in which only the panel
// changed (the pointer hovering over it, a header settling) draws this
// picture back, pixel for pixel, instead of drawing the mesh and its lines
// again.
#pragma once

#include <cstdint>

namespace orvex {

class SceneCache {
 public:
  // Copies the area (x, y, w, h in window pixels) of the back buffer, where
  // the scene of the mesh revision `revision` has just been drawn. Needs
  // the window's GL context.
  void store(const int area[4], uint64_t revision);
  // Whether the picture held is one of exactly this area and revision.
  bool holds(const int area[4], uint64_t revision) const;
  // Draws the picture held back into its area. Leaves the GL state as it
  // found it; the depth buffer is not touched, so the camera's depth probes
  // still read the scene's depth.
  void draw() const;

 private:
  unsigned texture_ = 0;
  int texture_w_ = 0, texture_h_ = 0;  // powers of two at least the area's size
  int area_[4] = {0, 0, 0, 0};
  uint64_t revision_ = 0;
  bool valid_ = false;
};

}  // namespace orvex
