#include "viewer/startup.h"

std::string view_filename_for(const std::string &mesh_filename) {
  size_t dot = mesh_filename.rfind('.');
  if (dot == std::string::npos) return mesh_filename + ".xf";
  return mesh_filename.substr(0, dot) + ".xf";
}
