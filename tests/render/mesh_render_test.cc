#include "render/mesh_render.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MeshRenderState, MeshChangeEmptiesTheColoursAndStalesACompiledList) {
  const struct {
    bool positions;
    unsigned display_list;
    bool stale;
  } cases[] = {
      {false, 0, false},
      {false, 7, false},
      {true, 0, false},  // nothing compiled yet: the first frame compiles anyway
      {true, 7, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "positions " << c.positions << ", list " << c.display_list);
    MeshRenderState state;
    state.display_list = c.display_list;
    state.curv_colors.assign(4, Color(1, 0, 0));
    state.curv_grays.assign(4, Color(0.5f, 0.5f, 0.5f));
    state.mesh_changed(c.positions);
    EXPECT_TRUE(state.curv_colors.empty());
    EXPECT_TRUE(state.curv_grays.empty());
    EXPECT_EQ(state.display_list_stale, c.stale);
    EXPECT_EQ(state.display_list, c.display_list);
  }
}

TEST(PointGray, LightWhereTheNormalFacesTheLightEitherWay) {
  const vec light(0, 0, 1);
  const struct {
    vec normal;
    float want;
  } cases[] = {
      {vec(0, 0, 1), 0.7f},   // head-on
      {vec(0, 0, -1), 0.7f},  // head-on, pointing inwards
      {vec(1, 0, 0), 0.1f},   // edge-on
      {vec(0, 0.6f, 0.8f), 0.1f + 0.6f * 0.8f},
      {vec(0, 0, 2), 0.7f},   // too long: no lighter than head-on
      {vec(NAN, 0, 0), 0.1f},
  };
  for (const auto &c : cases)
    EXPECT_NEAR(point_gray(c.normal, light), c.want, 1e-6f) << c.normal.x << " " << c.normal.z;
}
