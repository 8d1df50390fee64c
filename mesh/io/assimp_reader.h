// Reading every format that the library's own readers do not know (glTF 2
// and GLB, FBX, COLLADA, 3MF, LightWave, X, AC3D, Blender and many more)
// through Debian's assimp.
//
// The file is opened by its name, so that the buffers and textures it
// names beside itself resolve; standard input never comes here. The scene
// is triangulated, its node transforms applied, and every triangle mesh of
// it goes into one Polyx; points and lines are dropped. Only positions and
// vertex colours are kept, and corners at the same position (and colour)
// are joined, across the scene's meshes too, so that faces share their
// edges and the line kinds see one surface. assimp's headers stay inside
// this file's source.
#pragma once

#include <string>

#include "mesh/Polyx.h"

namespace polyx {

enum class AssimpStatus {
  read,          // the scene's triangles are in the mesh
  not_imported,  // assimp cannot read the file: `reason` is its own words
  bad_content,   // imported, but a count or index is wrong: `reason` is the line to print
};

struct AssimpRead {
  AssimpStatus status = AssimpStatus::not_imported;
  // For not_imported, assimp's reason on one line without a line break;
  // for bad_content, the line naming `shown` and the fault, with its
  // line break.
  std::string reason;
};

// Reads the file at `path` (shown as `shown` in messages) into `mesh`,
// which must be empty. A scene that holds no triangles reads as an empty
// mesh, which the caller refuses as it refuses any empty read.
AssimpRead read_with_assimp(const char *path, const char *shown, Polyx *mesh);

}  // namespace polyx
