// Every model of assimp's own test corpus (Debian package assimp-testmodels)
// that assimp imports with a triangle must open here and give the default
// drawing some lines: read by the library, prepared as every front end
// prepares it, and its default line pass from the default view.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lines/draw_options.h"
#include "lines/empty_drawing.h"
#include "lines/line_pass.h"
#include "lines/mesh_setup.h"
#include "lines/view.h"
#include "tests/support/messages.h"

using namespace polyx;
using namespace orvex;

namespace {

namespace fs = std::filesystem;

std::string corpus_root() {
  for (const char *dir : {"/usr/share/assimp/models", "/usr/share/assimp-testmodels"})
    if (fs::is_directory(dir)) return dir;
  return "";
}

// Folders of the corpus that hold no models: broken files on purpose,
// pictures of the models, their sources in other programs' formats, notes.
bool outside_sweep(const std::string &relative) {
  for (const char *folder : {"invalid/", "ReferenceImages/", "SourceFiles/", "ParsingFiles/"})
    if (relative.rfind(folder, 0) == 0) return true;
  return false;
}

// Whether assimp itself imports the file with at least one triangle, with
// the import the library's reader makes.
bool assimp_finds_triangles(const std::string &path) {
  Assimp::Importer importer;
  importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS,
                              aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                  aiComponent_TEXCOORDS | aiComponent_BONEWEIGHTS |
                                  aiComponent_ANIMATIONS | aiComponent_TEXTURES |
                                  aiComponent_LIGHTS | aiComponent_CAMERAS | aiComponent_MATERIALS);
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                              aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene *scene =
      importer.ReadFile(path, aiProcess_ValidateDataStructure | aiProcess_RemoveComponent |
                                  aiProcess_Triangulate | aiProcess_PreTransformVertices |
                                  aiProcess_SortByPType | aiProcess_JoinIdenticalVertices);
  if (!scene) return false;
  for (unsigned i = 0; i < scene->mNumMeshes; i++)
    if ((scene->mMeshes[i]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) &&
        scene->mMeshes[i]->mNumFaces > 0)
      return true;
  return false;
}

// Why the file does not draw with lines, or "" when it does; `opened`
// says whether it was read.
std::string draw_failure(const std::string &path, bool *opened, bool *flat) {
  testfiles::RecordedMessages quiet;
  MeshScales scales;
  const std::unique_ptr<Polyx> opened_mesh(open_mesh(path.c_str(), scales));
  *opened = opened_mesh != nullptr;
  if (!opened_mesh) {
    const std::string why = quiet.text(MessageKind::error);
    return why.substr(0, why.find('\n'));
  }
  Polyx &mesh = *opened_mesh;
  const DrawOptions opts;
  prepare_for_drawing(mesh, opts, scales);
  const Polyx::BSphere &sphere = mesh.bounding_sphere;
  const Xform xf = default_view_xf(sphere.center, sphere.radius, opts.field_of_view);
  const View view = make_view(xf, opts, scales.feature_scale, 640, 480, point());
  LinePassState state;
  build_line_pass(mesh, opts, view, state);
  const size_t points = state.before_mesh.vertices.size() + state.after_mesh.vertices.size() +
                        state.after_textured.vertices.size();
  if (points > 0) return "";
  *flat = mesh_is_flat(mesh);
  return std::string(*flat ? "flat, " : "") + "no lines (" + std::to_string(mesh.vertices.size()) +
         " vertices, " + std::to_string(mesh.faces.size()) + " faces)";
}

// Of the models assimp finds triangles in, 95 % open, and 95 % of those
// that are not flat draw lines by default, opened as every front end opens
// them (welded and oriented): a flat model (a plane, a triangle: some 40 of
// the corpus) has no contour from any view, and its blank drawing says so.
TEST(AssimpModels, OpenAndDrawWithLines) {
  const std::string root = corpus_root();
  if (root.empty()) GTEST_SKIP() << "assimp-testmodels is not installed: no models to sweep";
  std::vector<std::string> files;
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string relative = fs::relative(e.path(), root).string();
    if (!outside_sweep(relative)) files.push_back(relative);
  }
  std::sort(files.begin(), files.end());
  int models = 0, opened = 0, drawn = 0, flat = 0;
  std::string failures;
  for (const std::string &file : files) {
    const std::string path = root + "/" + file;
    if (!assimp_finds_triangles(path)) continue;
    models++;
    bool read = false, plane = false;
    const std::string why = draw_failure(path, &read, &plane);
    opened += read;
    flat += plane;
    if (why.empty())
      drawn++;
    else
      failures += "  " + file + ": " + why + "\n";
  }
  printf("%d of %d models open, %d draw with lines, %d are flat; the others:\n%s", opened, models,
         drawn, flat, failures.c_str());
  ASSERT_GT(models, 100) << "too few models in " << root;
  EXPECT_GE(opened * 100, models * 95) << opened << " of " << models << " open";
  EXPECT_GE(drawn * 100, (opened - flat) * 95)
      << drawn << " of the " << opened - flat << " models open and not flat draw with lines";
  RecordProperty("opened", std::to_string(opened) + " of " + std::to_string(models));
  RecordProperty("drawn", std::to_string(drawn) + " of " + std::to_string(models));
}

}  // namespace
