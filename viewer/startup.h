// Start-up: the command line, the view-file name and the start-up sequence.
#pragma once

#include <string>
#include <vector>

// The mesh name with everything from its last '.' on replaced by ".xf", or
// ".xf" appended when it has no '.'. The last '.' of the whole name counts,
// also inside a directory part ("./model" gives ".xf").
std::string view_filename_for(const std::string &mesh_filename);
