#include "viewer/startup.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mesh/Polyx.h"
#include "viewer/glut_layer.h"
#include "viewer/keyboard.h"
#include "viewer/panel.h"
#include "viewer/view_file.h"
#include "viewer/viewer_state.h"

std::string view_filename_for(const std::string &mesh_filename) {
  size_t dot = mesh_filename.rfind('.');
  if (dot == std::string::npos) return mesh_filename + ".xf";
  return mesh_filename.substr(0, dot) + ".xf";
}

void scan_size_args(int argc, char **argv, ViewerState &state) {
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '+')
      sscanf(argv[i], "%d,%d,%f,%f", &state.window_width, &state.window_height,
             &state.sc_thresh, &state.ph_thresh);
  }
}

std::string option_letters(int argc, char **argv) {
  std::string letters;
  for (int i = 1; i < argc - 1; i++) {
    if (argv[i][0] != '-' || strcmp(argv[i], "--") == 0) break;
    letters += argv[i] + 1;
  }
  return letters;
}

float compute_feature_scale(Polyx &mesh) {
  static uint32_t lcg_seed = 0;
  const size_t nv = mesh.vertices.size();
  size_t n = std::min<size_t>(mesh.k1.size(), 500);
  if (nv == 0) n = 0;
  std::vector<float> samples;
  samples.reserve(2 * n);
  for (size_t i = 0; i < n; i++) {
    lcg_seed = lcg_seed * 1664525u + 1013904223u;
    size_t idx = lcg_seed % (uint32_t)nv;
    // A not-a-number curvature would break the ordering that the selection
    // below needs; such samples carry no scale anyway.
    if (!std::isnan(mesh.k1[idx])) samples.push_back(std::fabs(mesh.k1[idx]));
    if (!std::isnan(mesh.k2[idx])) samples.push_back(std::fabs(mesh.k2[idx]));
  }
  mesh.ensure_bounding_sphere();
  const float limit = 0.05f * mesh.bounding_sphere.radius;
  // Without samples there is no percentile: the radius limit is the scale.
  if (samples.empty()) return limit;
  size_t m = (size_t)(int)(samples.size() * 0.1f);
  std::nth_element(samples.begin(), samples.begin() + m, samples.end());
  float candidate = 0.01f / samples[m];
  // A zero percentile gives an infinite candidate and so the limit.
  return candidate <= limit ? candidate : limit;
}

[[noreturn]] static void usage(const char *program) {
  fprintf(stderr, "Usage: %s [-options] infile\n", program);
  exit(1);
}

void orvex_main(int argc, char **argv) {
  scan_size_args(argc, argv, viewer);
  glutInitWindowSize(viewer.window_width, viewer.window_height);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInit(&argc, argv);
  if (argc < 2) usage(argv[0]);

  const char *filename = argv[argc - 1];
  viewer.mesh = Polyx::read_mesh(filename);
  if (!viewer.mesh) usage(argv[0]);
  viewer.view_filename = view_filename_for(filename);

  viewer.mesh->ensure_strips();
  viewer.mesh->ensure_bounding_sphere();
  viewer.mesh->ensure_normals();
  viewer.mesh->ensure_curvatures();
  viewer.mesh->ensure_curv_derivs();
  viewer.feature_scale = compute_feature_scale(*viewer.mesh);
  viewer.smoothing_sigma = 0.5f * viewer.mesh->feature_size();

  std::string title = std::string("Orvex - ") + filename;
  viewer.window_id = glutCreateWindow(title.c_str());
  register_callbacks();
  panel_init();

  for (char c : option_letters(argc, argv)) keyboard((unsigned char)c, 0, 0);
  reset_view();

  glutMainLoop();
  exit(0);
}
