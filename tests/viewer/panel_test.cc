#include "viewer/panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tests/support/shapes.h"
#include "viewer/arcball_widget.h"
#include "viewer/viewer_state.h"

using namespace polyx;
using namespace orvex;

namespace {

constexpr float kWidth = 820, kHeight = 700;

// A headless ImGui context with the panel's style and font, fed by hand.
class ImGuiFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = viewer;
    panel_setup_context();
    ImGuiIO &io = ImGui::GetIO();
    unsigned char *pixels;
    int w, h;
    // The pixels go unused: asking for them builds the font atlas, which NewFrame needs and a
    // rendering back end would otherwise request.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60;
  }
  // A test may leave viewer.mesh pointing at one of its own locals, already gone by now; putting
  // the saved state back drops that pointer before the next test.
  void TearDown() override {
    ImGui::DestroyContext();
    viewer = saved_;
  }

  // One frame of whatever `build` submits.
  template <class F>
  void frame(F build) {
    ImGui::NewFrame();
    build();
    ImGui::EndFrame();
  }
  // Press in one frame and release in the next, as the GLUT layer makes sure.
  template <class F>
  void click(float x, float y, F build) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    // ImGui compares MouseDown with its value one frame earlier, so a press set and cleared
    // between two frames would go unseen.
    io.MouseDown[0] = true;
    frame(build);
    io.MouseDown[0] = false;
    frame(build);
  }
  template <class F>
  void settle(F build) {
    // An auto-sized window takes its size from what the previous frame held, so sizes and
    // positions are read after a few frames.
    for (int i = 0; i < 3; i++) frame(build);
  }

  static void panel() { build_panel(); }

  ViewerState saved_;
};

// What `orvex --drawing-area` prints for scripts/run is the strip that the
// panel's own frames measure, on a context of its own that leaves the
// current one current and its metrics as they were.
TEST_F(ImGuiFrames, ClosedPanelHeightIsThePanelsFirstStrip) {
  settle(panel);
  const int closed = panel_metrics().height;
  ImGuiContext *const current = ImGui::GetCurrentContext();
  EXPECT_EQ(closed_panel_height(int(kWidth), int(kHeight)), closed);
  EXPECT_EQ(ImGui::GetCurrentContext(), current);
  EXPECT_EQ(panel_metrics().height, closed);
  EXPECT_EQ(closed_panel_height(300, 200), closed);
  EXPECT_EQ(drawing_height(int(kHeight), closed), int(kHeight) - closed);
  EXPECT_EQ(drawing_height(20, 32), 0);
  EXPECT_EQ(drawing_height(20, -1), 20);
}

// A window at the top left holding only `body`, for widgets on their own.
template <class F>
void alone(F body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::Begin("alone", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize);
  body();
  ImGui::End();
}

TEST_F(ImGuiFrames, PanelStartsClosedAndOpensWhenItsHeaderIsClicked) {
  settle(panel);
  const PanelMetrics closed = panel_metrics();
  EXPECT_FALSE(closed.options_open);
  EXPECT_GT(closed.height, 10);
  EXPECT_LT(closed.height, 40);
  // The panel lies along the bottom edge with y counted down from the top, so it takes the rows
  // from kHeight - height to kHeight - 1: a height of 25 would mean 675 to 699.
  EXPECT_TRUE(panel_contains(5, int(kHeight) - 1));
  EXPECT_FALSE(panel_contains(5, int(kHeight) - closed.height - 1));

  click(60, kHeight - closed.height / 2.0f, panel);
  settle(panel);
  const PanelMetrics open = panel_metrics();
  EXPECT_TRUE(open.options_open);
  EXPECT_GT(open.height, 200);
  EXPECT_LT(open.height, int(kHeight) / 2);
  EXPECT_TRUE(panel_contains(5, int(kHeight) - open.height));
  EXPECT_FALSE(panel_contains(5, int(kHeight) - open.height - 1));

  // The header has moved up with the panel's top edge; its middle is half a closed height below
  // that. Heights of 300 and 24 would give y = 700 - 300 + 12 = 412.
  click(60, kHeight - open.height + closed.height / 2.0f, panel);
  settle(panel);
  EXPECT_FALSE(panel_metrics().options_open);
  EXPECT_EQ(panel_metrics().height, closed.height);
}

TEST_F(ImGuiFrames, OpenPanelFitsTheDefaultWindow) {
  FILE *font = fopen("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf", "rb");
  if (!font) GTEST_SKIP() << "DejaVu Sans Condensed is absent (Debian package fonts-dejavu-core)";
  fclose(font);
  settle(panel);
  click(60, kHeight - panel_metrics().height / 2.0f, panel);
  settle(panel);
  ASSERT_TRUE(panel_metrics().options_open);
  EXPECT_GT(panel_metrics().content_width, kWidth / 2);
  EXPECT_LE(panel_metrics().content_width, kWidth);
}

// Below the width the columns need, they keep that width and the panel
// scrolls; a short window gives it at most three quarters of its height.
TEST_F(ImGuiFrames, NarrowWindowKeepsEveryColumnWideAndScrollsToIt) {
  ImGuiIO &io = ImGui::GetIO();
  settle(panel);
  click(60, kHeight - panel_metrics().height / 2.0f, panel);
  settle(panel);
  ASSERT_TRUE(panel_metrics().options_open);
  const float wide = panel_metrics().content_width;
  const int open_height = panel_metrics().height;

  const struct { float w, h; } sizes[] = {{640, 480}, {500, 400}, {300, 200}};
  for (const auto &s : sizes) {
    io.DisplaySize = ImVec2(s.w, s.h);
    settle(panel);
    EXPECT_EQ(panel_metrics().content_width, wide) << s.w << " x " << s.h;
    EXPECT_LE(panel_metrics().height, std::min<float>(open_height + 20, 0.75f * s.h))
        << s.w << " x " << s.h;
    ImGuiWindow *window = ImGui::FindWindowByName("Orvex panel");
    ASSERT_NE(window, nullptr);
    EXPECT_GE(window->ScrollMax.x + s.w, wide - 1) << "the scroll bar reaches the last column";
  }
}

TEST_F(ImGuiFrames, MeshColorsButtonOnlyForAMeshWithColours) {
  Polyx plain = shapes::tetrahedron(), coloured = shapes::tetrahedron();
  coloured.colors.assign(coloured.vertices.size(), Color{0.5f, 0.5f, 0.5f});
  settle(panel);
  click(60, kHeight - panel_metrics().height / 2.0f, panel);
  const struct {
    Polyx *mesh;
    int buttons;
  } cases[] = {{&plain, 4}, {&coloured, 5}, {nullptr, 4}};
  for (const auto &c : cases) {
    viewer.mesh = c.mesh;
    settle(panel);
    EXPECT_EQ(panel_metrics().mesh_style_buttons, c.buttons);
  }
}

TEST_F(ImGuiFrames, IntCheckBoxShowsAnyNonZeroAsCheckedAndWritesZeroOrOne) {
  const struct { int before, after; } cases[] = {{0, 1}, {1, 0}, {7, 0}, {-1, 0}};
  for (const auto &c : cases) {
    int flag = c.before;
    bool changed = false;
    auto box = [&] { alone([&] { changed |= checkbox_int("flag", &flag); }); };
    settle(box);
    EXPECT_EQ(flag, c.before) << "no click, no change";
    click(12, 12, box);
    EXPECT_EQ(flag, c.after) << "from " << c.before;
    EXPECT_TRUE(changed);
  }
}

TEST_F(ImGuiFrames, SpinnerTakesKeysWhileInUseAndClampsWhatIsTyped) {
  ImGuiIO &io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 13;
  const struct {
    const char *typed;
    int want;
  } cases[] = {{"150", 100}, {"0", 1}, {"-7", 1}, {"42", 42}};
  for (const auto &c : cases) {
    int v = 20;
    auto field = [&] { alone([&] { spinner_int("n", &v, 1, 100); }); };
    settle(field);
    EXPECT_FALSE(panel_wants_keys());
    // Into the edit field, left of its step buttons.
    click(ImGui::GetStyle().WindowPadding.x + 20, ImGui::GetStyle().WindowPadding.y + 6, field);
    EXPECT_TRUE(panel_wants_keys());
    // A click selects the whole number, so typing replaces it.
    io.AddInputCharactersUTF8(c.typed);
    // The queued characters are all taken in this frame, and the value is clamped in it too,
    // before Return: 150 already reads 100.
    frame(field);
    EXPECT_EQ(v, c.want) << c.typed;
    io.KeysDown[13] = true;
    frame(field);
    io.KeysDown[13] = false;
    frame(field);
    EXPECT_FALSE(panel_wants_keys()) << "Return leaves the field";
    EXPECT_EQ(v, c.want) << c.typed;
  }
}

TEST(SpinnerClamp, KeepsEditsWithinTheLimits) {
  const struct {
    int v, want;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {20, 20}, {100, 100}, {101, 100}, {1 << 30, 100}};
  for (const auto &c : cases) EXPECT_EQ(clamp_spinner(c.v, 1, 100), c.want) << c.v;
}

// Orthonormal, right-handed, no translation or projection.
void expect_rotation(const float m[16]) {
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      // Column a starts at m[4 * a], so this is the dot product of columns a and b: 1 for a column
      // with itself, 0 for two different ones.
      float d = 0;
      for (int k = 0; k < 3; k++) d += m[4 * a + k] * m[4 * b + k];
      EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-5f) << "columns " << a << ", " << b;
    }
  // A mirrored matrix passes the dot products above as well; the sign of the determinant, -1
  // instead of 1, gives it away.
  const float det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                    m[8] * (m[1] * m[6] - m[5] * m[2]);
  EXPECT_NEAR(det, 1.0f, 1e-5f);
  for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(m[i], 0.0f) << i;
  EXPECT_EQ(m[15], 1.0f);
}

TEST(Arcball, SpherePointsOnAndOffTheBall) {
  const struct {
    float x, y, px, py, pz;
  } cases[] = {
      {50, 50, 0, 0, 1},  // centre
      {75, 50, 0.5f, 0, 0.8660254f},
      {50, 25, 0, 0.5f, 0.8660254f},  // up on the screen is +y
      {100, 50, 1, 0, 0},             // on the rim
      {150, 50, 1, 0, 0},             // beyond it: onto the rim
      {50, 200, 0, -1, 0},
  };
  // Offsets are divided by the radius 50: x = 75 gives 0.5 and z = sqrt(1 - 0.25) = 0.866. At x =
  // 150 the offset is 2, longer than 1, so it is shortened to 1 with z = 0.
  for (const auto &c : cases) {
    float p[3];
    arcball_sphere_point(c.x, c.y, 50, 50, 50, p);
    EXPECT_NEAR(p[0], c.px, 1e-5f) << c.x << ", " << c.y;
    EXPECT_NEAR(p[1], c.py, 1e-5f) << c.x << ", " << c.y;
    EXPECT_NEAR(p[2], c.pz, 1e-5f) << c.x << ", " << c.y;
  }
}

TEST(Arcball, TurnCarriesTheLightFromTheCentreToThePointer) {
  // From the centre to the right rim: the light (third column) turns to +x,
  // as a Ctrl-drag to the right of the drawing area does.
  float m[16];
  arcball_reset(m);
  const float from[3] = {0, 0, 1}, to[3] = {1, 0, 0};
  arcball_turn(from, to, m);
  EXPECT_NEAR(m[8], 1, 1e-5f);
  EXPECT_NEAR(m[9], 0, 1e-5f);
  EXPECT_NEAR(m[10], 0, 1e-5f);
  expect_rotation(m);
  // And back again.
  arcball_turn(to, from, m);
  float id[16];
  arcball_reset(id);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], id[i], 1e-5f) << i;
}

TEST(Arcball, ManyTurnsStayARotation) {
  float m[16];
  arcball_reset(m);
  uint32_t seed = 1;
  auto next = [&] {
    // Unsigned arithmetic wraps, and the top 24 bits give a number from 0 up to but not including
    // 100; the first is about 23.6. The fixed seed repeats the same sequence in every run.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) * (1.0f / 16777216.0f) * 100.0f;
  };
  for (int i = 0; i < 5000; i++) {
    float a[3], b[3];
    arcball_sphere_point(next(), next(), 50, 50, 45, a);
    arcball_sphere_point(next(), next(), 50, 50, 45, b);
    arcball_turn(a, b, m);
  }
  expect_rotation(m);
}

TEST(Arcball, EqualOrOppositePointsLeaveTheMatrix) {
  float m[16];
  arcball_reset(m);
  // Neither pair fixes an axis to turn about, the cross product being zero in both, so the matrix
  // must come back exactly equal and not merely close.
  const float a[3] = {0, 0.6f, 0.8f}, minus_a[3] = {0, -0.6f, -0.8f};
  arcball_turn(a, a, m);
  arcball_turn(a, minus_a, m);
  float id[16];
  arcball_reset(id);
  for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], id[i]) << i;
}

TEST(Arcball, SetMatrixKeepsARotationAndRepairsTheRest) {
  // A proper rotation (a quarter turn about z) with a translation: kept,
  // without the translation.
  const float quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  float m[16];
  arcball_set_matrix(m, quarter);
  expect_rotation(m);
  for (int i = 0; i < 11; i++) EXPECT_NEAR(m[i], quarter[i], 1e-6f) << i;

  const float sheared[16] = {2, 0, 0, 0, 1, 3, 0, 0, 0.5f, 0.5f, 4, 0, 0, 0, 0, 1};
  const float mirrored[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  const float zero[16] = {};
  const float parallel[16] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The four break different rules: lengths and angles are off, the determinant is -1, no column
  // has a direction, or two columns share one and leave the second axis open. Any rotation is
  // accepted here.
  for (const float *src : {sheared, mirrored, zero, parallel}) {
    arcball_set_matrix(m, src);
    expect_rotation(m);
  }
  // The column (2, 0, 0) becomes (1, 0, 0), so the repair has to start from the first column and
  // fit the others to it.
  arcball_set_matrix(m, sheared);
  EXPECT_NEAR(m[0], 1, 1e-6f) << "the first column keeps its direction";
}

TEST_F(ImGuiFrames, DraggingAcrossTheBallTurnsTheMatrix) {
  const float d = 80;
  float m[16];
  arcball_reset(m);
  auto ball = [&] { alone([&] { arcball_widget("Direction", m, d); }); };
  settle(ball);
  // The window padding puts the ball's centre here.
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  const float cx = pad.x + d / 2, cy = pad.y + d / 2;
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(cx, cy);
  io.MouseDown[0] = true;
  frame(ball);
  for (int k = 1; k <= 10; k++) {
    io.MousePos = ImVec2(cx + k * 2.0f, cy);
    frame(ball);
  }
  io.MouseDown[0] = false;
  frame(ball);
  // Twenty pixels right of the centre of a ball of radius 39.
  EXPECT_NEAR(m[8], 20.0f / 39.0f, 1e-3f);
  EXPECT_NEAR(m[9], 0, 1e-5f);
  EXPECT_GT(m[10], 0.8f);
  expect_rotation(m);

  // A drag that starts off the ball leaves it alone.
  float before[16];
  std::copy(m, m + 16, before);
  // Pressed 80 pixels right of and below the centre, then moved onto the ball: passing over it
  // with the button down must not grab it.
  io.MousePos = ImVec2(cx + d, cy + d);
  io.MouseDown[0] = true;
  frame(ball);
  io.MousePos = ImVec2(cx, cy);
  frame(ball);
  io.MouseDown[0] = false;
  frame(ball);
  for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], before[i]) << i;
}

}  // namespace
