// The trackball camera: turns mouse drags into changes of a 4x4 view
// transform (an Xform, applied on the left in eye space), sets up
// each frame's projection and lights, and reads the depth buffer to find the
// surface under the pointer.
//
// The arithmetic lives in functions and members that need no GL context
// (trackball mapping, spin speed, rotation about a centre, pan, zoom, the
// frustum bounds, the rotation centre chosen at the start of a drag); the
// members that read GL state (setup, mouse, read_depth) only gather that state
// and hand it over.
#pragma once

#include <cstdint>
#include <functional>

#include "lines/polyx_names.h"
#include "mesh/vec.h"
#include "mesh/xform.h"

namespace orvex {

enum class CameraAction : int {
  none = 0,
  rotate = 1,
  pan = 2,
  zoom = 3,
  wheel_up = 4,
  wheel_down = 5
};

// A time of day with microsecond resolution.
struct TimeStamp {
  int64_t sec = 0, usec = 0;
};
TimeStamp time_now();
// b - a in seconds.
double seconds_between(const TimeStamp &a, const TimeStamp &b);

// What reading back a cleared depth of 1 yields; calibrated by the first
// read_depth and 0 until then.
extern float depth_max;

// Finds the surface near a window pixel: returns true and its eye-space point.
using DepthProbe = std::function<bool(int x, int y, point &p)>;

// The near and far distances of a frame and the surface depth kept for the next.
struct FrustumBounds {
  float near_dist = 0, far_dist = 0;
  float surface_depth = 0;
  float right = 0, top = 0;  // half extents at the near distance
};

struct Camera {
  int last_x = 0, last_y = 0;  // y counted from the bottom of the window
  CameraAction last_action = CameraAction::none;
  TimeStamp last_time = time_now();  // the cameras are globals, so: program start
  vec light_dir = vec(0, 0, 1);
  bool spinning = false;
  point spin_center;  // eye coordinates
  vec spin_axis;      // eye coordinates, not normalised
  float spin_speed = 0;
  float field_of_view = 0.7f;  // diagonal; the half extent at depth 1 is half of it
  float pixel_scale = 0;       // eye-space size of a pixel at depth 1
  float surface_depth = 0;     // seen by the per-frame centre probe
  float click_depth = 0;       // under the pointer when the drag began
  float tb_center_x = 0, tb_center_y = 0;
  float tb_radius = 0;

  // Per frame and view: probes the surface depth at the viewport centre, loads
  // the perspective frustum into the projection matrix and the identity into
  // the modelview, and places the six directional lights. `center` is the
  // bounding-sphere centre in eye coordinates, `size` its radius.
  void setup(const point &center, float size);

  // One mouse event at window pixel (x, y), y from the top as GLUT gives it;
  // uses the current viewport and projection and changes xf.
  void mouse(int x, int y, CameraAction action, const point &center, Xform &xf, float size);

  // Advances a spinning view; true when it changed xf.
  bool autospin(Xform &xf);

  // (x, y) in window pixels from the bottom left: tries the 17 probe pixels
  // around it with the current matrices and viewport.
  static bool read_depth(int x, int y, point &p);

  // The pure parts, given the GL state that the members above read.

  // Start of a drag at (x, y) (y from the bottom): pixel scale, click depth,
  // rotation centre and trackball circle.
  void begin_drag(int x, int y, const point &center, float size, const int viewport[4],
                  const double projection[16], const DepthProbe &probe);
  // Everything an event does after the start of a drag: rotate, pan, zoom,
  // wheel or release, then remembers the position, action and time.
  void event(int x, int y, CameraAction action, Xform &xf, const TimeStamp &now);
  bool autospin_at(Xform &xf, const TimeStamp &now);
};

// Trackball point of a pointer at (px, py): a sphere of radius 0.8 joined to a
// hyperbolic sheet, in units of the circle's radius.
vec trackball_point(float px, float py, float center_x, float center_y, float radius);

// Axis (old x new, not normalised) and angle (distance of the normalised
// pointer positions) of a trackball move from (x0, y0) to (x1, y1).
void trackball_move(float x0, float y0, float x1, float y1, float center_x, float center_y,
                    float radius, vec &axis, float &angle);

// The smoothed spin speed after a rotation by `angle` dt seconds after the
// previous event.
float next_spin_speed(float speed, float angle, double dt);

// Whether a release dt seconds after a rotate event at `speed` keeps spinning.
bool release_spins(CameraAction last_action, double dt, float speed);

// xf = T(v) . xf.
void translate_view(Xform &xf, const vec &v);
// xf = T(center) . R(angle about axis, right-handed) . T(-center) . xf;
// a zero axis leaves xf as it was.
void rotate_view(Xform &xf, const point &center, const vec &axis, float angle);

// The eye-space translation of a pan by (dx, dy) pixels at `depth`.
vec pan_offset(int dx, int dy, float depth, float pixel_scale);
// The factor by which a zoom of `delta` pixels scales the click depth.
float zoom_factor(float delta, float field_of_view, float pixel_scale);

// Near, far, surface depth and frustum extents of a w x h viewport.
FrustumBounds frustum_bounds(const point &center, float size, float surface_depth,
                             float field_of_view, int w, int h);
// Homogeneous positions (w = 0) of the six lights around `light_dir`.
void light_positions(const vec &light_dir, float positions[6][4]);

// Probe pixel i (0..16) around (x, y), clamped into the viewport.
void depth_probe_pixel(int i, int x, int y, const int viewport[4], int &px, int &py);

}  // namespace orvex
