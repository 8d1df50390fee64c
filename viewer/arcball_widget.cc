/*
 * Draws a ball in an ImGui panel and lets the pointer turn a column-major 4x4 rotation with it.
 * During a drag, the pointer's last and present positions are each lifted onto a unit sphere, and
 * the rotation between the two points is multiplied onto the caller's matrix. That matrix is then
 * made orthonormal again, so rounding does not build up over many small turns. The caller owns the
 * matrix; between frames the widget itself keeps just the last pointer position, in ImGui's
 * per-window storage.
 */
#include "viewer/arcball_widget.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const float a[3], const float b[3], float out[3]) {
  const float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                      a[0] * b[1] - a[1] * b[0]};
  // Going through c lets out be the same array as a or b.
  std::copy(c, c + 3, out);
}

// False (and v untouched) when v has no usable length.
bool normalize3(float v[3]) {
  const float len = std::sqrt(dot3(v, v));
  // Written as !(len > ...) so that a NaN length is refused too; isfinite catches an overflowed
  // one.
  if (!(len > 1e-12f) || !std::isfinite(len)) return false;
  for (int i = 0; i < 3; i++) v[i] /= len;
  return true;
}

}  // namespace

void arcball_sphere_point(float x, float y, float cx, float cy, float r, float p[3]) {
  p[0] = (x - cx) / r;
  // Screen y grows downward and the sphere's upward, hence the swapped subtraction.
  p[1] = (cy - y) / r;
  const float d2 = p[0] * p[0] + p[1] * p[1];
  if (d2 < 1.0f) {
    p[2] = std::sqrt(1.0f - d2);
  } else {
    p[2] = 0.0f;
    // Beyond the rim the point is pulled straight back to it: (3, 4) has d = 5 and becomes (0.6,
    // 0.8, 0).
    const float d = std::sqrt(d2);
    p[0] /= d;
    p[1] /= d;
  }
}

void arcball_turn(const float from[3], const float to[3], float m[16]) {
  float axis[3];
  cross3(from, to, axis);
  // Must be taken before normalize3 scales axis to length 1: for unit inputs this length is the
  // sine of the angle, and c its cosine. From (0, 0, 1) to (1, 0, 0), axis is (0, 1, 0), s = 1 and
  // c = 0, a quarter turn about y.
  const float s = std::sqrt(dot3(axis, axis));
  const float c = dot3(from, to);
  // Opposite points give no single axis; a drag moves little between frames,
  // so skipping that one step is not noticed.
  if (!normalize3(axis)) return;
  const float angle = std::atan2(s, c);
  const float ca = std::cos(angle), sa = std::sin(angle), t = 1 - ca;
  const float x = axis[0], y = axis[1], z = axis[2];
  // Rodrigues' rotation, column-major like m.
  const float rot[9] = {t * x * x + ca,     t * x * y + sa * z, t * x * z - sa * y,
                        t * x * y - sa * z, t * y * y + ca,     t * y * z + sa * x,
                        t * x * z + sa * y, t * y * z - sa * x, t * z * z + ca};
  // The product is gathered here because each new element needs a whole old column of m. rot has a
  // stride of 3, m one of 4.
  float out[9];
  for (int col = 0; col < 3; col++)
    for (int row = 0; row < 3; row++) {
      float sum = 0;
      for (int k = 0; k < 3; k++) sum += rot[3 * k + row] * m[4 * col + k];
      out[3 * col + row] = sum;
    }
  for (int col = 0; col < 3; col++)
    for (int row = 0; row < 3; row++) m[4 * col + row] = out[3 * col + row];
  orthonormalize_rotation(m);
}

void arcball_reset(float m[16]) {
  // Multiples of 5 (0, 5, 10, 15) are the diagonal.
  for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void orthonormalize_rotation(float m[16]) {
  float c0[3] = {m[0], m[1], m[2]}, c1[3] = {m[4], m[5], m[6]}, c2[3];
  if (!normalize3(c0)) {
    c0[0] = 1;
    c0[1] = c0[2] = 0;
  }
  // Relies on c0 already having unit length; otherwise the subtraction would not leave c1
  // perpendicular to it.
  const float along = dot3(c1, c0);
  for (int i = 0; i < 3; i++) c1[i] -= along * c0[i];
  if (!normalize3(c1)) {
    // Any perpendicular will do: cross with the axis c0 leans on least.
    const float e[3] = {std::fabs(c0[0]) < 0.9f ? 1.0f : 0.0f,
                        std::fabs(c0[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
    // The 0.9 limit keeps e well away from parallel to c0, so this product has a usable length.
    // For c0 = (1, 0, 0), e is (0, 1, 0) and c1 becomes (0, 0, -1).
    cross3(e, c0, c1);
    normalize3(c1);
  }
  // Already of unit length, as c0 and c1 are perpendicular unit vectors. The third column of m is
  // never read, so a mirrored input also comes out right-handed.
  cross3(c0, c1, c2);
  const float cols[16] = {c0[0], c0[1], c0[2], 0, c1[0], c1[1], c1[2], 0,
                          c2[0], c2[1], c2[2], 0, 0,     0,     0,     1};
  std::copy(cols, cols + 16, m);
}

void arcball_set_matrix(float m[16], const float src[16]) {
  std::copy(src, src + 16, m);
  // Rewrites all 16 elements, which is what drops the translation and bottom row just copied.
  orthonormalize_rotation(m);
}

bool arcball_widget(const char *label, float m[16], float diameter) {
  // Keeps the ids "ball", "last_x" and "last_y" apart for widgets with different labels.
  ImGui::PushID(label);
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("ball", ImVec2(diameter, diameter));
  // One pixel is left for the outline, so diameter must exceed 2 to keep r positive: 100 gives 49.
  const float r = diameter * 0.5f - 1.0f;
  const ImVec2 c(corner.x + diameter * 0.5f, corner.y + diameter * 0.5f);

  // The pointer's position at the last frame of the drag, kept per widget.
  ImGuiStorage *store = ImGui::GetStateStorage();
  const ImGuiID id_x = ImGui::GetID("last_x"), id_y = ImGui::GetID("last_y");
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  bool changed = false;
  // The press only records where the drag starts; turning begins with the next movement.
  if (ImGui::IsItemActivated()) {
    store->SetFloat(id_x, mouse.x);
    store->SetFloat(id_y, mouse.y);
  } else if (ImGui::IsItemActive()) {
    // The button stays active while held, even with the pointer off the ball, where the sphere
    // points slide along the rim.
    const float lx = store->GetFloat(id_x, mouse.x), ly = store->GetFloat(id_y, mouse.y);
    if (lx != mouse.x || ly != mouse.y) {
      float from[3], to[3];
      arcball_sphere_point(lx, ly, c.x, c.y, r, from);
      arcball_sphere_point(mouse.x, mouse.y, c.x, c.y, r, to);
      arcball_turn(from, to, m);
      store->SetFloat(id_x, mouse.x);
      store->SetFloat(id_y, mouse.y);
      changed = true;
    }
  }

  ImDrawList *draw = ImGui::GetWindowDrawList();
  // These queries refer to the last submitted item, so they must come before the label's text;
  // draw list calls submit none.
  const bool lit = ImGui::IsItemHovered() || ImGui::IsItemActive();
  draw->AddCircleFilled(c, r, lit ? IM_COL32(120, 140, 170, 255) : IM_COL32(105, 120, 145, 255),
                        40);
  // Two offset discs give the ball a highlight toward the upper left.
  draw->AddCircleFilled(ImVec2(c.x - r * 0.2f, c.y - r * 0.2f), r * 0.65f,
                        IM_COL32(135, 155, 185, 255), 32);
  draw->AddCircleFilled(ImVec2(c.x - r * 0.35f, c.y - r * 0.35f), r * 0.3f,
                        IM_COL32(170, 188, 215, 255), 24);
  draw->AddCircle(c, r, IM_COL32(40, 45, 60, 255), 40, 1.0f);

  // The turned frame: each column's tip projected onto the ball, dimmer when
  // it points away from the viewer.
  const ImU32 axis_colors[3][2] = {{IM_COL32(255, 90, 90, 255), IM_COL32(150, 70, 70, 255)},
                                   {IM_COL32(90, 220, 90, 255), IM_COL32(70, 130, 70, 255)},
                                   {IM_COL32(255, 240, 120, 255), IM_COL32(150, 140, 80, 255)}};
  for (int k = 0; k < 3; k++) {
    const float *col = m + 4 * k;
    const ImVec2 tip(c.x + r * col[0], c.y - r * col[1]);
    draw->AddLine(c, tip, axis_colors[k][col[2] >= 0 ? 0 : 1], k == 2 ? 2.0f : 1.0f);
  }
  // The light direction (the third column) as a spot: filled in front,
  // hollow behind the ball.
  const ImVec2 spot(c.x + r * m[8], c.y - r * m[9]);
  if (m[10] >= 0)
    draw->AddCircleFilled(spot, 3.5f, IM_COL32(255, 240, 120, 255), 12);
  else
    draw->AddCircle(spot, 3.5f, IM_COL32(255, 240, 120, 255), 12, 1.5f);

  // A narrower label is centred: 60 wide under a ball of 100 moves right by 20. A wider one starts
  // at the left edge.
  const float text_w = ImGui::CalcTextSize(label).x;
  if (text_w < diameter)
    ImGui::SetCursorScreenPos(
        ImVec2(corner.x + (diameter - text_w) * 0.5f, ImGui::GetCursorScreenPos().y));
  ImGui::TextUnformatted(label);
  ImGui::PopID();
  return changed;
}

}  // namespace orvex
