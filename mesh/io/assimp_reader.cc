#include "mesh/io/assimp_reader.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "mesh/Polyx.h"

namespace polyx {

namespace {

// Lines need faces that share their edges, and assimp keeps a corner apart
// from its neighbours wherever a normal, texture coordinate or tangent
// differs (every corner of a flat-shaded or unwelded mesh). So everything
// but positions and colours is removed before vertices are joined, and
// vertices are joined by position and colour alone. Materials go too: they
// are not drawn, and without them the node transforms merge the meshes.
constexpr int removed_components = aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                   aiComponent_TEXCOORDS | aiComponent_BONEWEIGHTS |
                                   aiComponent_ANIMATIONS | aiComponent_TEXTURES |
                                   aiComponent_LIGHTS | aiComponent_CAMERAS | aiComponent_MATERIALS;

// The validation runs first: some importers leave a broken scene (a null
// node) that the later steps would follow into a crash.
constexpr unsigned import_steps = aiProcess_ValidateDataStructure | aiProcess_RemoveComponent |
                                  aiProcess_Triangulate | aiProcess_PreTransformVertices |
                                  aiProcess_SortByPType | aiProcess_JoinIdenticalVertices;

// One corner as the join compares it: the bits of its position and colour,
// with -0 taken as 0.
struct CornerKey {
  uint32_t bits[6];
  bool operator==(const CornerKey &o) const { return memcmp(bits, o.bits, sizeof bits) == 0; }
};

struct CornerHash {
  size_t operator()(const CornerKey &k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return size_t(h ^ (h >> 29));
  }
};

uint32_t float_bits(float f) {
  if (f == 0.0f) f = 0.0f;
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

// Vertices of the whole scene, joined across its meshes: assimp joins
// within a mesh only, and a model cut into meshes (by material, by part)
// would otherwise have a seam of unshared edges at every cut.
class SceneVertices {
 public:
  SceneVertices(Polyx *mesh, bool with_colors) : mesh_(mesh), with_colors_(with_colors) {}

  int add(const aiVector3D &p, const Color &c) {
    CornerKey key{{float_bits(p.x), float_bits(p.y), float_bits(p.z), 0, 0, 0}};
    if (with_colors_) {
      key.bits[3] = float_bits(c.r);
      key.bits[4] = float_bits(c.g);
      key.bits[5] = float_bits(c.b);
    }
    const auto [it, added] = index_.try_emplace(key, int(mesh_->vertices.size()));
    if (added) {
      mesh_->vertices.emplace_back(p.x, p.y, p.z);
      if (with_colors_) mesh_->colors.push_back(c);
    }
    return it->second;
  }

 private:
  Polyx *mesh_;
  bool with_colors_;
  std::unordered_map<CornerKey, int, CornerHash> index_;
};

bool has_triangles(const aiMesh *m) {
  return m && (m->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) && m->mVertices && m->mFaces;
}

std::string bad_mesh(const char *shown, unsigned mesh, const std::string &what) {
  return "Mesh " + std::to_string(mesh) + " of the scene in [" + shown + "] " + what + "\n";
}

// Moves the triangles of every mesh of the scene into `mesh`; points and
// lines that survived the sorting are passed over. A face index beyond its
// mesh's vertices, or more vertices than an index can hold, fails.
AssimpRead copy_scene(const aiScene &scene, const char *shown, Polyx *mesh) {
  AssimpRead r;
  r.status = AssimpStatus::bad_content;
  bool any_colors = false;
  uint64_t corners = 0;
  for (unsigned i = 0; i < scene.mNumMeshes; i++) {
    const aiMesh *m = scene.mMeshes[i];
    if (!has_triangles(m)) continue;
    any_colors |= m->HasVertexColors(0);
    corners += m->mNumVertices;
  }
  if (corners > uint64_t(INT_MAX)) {
    r.reason = "The scene in [" + std::string(shown) + "] has " + std::to_string(corners) +
               " vertices, more than a mesh can index\n";
    return r;
  }
  // Meshes without colours are white beside those with them, so that
  // they are drawn as if uncoloured.
  const Color white(1.0f, 1.0f, 1.0f);
  SceneVertices vertices(mesh, any_colors);
  std::vector<int> index;
  for (unsigned i = 0; i < scene.mNumMeshes; i++) {
    const aiMesh *m = scene.mMeshes[i];
    if (!has_triangles(m)) continue;
    const bool colored = m->HasVertexColors(0);
    index.resize(m->mNumVertices);
    for (unsigned v = 0; v < m->mNumVertices; v++) {
      const aiColor4D *c = colored ? &m->mColors[0][v] : nullptr;
      index[v] = vertices.add(m->mVertices[v], c ? Color(c->r, c->g, c->b) : white);
    }
    for (unsigned f = 0; f < m->mNumFaces; f++) {
      const aiFace &face = m->mFaces[f];
      if (face.mNumIndices != 3) continue;
      if (!face.mIndices) {
        r.reason = bad_mesh(shown, i, "has face " + std::to_string(f) + " without its indices");
        return r;
      }
      for (int k = 0; k < 3; k++) {
        if (face.mIndices[k] >= m->mNumVertices) {
          r.reason = bad_mesh(shown, i,
                              "has face " + std::to_string(f) + " with vertex index " +
                                  std::to_string(face.mIndices[k]) + ", but the mesh has " +
                                  std::to_string(m->mNumVertices) + " vertices");
          return r;
        }
      }
      mesh->faces.emplace_back(index[face.mIndices[0]], index[face.mIndices[1]],
                               index[face.mIndices[2]]);
    }
  }
  r.status = AssimpStatus::read;
  return r;
}

// assimp's reason, on one line.
std::string one_line(const char *text) {
  std::string s = text && *text ? text : "no reason given";
  for (char &c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

AssimpRead read_with_assimp(const char *path, const char *shown, Polyx *mesh) {
  Assimp::Importer importer;
  importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, removed_components);
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                              aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene *scene = importer.ReadFile(path, import_steps);
  if (!scene) {
    AssimpRead r;
    r.reason = one_line(importer.GetErrorString());
    return r;
  }
  return copy_scene(*scene, shown, mesh);
}

}  // namespace polyx
