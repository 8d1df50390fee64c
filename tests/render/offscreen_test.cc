// One OffscreenRenderer drawing image after image gives each the pixels and
// the vector drawing that a renderer of its own (a new process, as
// orvex-render) gives: nothing of an earlier mesh, its options, its GL
// state or its size carries over.
#include "render/offscreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lines/key_commands.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "mesh/Polyx.h"
#include "render/render_job.h"
#include "tests/support/shapes.h"
#include "tests/support/temp_files.h"

using namespace polyx;
using namespace orvex;

namespace {

struct Job {
  const char *name;
  Polyx mesh;
  const char *keys;
  int width, height;
};

DrawOptions options_of(const char *keys) {
  DrawOptions o;
  for (const char *k = keys; *k; k++) apply_key(o, (unsigned char)*k, false);
  return o;
}

OffscreenRequest request_for(Polyx &mesh, const DrawOptions &o, const MeshScales &scales, int w,
                             int h) {
  OffscreenRequest req;
  req.xf =
      default_view_xf(mesh.bounding_sphere.center, mesh.bounding_sphere.radius, o.field_of_view);
  req.feature_scale = scales.feature_scale;
  req.width = w;
  req.height = h;
  req.depth = req.export_frames = true;
  return req;
}

using testfiles::read_all;

// What one image gives: its pixels and its SVG.
struct Drawn {
  std::vector<unsigned char> rgb;
  std::string svg;
};

Drawn draw(OffscreenRenderer &renderer, Polyx mesh, const char *keys, int w, int h,
           const std::string &svg_path) {
  testing::internal::CaptureStderr();
  const MeshScales scales = prepare_mesh(mesh);
  testing::internal::GetCapturedStderr();
  const DrawOptions o = options_of(keys);
  std::string error;
  EXPECT_TRUE(renderer.draw(mesh, o, request_for(mesh, o, scales, w, h), &error)) << error;
  EXPECT_TRUE(write_offscreen_file(svg_path, "svg", mesh, o, renderer.frame(), VectorFileSettings(),
                                   &error))
      << error;
  return Drawn{renderer.frame().rgb, read_all(svg_path)};
}

TEST(OffscreenRenderer, EachImageIsDrawnAsByARendererOfItsOwn) {
  testfiles::TempDir dir;
  // Lit, grey, textured, hidden, coloured and dual frames leave GL state,
  // textures and surface buffers behind; the sizes change in between.
  const std::vector<Job> jobs = {
      {"lit torus", shapes::torus(1.0f, 0.4f, 48, 24), "lltAc", 160, 120},
      {"grey sphere", shapes::sphere(1.0f, 16, 32), "uhDR", 160, 120},
      {"dual torus", shapes::torus(1.0f, 0.3f, 40, 20), "/e", 200, 150},
      {"plain torus", shapes::torus(1.0f, 0.4f, 48, 24), "", 160, 120},
      {"textured sphere", shapes::sphere(1.0f, 16, 32), "t", 160, 120},
      {"coloured sphere", shapes::sphere(1.0f, 16, 32), "c", 160, 120},
      {"plain torus after the dual one", shapes::torus(1.0f, 0.4f, 48, 24), "", 200, 150},
  };

  // A renderer of its own for each first: the end of a context ends the
  // EGL display that all contexts of a process share.
  std::vector<Drawn> alone;
  for (const Job &job : jobs) {
    OffscreenRenderer own;
    alone.push_back(draw(own, job.mesh, job.keys, job.width, job.height, dir.path() + "/own.svg"));
  }
  OffscreenRenderer shared;
  for (size_t i = 0; i < jobs.size(); i++) {
    const Job &job = jobs[i];
    SCOPED_TRACE(job.name);
    const Drawn again =
        draw(shared, job.mesh, job.keys, job.width, job.height, dir.path() + "/shared.svg");
    ASSERT_EQ(again.rgb.size(), size_t(job.width) * job.height * 3);
    EXPECT_TRUE(again.rgb == alone[i].rgb);
    EXPECT_EQ(again.svg, alone[i].svg);
  }
  // The first image of a size makes a context; the next of the same size does not.
  Polyx mesh = shapes::sphere(1.0f, 8, 16);
  draw(shared, mesh, "", 100, 80, dir.path() + "/a.svg");
  EXPECT_GT(shared.context_ms(), 0);
  draw(shared, mesh, "", 100, 80, dir.path() + "/b.svg");
  EXPECT_EQ(shared.context_ms(), 0);
}

// A job fitted to the context's limits before it is drawn draws in the
// context made for the asked size, and the frame does not note the clamp
// again; a size beyond the limits asked of draw itself is clamped and noted.
TEST(OffscreenRenderer, DrawsAJobFittedToItsLimitsInOneContext) {
  Polyx mesh = shapes::sphere(1.0f, 8, 16);
  testing::internal::CaptureStderr();
  const MeshScales scales = prepare_mesh(mesh);
  testing::internal::GetCapturedStderr();
  const DrawOptions o;
  OffscreenRenderer renderer;
  RenderJob job;
  job.outputs = {"out.png"};
  job.width = 40000;
  job.height = 6;
  DrawingLimits limits;
  std::string error;
  ASSERT_TRUE(renderer.limits(job.width, job.height, &limits, &error)) << error;
  ASSERT_LT(limits.width, job.width) << "this OpenGL holds the side, nothing to clamp";
  const CheckedJob fitted = check_render_job(job, limits);
  ASSERT_EQ(fitted.notes.size(), 1u);
  EXPECT_EQ(fitted.job.width, limits.width);
  OffscreenRequest req = request_for(mesh, o, scales, fitted.job.width, fitted.job.height);
  req.depth = req.export_frames = false;
  ASSERT_TRUE(renderer.draw(mesh, o, req, &error)) << error;
  EXPECT_GT(renderer.context_ms(), 0);  // made by the limits call
  EXPECT_EQ(renderer.frame().width, limits.width);
  EXPECT_EQ(renderer.frame().notes, std::vector<std::string>());
  ASSERT_TRUE(renderer.draw(mesh, o, req, &error)) << error;
  EXPECT_EQ(renderer.context_ms(), 0);

  req.width = job.width;
  ASSERT_TRUE(renderer.draw(mesh, o, req, &error)) << error;
  EXPECT_EQ(renderer.context_ms(), 0);
  EXPECT_EQ(renderer.frame().width, limits.width);
  EXPECT_EQ(renderer.frame().notes, fitted.notes);
}

}  // namespace

// An inside-out sphere read from a file is drawn as the same sphere wound
// outwards once start-up has mended it, and differently without the mend.
TEST(OffscreenRenderer, AnInsideOutFileDrawsAsTheOutwardOne) {
  testfiles::TempDir dir;
  const std::string out_path = dir.path() + "/out.ply", in_path = dir.path() + "/in.ply";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(shapes::sphere(1.0f, 24, 48).write_mesh(out_path.c_str()));
  ASSERT_TRUE(shapes::sphere(1.0f, 24, 48, true).write_mesh(in_path.c_str()));
  testing::internal::GetCapturedStderr();
  OffscreenRenderer renderer;
  const auto draw_file = [&](const std::string &path, bool mend) {
    testing::internal::CaptureStderr();
    MeshScales scales;
    std::unique_ptr<Polyx> mesh(open_mesh(path.c_str(), scales, nullptr, mend));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(mesh, nullptr);
    if (!mesh) return std::vector<unsigned char>();
    const DrawOptions o;
    prepare_for_drawing(*mesh, o, scales);
    std::string error;
    EXPECT_TRUE(renderer.draw(*mesh, o, request_for(*mesh, o, scales, 160, 120), &error)) << error;
    return renderer.frame().rgb;
  };
  const std::vector<unsigned char> outward = draw_file(out_path, true);
  EXPECT_EQ(draw_file(in_path, true), outward);
  EXPECT_NE(draw_file(in_path, false), outward);
}
