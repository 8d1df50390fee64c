/*
 * Table-driven checks of two pure mouse mappings: a button mask to a camera action, and a pointer
 * position to a light rotation. Each case calls one function directly, so no window or global
 * viewer state is involved.
 */
#include "viewer/mouse.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace polyx;
using namespace orvex;

TEST(Mouse, ButtonsToActions) {
  const uint32_t L = 1, M = 2, R = 4, up = 8, down = 16;
  struct Case {
    uint32_t buttons;
    CameraAction action;
  } cases[] = {
      {0, CameraAction::none},
      {L, CameraAction::rotate},
      {M, CameraAction::pan},
      {L | M, CameraAction::zoom},
      {R, CameraAction::zoom},
      {L | R, CameraAction::pan},
      {M | R, CameraAction::pan},
      {L | M | R, CameraAction::pan},
      {up | L, CameraAction::wheel_up},
      {down | R, CameraAction::wheel_down},
      {up | down, CameraAction::wheel_up},
      {kMouseCtrlBit | L, CameraAction::rotate},
  };
  // Wheel bits win over ordinary buttons, and up wins over down: 8 | 1 gives wheel_up, not rotate.
  for (const Case &c : cases) EXPECT_EQ(action_for_buttons(c.buttons), c.action) << c.buttons;
}

TEST(Mouse, LightDirectionFromPointer) {
  const int vp[4] = {0, 0, 200, 100};
  struct Case {
    int x, y;
    vec dir;
  } cases[] = {
      {100, 49, vec(0, 0, 1)},   // centre: straight from the viewer
      {150, 49, vec(1, 0, 0)},   // halfway right: from the right
      {100, 24, vec(0, 1, 0)},   // halfway up (y from the top)
      {0, 49, vec(0, 0, -1)},    // rim: from behind
      {200, 99, vec(0, 0, -1)},  // beyond the rim
  };
  for (const Case &c : cases) {
    float m[16];
    // The pointer's y counts from the top, so in this 100-pixel-high viewport y = 49 becomes 50,
    // the middle. Halfway to an edge turns the light 90 degrees, the edge itself 180.
    light_direction_matrix(c.x, c.y, vp, m);
    EXPECT_NEAR(m[8], c.dir.x, 1e-5) << c.x << "," << c.y;
    EXPECT_NEAR(m[9], c.dir.y, 1e-5) << c.x << "," << c.y;
    EXPECT_NEAR(m[10], c.dir.z, 1e-5) << c.x << "," << c.y;
    // A rotation: orthonormal columns.
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        float d = m[4 * i] * m[4 * j] + m[4 * i + 1] * m[4 * j + 1] + m[4 * i + 2] * m[4 * j + 2];
        EXPECT_NEAR(d, i == j ? 1 : 0, 1e-5);
      }
    EXPECT_EQ(m[15], 1);
  }
}
