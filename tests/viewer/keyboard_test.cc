#include "viewer/keyboard.h"

#include <gtest/gtest.h>

#include "viewer/mouse.h"
#include "viewer/viewer_state.h"

using namespace polyx;
using namespace orvex;

// Z and z change the option and, at once, the main camera that a drag before
// the next frame uses; the second camera keeps its own until it follows.
TEST(Keyboard, FieldOfViewKeysReachTheMainCamera) {
  const ViewerState saved_viewer = viewer;
  const Camera saved_camera = camera, saved_dual = camera_dual;
  viewer.options.field_of_view = 0.7f;
  camera.field_of_view = camera_dual.field_of_view = 0.7f;
  run_key('Z');
  EXPECT_FLOAT_EQ(viewer.options.field_of_view, 0.77f);
  EXPECT_FLOAT_EQ(camera.field_of_view, 0.77f);
  EXPECT_FLOAT_EQ(camera_dual.field_of_view, 0.7f);
  run_key('z');
  run_key('z');
  EXPECT_FLOAT_EQ(camera.field_of_view, viewer.options.field_of_view);
  EXPECT_LT(camera.field_of_view, 0.7f);
  viewer = saved_viewer;
  camera = saved_camera;
  camera_dual = saved_dual;
}
