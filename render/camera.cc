#include "render/camera.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <sys/time.h>

#include <algorithm>
#include <cmath>

namespace orvex {

using namespace polyx;

float depth_max = 0;

namespace {

// Offsets of the depth probes in percent of the viewport: the pixel itself,
// then rings further out, so a click just beside a thin part still finds it.
constexpr int kProbeDx[17] = {0, 1, -1, -1, 1, 3, -3, 0, 0, 6, -6, -6, 6, 25, -25, 0, 0};
constexpr int kProbeDy[17] = {0, 1, 1, -1, -1, 0, 0, 3, -3, 6, 6, -6, -6, 0, 0, 25, -25};

// Once per process: what a cleared depth of 1 reads back as, found by
// clearing one pixel and putting its depth back afterwards.
void calibrate_depth_max(int px, int py, float depth_read) {
  glScissor(px, py, 1, 1);
  glEnable(GL_SCISSOR_TEST);
  glClearDepth(1);
  glClear(GL_DEPTH_BUFFER_BIT);
  glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_max);
  if (depth_max != 0) {
    glClearDepth(depth_read / depth_max);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  glClearDepth(1);
}

}  // namespace

TimeStamp time_now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return TimeStamp{(int64_t)tv.tv_sec, (int64_t)tv.tv_usec};
}

double seconds_between(const TimeStamp &a, const TimeStamp &b) {
  return (double)(b.sec - a.sec) + 1e-6 * (double)(b.usec - a.usec);
}

vec trackball_point(float px, float py, float center_x, float center_y, float radius) {
  float u = (px - center_x) / radius, v = (py - center_y) / radius;
  float d2 = u * u + v * v;
  // The sheet meets the sphere where both heights are sqrt(0.32), so the
  // mapping is continuous and never flat at the rim.
  float z = d2 < 0.32f ? std::sqrt(0.64f - d2) : 0.32f / std::sqrt(d2);
  return vec(u, v, z);
}

void trackball_move(float x0, float y0, float x1, float y1, float center_x, float center_y,
                    float radius, vec &axis, float &angle) {
  vec from = trackball_point(x0, y0, center_x, center_y, radius);
  vec to = trackball_point(x1, y1, center_x, center_y, radius);
  axis = cross(from, to);
  angle = std::hypot(to.x - from.x, to.y - from.y);
}

float next_spin_speed(float speed, float angle, double dt) {
  // A pause forgets the earlier speed; otherwise it decays over 0.1 s, and the
  // steady state is angle / dt, radians per second.
  if (dt > 0.1) return 10 * angle;
  return (float)(1 - 10 * dt) * speed + 10 * angle;
}

bool release_spins(CameraAction last_action, double dt, float speed) {
  return last_action == CameraAction::rotate && dt < 0.1 && std::fabs(speed) > 0.05f;
}

void translate_view(Xform &xf, const vec &v) {
  for (int col = 0; col < 4; col++)
    for (int row = 0; row < 3; row++) xf[col * 4 + row] += v[row] * xf[col * 4 + 3];
}

void rotate_view(Xform &xf, const point &center, const vec &axis, float angle) {
  double l = std::sqrt((double)axis.x * axis.x + (double)axis.y * axis.y + (double)axis.z * axis.z);
  if (!(l > 0)) return;
  double x = axis.x / l, y = axis.y / l, z = axis.z / l;
  double c = std::cos((double)angle), s = std::sin((double)angle), t = 1 - c;
  Xform m{{t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0, t * x * y - s * z, t * y * y + c,
           t * y * z + s * x, 0, t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0, 0, 0, 0,
           1}};
  // The centre stays where it is: translation c - R c.
  const double cc[3] = {center.x, center.y, center.z};
  for (int row = 0; row < 3; row++) {
    double rc = 0;
    for (int k = 0; k < 3; k++) rc += m[k * 4 + row] * cc[k];
    m[12 + row] = cc[row] - rc;
  }
  xf = m * xf;
}

vec pan_offset(int dx, int dy, float depth, float pixel_scale) {
  float s = depth * pixel_scale;
  return vec(s * dx, s * dy, 0);
}

float zoom_factor(float delta, float field_of_view, float pixel_scale) {
  // A wider view moves less per pixel, so equal drags feel alike at any zoom.
  return std::exp(-(5 / field_of_view) * pixel_scale * delta);
}

FrustumBounds frustum_bounds(const point &center, float size, float surface_depth,
                             float field_of_view, int w, int h) {
  FrustumBounds b;
  b.far_dist = std::max(0.1f * size, size - center.z);
  b.near_dist = std::max(1e-4f * size, -(size + center.z));
  float sd = std::min(surface_depth, b.far_dist);
  sd = std::max(sd, b.near_dist);
  sd = std::max(sd, 1e-4f * b.far_dist);
  b.surface_depth = sd;
  // Pulling near up to a tenth of the visible surface keeps depth precision
  // when the camera sits inside the bounding sphere.
  b.near_dist = std::max(b.near_dist, 0.1f * sd);
  float diag = std::sqrt((float)w * w + (float)h * h);
  if (diag > 0) {
    float half = 0.5f * field_of_view;
    b.right = w / diag * half * b.near_dist;
    b.top = h / diag * half * b.near_dist;
  }
  return b;
}

void light_positions(const vec &d, float pos[6][4]) {
  const float p[6][3] = {{d.x, d.y, d.z}, {-d.x, -d.y, -d.z}, {d.z, 0, -d.x},
                         {-d.z, 0, d.x},  {0, d.z, -d.y},     {0, -d.z, d.y}};
  for (int i = 0; i < 6; i++) {
    for (int k = 0; k < 3; k++) pos[i][k] = p[i][k];
    pos[i][3] = 0;
  }
}

void depth_probe_pixel(int i, int x, int y, const int viewport[4], int &px, int &py) {
  px = x + (int)(kProbeDx[i] * 0.01 * viewport[2]);
  py = y + (int)(kProbeDy[i] * 0.01 * viewport[3]);
  px = std::clamp(px, viewport[0], viewport[0] + viewport[2] - 1);
  py = std::clamp(py, viewport[1], viewport[1] + viewport[3] - 1);
}

bool Camera::read_depth(int x, int y, point &p) {
  GLint viewport[4];
  GLdouble modelview[16], projection[16];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  for (int i = 0; i < 17; i++) {
    int px, py;
    depth_probe_pixel(i, x, y, viewport, px, py);
    GLfloat d = 0;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    if (depth_max == 0) {
      calibrate_depth_max(px, py, d);
      if (depth_max == 0) return false;
    }
    d /= depth_max;
    // The cleared background reads as 1, and depths at the very ends of the
    // range are too imprecise to unproject.
    if (d > 1e-4f && d < 0.9999f) {
      GLdouble ex, ey, ez;
      gluUnProject(px, py, d, modelview, projection, viewport, &ex, &ey, &ez);
      p = point((float)ex, (float)ey, (float)ez);
      return true;
    }
  }
  return false;
}

void Camera::setup(const point &center, float size) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int w = viewport[2], h = viewport[3];
  point p;
  if (read_depth(w / 2, h / 2, p)) surface_depth = -p.z;
  FrustumBounds b = frustum_bounds(center, size, surface_depth, field_of_view, w, h);
  surface_depth = b.surface_depth;

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-b.right, b.right, -b.top, b.top, b.near_dist, b.far_dist);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  // Set with the identity modelview, so the lights stay fixed to the camera.
  float pos[6][4];
  light_positions(light_dir, pos);
  for (int i = 0; i < 6; i++) glLightfv(GL_LIGHT0 + i, GL_POSITION, pos[i]);
}

void Camera::begin_drag(int x, int y, const point &center, float size, const int viewport[4],
                        const double projection[16], const DepthProbe &probe) {
  const int vx = viewport[0], vy = viewport[1], vw = viewport[2], vh = viewport[3];
  pixel_scale = 2 / (float)std::max(vh * projection[5], vw * projection[0]);

  point hit;
  click_depth = probe(x, y, hit) ? -hit.z : surface_depth;

  // The sphere's extent on screen; with the camera inside it or the sphere
  // behind the camera, the whole viewport counts.
  double wx, wy, wz;
  const Xform identity;
  gluProject(center.x, center.y, center.z, identity.data(), projection, viewport, &wx, &wy, &wz);
  float r = (float)std::max(vw, vh);
  double x0 = vx, x1 = vx + vw, y0 = vy, y1 = vy + vh;
  if (center.z < 0 && len(center) > size) {
    r = size / (-center.z * pixel_scale);
    x0 = std::max(x0, wx - r);
    x1 = std::min(x1, wx + r);
    y0 = std::max(y0, wy - r);
    y1 = std::min(y1, wy + r);
  }
  const int cx = ((int)std::floor(x0) + (int)std::floor(x1)) / 2;
  const int cy = ((int)std::floor(y0) + (int)std::floor(y1)) / 2;

  // Candidate centre: just behind the surface seen in the middle of the
  // sphere's visible part, along the ray through that pixel.
  double ux, uy, uz;
  gluUnProject(cx, cy, 1, identity.data(), projection, viewport, &ux, &uy, &uz);
  vec dir = normalized(vec((float)ux, (float)uy, (float)uz));
  const float behind = 1 + 0.2f * field_of_view;
  float target = probe(cx, cy, hit) ? behind * hit.z : -behind * click_depth;
  // A ray parallel to the image plane (only from a degenerate projection)
  // cannot reach the depth; go straight ahead instead.
  point candidate = dir.z != 0 ? dir * (target / dir.z) : point(0, 0, target);

  // A small mesh on screen turns about its own centre, one that fills the view
  // about the candidate, with a blend in between.
  float t = std::clamp(2 * r / std::max(vw, vh) - 1, 0.0f, 1.0f);
  spin_center = (1 - t) * center + t * candidate;

  gluProject(spin_center.x, spin_center.y, spin_center.z, identity.data(), projection, viewport,
             &wx, &wy, &wz);
  tb_center_x = (float)wx;
  tb_center_y = (float)wy;
  const float side = (float)std::min(vw, vh);
  tb_radius = std::clamp(r, 0.3f * side, 0.7f * side);
}

void Camera::event(int x, int y, CameraAction action, Xform &xf, const TimeStamp &now) {
  if (action == CameraAction::none && last_action == CameraAction::none) return;
  spinning = false;
  const double dt = seconds_between(last_time, now);
  switch (action) {
    case CameraAction::rotate:
      // The first event of a drag only starts it.
      if (last_action == CameraAction::none) {
        spin_speed = 0;
      } else if (last_action == CameraAction::rotate) {
        float angle;
        trackball_move(last_x, last_y, x, y, tb_center_x, tb_center_y, tb_radius, spin_axis, angle);
        rotate_view(xf, spin_center, spin_axis, angle);
        spin_speed = next_spin_speed(spin_speed, angle, dt);
      }
      break;
    case CameraAction::pan:
      if (last_action == CameraAction::pan)
        translate_view(xf, pan_offset(x - last_x, y - last_y, click_depth, pixel_scale));
      break;
    case CameraAction::zoom:
      if (last_action == CameraAction::zoom) {
        float delta = (float)((x - last_x) - (y - last_y));
        float step = click_depth * (zoom_factor(delta, field_of_view, pixel_scale) - 1);
        translate_view(xf, normalized(spin_center) * step);
        surface_depth = std::max(0.0f, surface_depth + step);
        click_depth = std::max(0.0f, click_depth + step);
      }
      break;
    case CameraAction::wheel_up:
    case CameraAction::wheel_down: {
      // One notch per press, a fifth of the way to the clicked surface.
      float step = 0.2f * click_depth;
      if (action == CameraAction::wheel_up) step = -step;
      translate_view(xf, vec(0, 0, step));
      surface_depth = std::max(0.0f, surface_depth - step);
      click_depth = std::max(0.0f, click_depth - step);
      break;
    }
    case CameraAction::none:
      if (release_spins(last_action, dt, spin_speed)) spinning = true;
      break;
  }
  last_x = x;
  last_y = y;
  last_action = action;
  last_time = now;
}

void Camera::mouse(int x, int y, CameraAction action, const point &center, Xform &xf, float size) {
  if (action == CameraAction::none && last_action == CameraAction::none) return;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  y = viewport[1] + viewport[3] - y - 1;
  if (action != last_action && action != CameraAction::none) {
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    begin_drag(x, y, center, size, viewport, projection, read_depth);
  }
  event(x, y, action, xf, time_now());
}

bool Camera::autospin(Xform &xf) { return autospin_at(xf, time_now()); }

bool Camera::autospin_at(Xform &xf, const TimeStamp &now) {
  if (!spinning) return false;
  float angle = (float)seconds_between(last_time, now) * spin_speed;
  rotate_view(xf, spin_center, spin_axis, angle);
  last_time = now;
  return true;
}

}  // namespace orvex
