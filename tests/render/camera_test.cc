#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lines/view.h"

using namespace polyx;
using namespace orvex;

namespace {

// The column-major glFrustum matrix of a set of bounds.
void frustum_matrix(const FrustumBounds &b, double m[16]) {
  const double l = -b.right, r = b.right, bo = -b.top, t = b.top, n = b.near_dist, f = b.far_dist;
  const double out[16] = {2 * n / (r - l),
                          0,
                          0,
                          0,
                          0,
                          2 * n / (t - bo),
                          0,
                          0,
                          (r + l) / (r - l),
                          (t + bo) / (t - bo),
                          -(f + n) / (f - n),
                          -1,
                          0,
                          0,
                          -2 * f * n / (f - n),
                          0};
  std::copy(out, out + 16, m);
}

// Window pixel of an eye-space point under a projection and viewport.
void project(const double proj[16], const int vp[4], const point &p, double &wx, double &wy) {
  double cx = proj[0] * p.x + proj[8] * p.z, cy = proj[5] * p.y + proj[9] * p.z, w = -p.z;
  wx = vp[0] + (cx / w + 1) * 0.5 * vp[2];
  wy = vp[1] + (cy / w + 1) * 0.5 * vp[3];
}

TimeStamp at(double seconds) {
  TimeStamp t;
  t.sec = (int64_t)std::floor(seconds);
  t.usec = (int64_t)std::llround((seconds - t.sec) * 1e6);
  return t;
}

void expect_same_xf(const Xform &a, const Xform &b, double tol) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

// A camera ready for a rotate drag: trackball of radius 100 around (200, 200).
Camera rotating_camera() {
  Camera cam;
  cam.tb_center_x = 200;
  cam.tb_center_y = 200;
  cam.tb_radius = 100;
  cam.spin_center = point(0, 0, -5);
  cam.last_time = at(100);
  return cam;
}

}  // namespace

TEST(Camera, InitialFields) {
  TimeStamp before = time_now();
  Camera cam;
  TimeStamp after = time_now();
  EXPECT_EQ(cam.last_x, 0);
  EXPECT_EQ(cam.last_y, 0);
  EXPECT_EQ(cam.last_action, CameraAction::none);
  EXPECT_GE(seconds_between(before, cam.last_time), 0);
  EXPECT_GE(seconds_between(cam.last_time, after), 0);
  EXPECT_EQ(cam.light_dir, vec(0, 0, 1));
  EXPECT_FALSE(cam.spinning);
  EXPECT_EQ(cam.spin_center, point(0, 0, 0));
  EXPECT_EQ(cam.spin_axis, vec(0, 0, 0));
  EXPECT_EQ(cam.spin_speed, 0);
  EXPECT_FLOAT_EQ(cam.field_of_view, 0.7f);
  EXPECT_EQ(cam.pixel_scale, 0);
  EXPECT_EQ(cam.surface_depth, 0);
  EXPECT_EQ(cam.click_depth, 0);
  EXPECT_EQ(cam.tb_center_x, 0);
  EXPECT_EQ(cam.tb_center_y, 0);
  EXPECT_EQ(cam.tb_radius, 0);
  EXPECT_EQ((int)CameraAction::wheel_down, 5);
}

TEST(Camera, TrackballPoint) {
  // Pointer offsets in units of the radius and the expected height.
  struct Case {
    float u, v, z;
  } cases[] = {
      {0, 0, 0.8f},                             // top of the sphere
      {0.3f, -0.4f, std::sqrt(0.64f - 0.25f)},  // on the sphere
      {0.4f, 0.4f, std::sqrt(0.32f)},           // the seam: both pieces agree
      {1, 0, 0.32f},                            // on the sheet
      {0, -2, 0.16f},
  };
  for (const Case &c : cases) {
    vec p = trackball_point(50 + 10 * c.u, 20 + 10 * c.v, 50, 20, 10);
    EXPECT_NEAR(p.x, c.u, 1e-5) << c.u << "," << c.v;
    EXPECT_NEAR(p.y, c.v, 1e-5) << c.u << "," << c.v;
    EXPECT_NEAR(p.z, c.z, 1e-5) << c.u << "," << c.v;
  }
  // Just inside and just outside the seam the height barely changes.
  float in = trackball_point(std::sqrt(0.32f) - 1e-4f, 0, 0, 0, 1).z;
  float out = trackball_point(std::sqrt(0.32f) + 1e-4f, 0, 0, 0, 1).z;
  EXPECT_NEAR(in, out, 1e-3);
}

TEST(Camera, TrackballMoveAxisAndAngle) {
  vec axis;
  float angle;
  // Dragging right from the centre turns about +y, so the front moves right.
  trackball_move(200, 200, 230, 200, 200, 200, 100, axis, angle);
  EXPECT_NEAR(axis.x, 0, 1e-6);
  EXPECT_GT(axis.y, 0);
  EXPECT_NEAR(axis.z, 0, 1e-6);
  EXPECT_NEAR(angle, 0.3f, 1e-6);
  // Dragging up turns about -x.
  trackball_move(200, 200, 200, 240, 200, 200, 100, axis, angle);
  EXPECT_LT(axis.x, 0);
  EXPECT_NEAR(angle, 0.4f, 1e-6);
  // The angle is the distance in units of the radius, whichever way.
  trackball_move(150, 260, 180, 220, 200, 200, 100, axis, angle);
  EXPECT_NEAR(angle, 0.5f, 1e-6);
}

TEST(Camera, SpinSpeedRule) {
  struct Case {
    float speed, angle;
    double dt;
    float expected;
  } cases[] = {
      {3.0f, 0.02f, 0.5, 0.2f},  // a pause forgets the old speed
      {3.0f, 0.02f, 0.1001, 0.2f}, {3.0f, 0.02f, 0.05, 0.5f * 3 + 0.2f},  // decays by 1 - 10 dt
      {3.0f, 0.02f, 0.1, 0.2f},  // the old speed has just decayed away
      {0.0f, 0.01f, 0.01, 0.1f},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(next_spin_speed(c.speed, c.angle, c.dt), c.expected, 1e-5) << c.dt;
  // Steady drags of a per event every dt seconds converge to a / dt rad/s.
  float s = 0;
  for (int i = 0; i < 200; i++) s = next_spin_speed(s, 0.01f, 0.02);
  EXPECT_NEAR(s, 0.5f, 1e-4);

  struct Release {
    CameraAction last;
    double dt;
    float speed;
    bool spins;
  } releases[] = {
      {CameraAction::rotate, 0.05, 1.0f, true}, {CameraAction::rotate, 0.05, -1.0f, true},
      {CameraAction::rotate, 0.1, 1.0f, false}, {CameraAction::rotate, 0.05, 0.05f, false},
      {CameraAction::pan, 0.01, 1.0f, false},   {CameraAction::zoom, 0.01, 1.0f, false},
  };
  for (const Release &r : releases)
    EXPECT_EQ(release_spins(r.last, r.dt, r.speed), r.spins) << r.dt << " " << r.speed;
}

TEST(Camera, RotationAboutCentreKeepsCentreFixed) {
  struct Case {
    point center;
    vec axis;
    float angle;
  } cases[] = {
      {point(0, 0, -5), vec(0, 1, 0), 0.3f},
      {point(1, -2, -7), vec(1, 2, 3), 1.1f},
      {point(-3, 0.5f, -2), vec(0, 0, -4), -2.0f},
  };
  for (const Case &c : cases) {
    View v;
    // Start from a view that is not the identity.
    translate_view(v.xf, vec(0.5f, -1, -3));
    rotate_view(v.xf, point(0, 0, 0), vec(1, 1, 0), 0.7f);
    const Xform before = v.xf;
    rotate_view(v.xf, c.center, c.axis, c.angle);
    // The mesh point that was seen at the centre is still seen there.
    // Solve before * p = center with the rigid inverse.
    const Xform &m = before;
    double t[3] = {c.center.x - m[12], c.center.y - m[13], c.center.z - m[14]};
    point p((float)(m[0] * t[0] + m[1] * t[1] + m[2] * t[2]),
            (float)(m[4] * t[0] + m[5] * t[1] + m[6] * t[2]),
            (float)(m[8] * t[0] + m[9] * t[1] + m[10] * t[2]));
    point q = transform_point(v.xf, p);
    EXPECT_NEAR(q.x, c.center.x, 1e-4);
    EXPECT_NEAR(q.y, c.center.y, 1e-4);
    EXPECT_NEAR(q.z, c.center.z, 1e-4);
    // A point one unit from the centre along the axis stays too, and one
    // across it turns by the angle.
    vec a = normalized(c.axis);
    vec across = normalized(cross(a, std::fabs(a.x) < 0.9f ? vec(1, 0, 0) : vec(0, 1, 0)));
    View r;
    rotate_view(r.xf, c.center, c.axis, c.angle);
    point on_axis = transform_point(r.xf, c.center + a);
    EXPECT_NEAR(dist(on_axis, c.center + a), 0, 1e-5);
    point turned = transform_point(r.xf, c.center + across) - c.center;
    EXPECT_NEAR(dot(turned, across), std::cos(c.angle), 1e-5);
    EXPECT_NEAR(dot(turned, cross(a, across)), std::sin(c.angle), 1e-5);  // right-handed
  }
  // A zero axis leaves the view alone.
  View v;
  rotate_view(v.xf, point(1, 2, 3), vec(0, 0, 0), 1.0f);
  expect_same_xf(v.xf, Xform::identity(), 0);
}

TEST(Camera, PanFollowsThePointerAtTheClickDepth) {
  const int vp[4] = {10, 20, 400, 300};
  FrustumBounds b = frustum_bounds(point(0, 0, -6), 1, 6, 0.7f, vp[2], vp[3]);
  double proj[16];
  frustum_matrix(b, proj);
  Camera cam;
  cam.last_time = at(10);
  cam.begin_drag(200, 150, point(0, 0, -6), 1, vp, proj, [](int, int, point &p) {
    p = point(0.2f, 0.1f, -5);
    return true;
  });
  EXPECT_FLOAT_EQ(cam.click_depth, 5);
  // One pixel at depth 1 spans the diagonal field of view over the diagonal.
  EXPECT_NEAR(cam.pixel_scale, 0.7f / 500, 1e-7);

  View v;
  const point surface(0.2f, 0.1f, -5);
  double x0, y0;
  project(proj, vp, surface, x0, y0);
  cam.event(200, 150, CameraAction::pan, v.xf, at(10.01));
  cam.event(237, 129, CameraAction::pan, v.xf, at(10.02));
  double x1, y1;
  project(proj, vp, transform_point(v.xf, surface), x1, y1);
  EXPECT_NEAR(x1 - x0, 37, 1e-3);
  EXPECT_NEAR(y1 - y0, -21, 1e-3);
  // Panning keeps the depth.
  EXPECT_NEAR(transform_point(v.xf, surface).z, -5, 1e-6);

  const vec o = pan_offset(3, -4, 2, 0.01f);
  EXPECT_NEAR(o.x, 0.06f, 1e-7);
  EXPECT_NEAR(o.y, -0.08f, 1e-7);
  EXPECT_EQ(o.z, 0);
}

TEST(Camera, ZoomScalesTheClickDepthAndUndoes) {
  struct Case {
    int dx, dy;  // pointer motion, dy upwards
  } cases[] = {{30, 0}, {0, 30}, {-12, 5}, {0, 0}};
  for (const Case &c : cases) {
    Camera cam;
    cam.pixel_scale = 0.002f;
    cam.click_depth = 4;
    cam.surface_depth = 3;
    cam.spin_center = point(0, 0, -4);
    cam.last_time = at(0);
    View v;
    cam.event(100, 100, CameraAction::zoom, v.xf, at(0.01));
    cam.event(100 + c.dx, 100 + c.dy, CameraAction::zoom, v.xf, at(0.02));
    const float delta = (float)(c.dx - c.dy);
    const float f = std::exp(-(5 / 0.7f) * 0.002f * delta);
    EXPECT_NEAR(cam.click_depth, 4 * f, 1e-5) << c.dx << "," << c.dy;
    EXPECT_NEAR(cam.surface_depth, 3 + 4 * (f - 1), 1e-5);
    // The view moved along the centre's direction by the change of depth.
    EXPECT_NEAR(v.xf[14], 4 - 4 * f, 1e-5);
    EXPECT_EQ(v.xf[12], 0);
    // The opposite motion restores the view.
    cam.event(100, 100, CameraAction::zoom, v.xf, at(0.03));
    expect_same_xf(v.xf, Xform::identity(), 1e-5);
    EXPECT_NEAR(cam.click_depth, 4, 1e-5);
  }
  // Moving right (or down) brings the clicked surface closer.
  EXPECT_LT(zoom_factor(10, 0.7f, 0.002f), 1);
  EXPECT_GT(zoom_factor(-10, 0.7f, 0.002f), 1);
}

TEST(Camera, WheelStepsAFifthOfTheClickDepth) {
  struct Case {
    CameraAction action;
    float step;  // along eye z, in units of the click depth
  } cases[] = {{CameraAction::wheel_up, -0.2f}, {CameraAction::wheel_down, 0.2f}};
  for (const Case &c : cases) {
    Camera cam;
    cam.click_depth = 5;
    cam.surface_depth = 0.5f;
    View v;
    // The press itself moves the view; the release does not.
    cam.event(10, 10, c.action, v.xf, at(1));
    cam.event(10, 10, CameraAction::none, v.xf, at(1.01));
    EXPECT_NEAR(v.xf[14], 5 * c.step, 1e-6);
    EXPECT_NEAR(cam.click_depth, 5 - 5 * c.step, 1e-6);
    // Depths never go below zero.
    EXPECT_NEAR(cam.surface_depth, std::max(0.0f, 0.5f - 5 * c.step), 1e-6);
    EXPECT_FALSE(cam.spinning);
  }
}

TEST(Camera, PressAndReleaseWithoutMovingNeitherTurnsNorSpins) {
  Camera cam = rotating_camera();
  cam.spin_speed = 7;  // left from an earlier drag
  View v;
  cam.event(230, 200, CameraAction::rotate, v.xf, at(100.01));
  cam.event(230, 200, CameraAction::none, v.xf, at(100.02));
  expect_same_xf(v.xf, Xform::identity(), 0);
  EXPECT_FALSE(cam.spinning);
  EXPECT_EQ(cam.spin_speed, 0);
  // A release with nothing held before it is ignored entirely.
  cam.event(5, 5, CameraAction::none, v.xf, at(101));
  EXPECT_EQ(cam.last_x, 230);
}

TEST(Camera, FlickKeepsSpinningUntilTheNextEvent) {
  struct Case {
    double release_after;  // seconds after the last move
    bool spins;
  } cases[] = {{0.05, true}, {0.2, false}};
  for (const Case &c : cases) {
    Camera cam = rotating_camera();
    View v;
    cam.event(200, 200, CameraAction::rotate, v.xf, at(100.00));
    cam.event(220, 200, CameraAction::rotate, v.xf, at(100.02));
    cam.event(240, 200, CameraAction::rotate, v.xf, at(100.04));
    const float speed = cam.spin_speed;
    EXPECT_GT(speed, 0.05f);
    cam.event(240, 200, CameraAction::none, v.xf, at(100.04 + c.release_after));
    EXPECT_EQ(cam.spinning, c.spins) << c.release_after;
    if (!c.spins) {
      View still = v;
      EXPECT_FALSE(cam.autospin_at(still.xf, at(101)));
      expect_same_xf(still.xf, v.xf, 0);
      continue;
    }
    // Half a second later the view has turned by half the speed, about the
    // last axis and through the centre.
    View before = v;
    const TimeStamp t0 = cam.last_time;
    TimeStamp t1 = t0;
    t1.usec += 500000;
    EXPECT_TRUE(cam.autospin_at(v.xf, t1));
    View expected = before;
    rotate_view(expected.xf, cam.spin_center, cam.spin_axis, 0.5f * speed);
    expect_same_xf(v.xf, expected.xf, 1e-9);
    // The next event stops it.
    cam.event(10, 10, CameraAction::rotate, v.xf, at(102));
    EXPECT_FALSE(cam.spinning);
  }
}

TEST(Camera, RotationCentreBlendAndTrackballCircle) {
  const int vp[4] = {0, 0, 600, 400};
  const float side = 400;
  // The sphere's radius in pixels is size / (depth x pixel scale), with the
  // pixel scale 0.7 / 721.1 of this viewport.
  struct Case {
    point center;
    float size;
    bool surface_found;
    float blend;      // weight of the candidate behind the surface
    float tb_radius;  // in units of the smaller side
  } cases[] = {
      {point(0, 0, -100), 1, true, 0, 0.3f},              // far and small: 10 px
      {point(0, 0, -10), 1.5f, true, 0, 0.386309f},       // 155 px, inside the limits
      {point(0.3f, 0, -4), 1.5f, true, 0.287697f, 0.7f},  // 386 px
      {point(0, 0, -0.5f), 1, true, 1, 0.7f},             // camera inside the sphere
      {point(0, 0, -0.5f), 1, false, 1, 0.7f},
  };
  for (const Case &c : cases) {
    FrustumBounds b = frustum_bounds(c.center, c.size, 3, 0.7f, vp[2], vp[3]);
    double proj[16];
    frustum_matrix(b, proj);
    Camera cam;
    cam.surface_depth = 2.5f;
    const bool found = c.surface_found;
    cam.begin_drag(300, 200, c.center, c.size, vp, proj, [found](int x, int y, point &p) {
      // A wall at depth 2 seen through each pixel.
      p = point((x - 300) * 0.001f, (y - 200) * 0.001f, -2);
      return found;
    });
    EXPECT_FLOAT_EQ(cam.click_depth, found ? 2 : 2.5f);
    // The candidate lies on the ray through the middle of the sphere's
    // visible part (here the viewport's centre), 1.14 times as deep as the
    // surface seen there, or as the click depth without one.
    const point candidate(0, 0, -1.14f * (found ? 2 : 2.5f));
    const point expected = (1 - c.blend) * c.center + c.blend * candidate;
    EXPECT_NEAR(dist(cam.spin_center, expected), 0, 1e-4) << c.center.z << " " << c.size;
    EXPECT_NEAR(cam.tb_radius, c.tb_radius * side, 1e-2);
    // The trackball circle is centred on the rotation centre's pixel.
    double wx, wy;
    project(proj, vp, cam.spin_center, wx, wy);
    EXPECT_NEAR(cam.tb_center_x, wx, 1e-2);
    EXPECT_NEAR(cam.tb_center_y, wy, 1e-2);
  }
}

TEST(Camera, FrustumBounds) {
  struct Case {
    point center;
    float size, surface_depth;
    float near_dist, far_dist, kept_depth;
  } cases[] = {
      // Outside the sphere: near and far hug it; the surface is clamped into them.
      {point(0, 0, -10), 1, 9.5f, 9, 11, 9.5f},
      {point(0, 0, -10), 1, 20, 9, 11, 11},
      {point(0, 0, -10), 1, 0, 9, 11, 9},
      // Inside: near follows a tenth of the surface depth.
      {point(0, 0, 0), 2, 1, 0.1f, 2, 1},
      {point(0, 0, 0), 2, 0, 2e-4f, 2, 2e-4f},
      // Sphere behind the camera: far is a tenth of the size.
      {point(0, 0, 5), 1, 3, 0.01f, 0.1f, 0.1f},
  };
  for (const Case &c : cases) {
    FrustumBounds b = frustum_bounds(c.center, c.size, c.surface_depth, 0.7f, 300, 400);
    EXPECT_NEAR(b.near_dist, c.near_dist, 1e-6 * c.far_dist)
        << c.center.z << " " << c.surface_depth;
    EXPECT_NEAR(b.far_dist, c.far_dist, 1e-6 * c.far_dist);
    EXPECT_NEAR(b.surface_depth, c.kept_depth, 1e-6 * c.far_dist);
    // The diagonal half extent at the near distance is half the field of view.
    EXPECT_NEAR(std::hypot(b.right, b.top) / b.near_dist, 0.35f, 1e-6);
    EXPECT_NEAR(b.right / b.top, 0.75f, 1e-6);
  }
}

TEST(Camera, LightPositionsAreSixDirections) {
  float pos[6][4];
  light_positions(vec(0.6f, 0, 0.8f), pos);
  const float expected[6][3] = {{0.6f, 0, 0.8f},  {-0.6f, 0, -0.8f}, {0.8f, 0, -0.6f},
                                {-0.8f, 0, 0.6f}, {0, 0.8f, 0},      {0, -0.8f, 0}};
  for (int i = 0; i < 6; i++) {
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(pos[i][k], expected[i][k]) << i << " " << k;
    EXPECT_EQ(pos[i][3], 0) << i;  // directional
  }
}

TEST(Camera, DepthProbesStayInTheViewport) {
  const int vp[4] = {10, 20, 150, 200};
  struct Case {
    int i, x, y, px, py;
  } cases[] = {
      {0, 50, 60, 50, 60},     {1, 50, 60, 51, 62},  {2, 50, 60, 49, 62},
      {13, 50, 60, 87, 60},    {14, 50, 60, 13, 60}, {16, 50, 60, 50, 20},
      {4, 159, 219, 159, 217}, {3, 10, 20, 10, 20},  {15, 0, 500, 10, 219},
  };
  for (const Case &c : cases) {
    int px, py;
    depth_probe_pixel(c.i, c.x, c.y, vp, px, py);
    EXPECT_EQ(px, c.px) << "probe " << c.i;
    EXPECT_EQ(py, c.py) << "probe " << c.i;
  }
}
