#include "viewer/panel.h"

#include <GL/freeglut.h>
#include <backends/imgui_impl_glut.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lines/option_check.h"
#include "viewer/arcball_widget.h"
#include "viewer/mesh_ops.h"
#include "viewer/redraw.h"
#include "viewer/viewer_state.h"

namespace orvex {

using namespace polyx;

namespace {

// A narrow proportional face lets the six columns fit the default 820-pixel
// window; ImGui's own monospace font needs about 930.
const char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf";
constexpr float kFontSize = 13.0f;
constexpr float kSpinnerWidth = 120.0f;  // the edit field with its step buttons
// One width for all sliders: "Topo offset" asks for the smallest, and this
// is the smallest that still shows a three-decimal value.
constexpr float kSliderWidth = 80.0f;
constexpr float kBallDiameter = 72.0f;
constexpr float kColumnGap = 12.0f;
// The open panel never takes more of the window than this; the rest of it
// scrolls, so a short window keeps some drawing area.
constexpr float kMaxPanelShare = 0.75f;

PanelMetrics metrics;
bool input_unseen = false;  // input handed to ImGui that no frame has seen

bool slider(const char *label, float *v, OptionRange<float> limits) {
  ImGui::SetNextItemWidth(kSliderWidth);
  return ImGui::SliderFloat(label, v, limits.lo, limits.hi, "%.3f", ImGuiSliderFlags_AlwaysClamp);
}

bool spinner(const char *label, int *v, OptionRange<int> limits) {
  return spinner_int(label, v, limits.lo, limits.hi);
}

// One radio button per style, the first `count` of the enum, in its order.
template <class Style>
bool radio_group(Style *v, const char *const *labels, int count) {
  int i = int(*v);
  bool changed = false;
  for (int k = 0; k < count; k++) changed |= ImGui::RadioButton(labels[k], &i, k);
  if (changed) *v = Style(i);
  return changed;
}

bool lines_column() {
  DrawOptions &s = viewer.options;
  bool c = false;
  ImGui::TextUnformatted("Lines:");
  c |= checkbox_int("Exterior silhouette", &s.draw_exterior_silhouette);
  c |= checkbox_int("Occluding contours", &s.draw_occluding_contours);
  c |= checkbox_int("Suggestive contours", &s.draw_suggestive_contours);
  c |= checkbox_int("Suggestive hlt.", &s.draw_suggestive_highlights);
  c |= checkbox_int("Principal hlt. (R)", &s.draw_principal_highlights_r);
  c |= checkbox_int("Principal hlt. (V)", &s.draw_principal_highlights_v);
  c |= checkbox_int("Ridges", &s.draw_ridges);
  c |= checkbox_int("Valleys", &s.draw_valleys);
  c |= checkbox_int("Apparent ridges", &s.draw_apparent_ridges);
  c |= checkbox_int("K = 0", &s.draw_k_zero);
  c |= checkbox_int("H = 0", &s.draw_h_zero);
  c |= checkbox_int("DwKr = thresh.", &s.draw_dwkr);
  c |= checkbox_int("Boundaries", &s.draw_boundaries);
  c |= checkbox_int("Isophotes", &s.draw_isophotes);
  c |= spinner("# Isophotes ", &s.num_isophotes, option_limits::num_isophotes);
  c |= checkbox_int("Topo lines", &s.draw_topo_lines);
  c |= spinner("# Topo lines", &s.num_topo_lines, option_limits::num_topo_lines);
  c |= slider("Topo offset", &s.topo_offset, option_limits::topo_offset);
  return c;
}

bool line_tests_column() {
  DrawOptions &s = viewer.options;
  bool c = false;
  ImGui::TextUnformatted("Line tests:");
  c |= checkbox_int("Draw hidden lines", &s.draw_hidden_lines);
  c |= checkbox_int("Trim \"inside\" contours", &s.trim_inside_contours);
  c |= checkbox_int("Trim SC", &s.trim_sc);
  c |= slider("SC thresh", &s.sc_thresh, option_limits::sc_thresh);
  c |= checkbox_int("Trim SH", &s.trim_sh);
  c |= slider("SH thresh", &s.sh_thresh, option_limits::sh_thresh);
  c |= checkbox_int("Trim PH", &s.trim_ph);
  c |= slider("PH thresh", &s.ph_thresh, option_limits::ph_thresh);
  c |= checkbox_int("Trim RV", &s.trim_rv);
  c |= slider("RV thresh", &s.rv_thresh, option_limits::rv_thresh);
  c |= checkbox_int("Trim AR", &s.trim_ar);
  c |= slider("AR thresh", &s.ar_thresh, option_limits::ar_thresh);
  return c;
}

bool style_column() {
  static const char *const kMeshStyles[num_mesh_styles] = {"White", "Gray", "Curvature (color)",
                                                           "Curvature (gray)", "Mesh colors"};
  DrawOptions &s = viewer.options;
  bool c = false;
  ImGui::TextUnformatted("Line style:");
  c |= checkbox_int("Texture mapping", &s.texture_mapping);
  c |= checkbox_int("Fade lines", &s.fade_lines);
  c |= checkbox_int("Draw in color", &s.draw_in_color);
  c |= checkbox_int("Hermite interp", &s.hermite_interp);
  ImGui::TextUnformatted(" ");
  ImGui::TextUnformatted("Mesh style:");
  const bool has_colors = viewer.mesh && mesh_has_colors(*viewer.mesh);
  // "Mesh colors", the last, only for a mesh with colours.
  metrics.mesh_style_buttons = has_colors ? num_mesh_styles : num_mesh_styles - 1;
  c |= radio_group(&s.mesh_style, kMeshStyles, metrics.mesh_style_buttons);
  c |= checkbox_int("Draw edges", &s.draw_edges);
  return c;
}

bool lighting_column() {
  static const char *const kLightings[num_lighting_styles] = {
      "None", "Lambertian", "Lambertian2", "Hemisphere", "Toon (gray/white)", "Toon (black/white)",
      "Gooch"};
  DrawOptions &s = viewer.options;
  bool c = false;
  ImGui::TextUnformatted("Lighting:");
  c |= radio_group(&s.lighting_style, kLightings, num_lighting_styles);
  c |= arcball_widget("Direction", s.light_direction, kBallDiameter);
  c |= checkbox_int("On camera", &s.light_on_camera);
  return c;
}

bool vectors_column() {
  DrawOptions &s = viewer.options;
  bool c = false;
  ImGui::TextUnformatted("Vectors:");
  c |= checkbox_int("Normal", &s.draw_normals);
  c |= checkbox_int("Principal 1", &s.draw_principal1);
  c |= checkbox_int("Principal 2", &s.draw_principal2);
  c |= checkbox_int("Asymptotic", &s.draw_asymptotic);
  c |= checkbox_int("Proj. View", &s.draw_proj_view);
  ImGui::TextUnformatted(" ");
  ImGui::TextUnformatted("Camera:");
  c |= checkbox_int("Dual viewport", &s.dual_viewport);
  return c;
}

void capture_op(int) { request_capture(); }
// The button id is the exit status.
void exit_op(int id) { exit(id); }

bool buttons_column() {
  struct Op {
    const char *label;
    void (*run)(int);
  };
  static const Op kOps[] = {{"Smooth Mesh", op_smooth_mesh},
                            {"Smooth Normals", op_smooth_normals},
                            {"Smooth Curv", op_smooth_curv},
                            {"Smooth DCurv", op_smooth_dcurv},
                            {"Subdivide Mesh", op_subdivide},
                            {"Screencap", capture_op},
                            {"Exit", exit_op}};
  // Buttons of one width, that of the longest label.
  float width = 0;
  for (const Op &op : kOps) width = std::max(width, ImGui::CalcTextSize(op.label).x);
  width += 2 * ImGui::GetStyle().FramePadding.x;
  const Op *pressed = nullptr;
  for (const Op &op : kOps)
    if (ImGui::Button(op.label, ImVec2(width, 0))) pressed = &op;
  // All buttons id 0.
  if (pressed) pressed->run(0);
  return pressed != nullptr;
}

bool options_columns() {
  // Each column is a group placed after the one before it, as wide as its
  // widest label: nothing squeezes a column in a narrow window, the content
  // runs past the right edge instead and the panel's scroll bar reaches it.
  bool (*const columns[6])() = {lines_column,    line_tests_column, style_column,
                                lighting_column, vectors_column,    buttons_column};
  bool changed = false;
  for (int i = 0; i < 6; i++) {
    if (i > 0) ImGui::SameLine(0, kColumnGap);
    ImGui::BeginGroup();
    changed |= columns[i]();
    ImGui::EndGroup();
  }
  metrics.content_width = ImGui::GetItemRectMax().x + ImGui::GetScrollX() -
                          ImGui::GetWindowPos().x + ImGui::GetStyle().WindowPadding.x;
  return changed;
}

void panel_style() {
  ImGui::StyleColorsLight();
  ImGuiStyle &style = ImGui::GetStyle();
  // Compact rows keep the open panel near a third of the default window.
  style.WindowPadding = ImVec2(6, 4);
  style.FramePadding = ImVec2(4, 1);
  style.ItemSpacing = ImVec2(6, 2);
  style.ItemInnerSpacing = ImVec2(4, 2);
  style.WindowRounding = 0;
  style.WindowBorderSize = 1;
  style.FrameBorderSize = 1;
  // The views are drawn under the panel's strip too; it must hide them.
  style.Colors[ImGuiCol_WindowBg].w = 1.0f;
}

void panel_font() {
  ImGuiIO &io = ImGui::GetIO();
  // ImGui asserts on a missing font file, so look before asking for it.
  if (FILE *f = fopen(kFontFile, "rb")) {
    fclose(f);
    if (io.Fonts->AddFontFromFileTTF(kFontFile, kFontSize)) return;
  }
  io.Fonts->AddFontDefault();
}

// One ImGui frame of the panel; `render` draws it, otherwise the frame only
// lets ImGui see the input so far.
void panel_frame(bool render) {
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2((float)glutGet(GLUT_WINDOW_WIDTH), (float)glutGet(GLUT_WINDOW_HEIGHT));
  const PanelMetrics before = metrics;
  ImGui_ImplOpenGL2_NewFrame();
  ImGui_ImplGLUT_NewFrame();  // also starts the ImGui frame
  input_unseen = false;
  const bool changed = build_panel();
  if (render) {
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
  } else {
    ImGui::EndFrame();
  }
  // The views of this frame were drawn before the panel changed anything,
  // and an opened or closed header takes one more frame to fit its window:
  // each such frame asks for the next, and a settled panel for none. (A new
  // height changes the drawing area, which draws the scene again anyway.)
  if (changed)
    request_scene_redraw();
  else if (metrics.height != before.height || metrics.options_open != before.options_open)
    request_panel_redraw();
}

}  // namespace

bool checkbox_int(const char *label, int *flag) {
  bool on = *flag != 0;
  if (!ImGui::Checkbox(label, &on)) return false;
  *flag = on ? 1 : 0;
  return true;
}

int clamp_spinner(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

bool spinner_int(const char *label, int *v, int lo, int hi) {
  ImGui::SetNextItemWidth(kSpinnerWidth);
  if (!ImGui::InputInt(label, v)) return false;
  *v = clamp_spinner(*v, lo, hi);
  return true;
}

void panel_setup_context() {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  panel_style();
  panel_font();
}

void panel_init() {
  panel_setup_context();
  ImGui_ImplGLUT_Init();
  ImGui_ImplOpenGL2_Init();
  ImGui::GetIO().DisplaySize =
      ImVec2((float)glutGet(GLUT_WINDOW_WIDTH), (float)glutGet(GLUT_WINDOW_HEIGHT));
  arcball_reset(viewer.options.light_direction);
  // A new ImGui window fits its content from its second frame on: measure
  // the panel now, so that the first frame's drawing area is already right.
  for (int i = 0; i < 2; i++) panel_frame(false);
}

bool build_panel() {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Pinned to the bottom edge, full width; a width of the window and a
  // height of 0 make ImGui fit the height to the content every frame.
  ImGui::SetNextWindowPos(ImVec2(0, display.y), ImGuiCond_Always, ImVec2(0, 1));
  ImGui::SetNextWindowSize(ImVec2(display.x, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0),
                                      ImVec2(FLT_MAX, std::floor(display.y * kMaxPanelShare)));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_HorizontalScrollbar;
  ImGui::Begin("Orvex panel", nullptr, flags);
  bool changed = false;
  metrics.options_open = ImGui::CollapsingHeader("Options");
  if (metrics.options_open) {
    changed = options_columns();
  } else {
    metrics.content_width = 0;
  }
  metrics.height = (int)std::lround(ImGui::GetWindowHeight());
  ImGui::End();
  return changed;
}

void draw_panel() {
  if (ImGui::GetCurrentContext()) panel_frame(true);
}

void panel_before_input() {
  if (input_unseen && ImGui::GetCurrentContext()) panel_frame(false);
}

void panel_after_input() { input_unseen = true; }

int panel_height() { return metrics.height; }

int closed_panel_height(int window_width, int window_height) {
  ImGuiContext *const previous = ImGui::GetCurrentContext();
  const PanelMetrics saved = metrics;
  // ImGui makes a new context current only when none is.
  ImGui::SetCurrentContext(nullptr);
  panel_setup_context();
  ImGuiIO &io = ImGui::GetIO();
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // the fonts' metrics, no texture
  io.DisplaySize = ImVec2((float)window_width, (float)window_height);
  io.DeltaTime = 1.0f / 60;
  // As panel_init: a new ImGui window fits its content from its second frame on.
  for (int i = 0; i < 3; i++) {
    ImGui::NewFrame();
    build_panel();
    ImGui::EndFrame();
  }
  const int height = metrics.height;
  ImGui::DestroyContext();
  ImGui::SetCurrentContext(previous);
  metrics = saved;
  return height;
}

int drawing_height(int window_height, int panel) {
  return window_height - std::min(std::max(panel, 0), window_height);
}

bool panel_contains(int x, int y) {
  if (!ImGui::GetCurrentContext()) return false;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  return x >= 0 && x < display.x && y >= display.y - metrics.height && y < display.y;
}

bool panel_wants_keys() {
  if (!ImGui::GetCurrentContext()) return false;
  // io.WantTextInput says the same but only from the next NewFrame on, and a
  // key may arrive before that frame, just after a frame run for a release
  // has opened or closed the field; the active id is current at once.
  // (WantCaptureKeyboard is also set while a check box or slider is held.)
  const ImGuiID active = ImGui::GetActiveID();
  return active != 0 && ImGui::GetInputTextState(active) != nullptr;
}

const PanelMetrics &panel_metrics() { return metrics; }

}  // namespace orvex
