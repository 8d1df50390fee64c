// Start-up: the command line, the view-file name and the start-up sequence.
#pragma once

#include <string>

class Polyx;
struct ViewerState;

// The mesh name with everything from its last '.' on replaced by ".xf", or
// ".xf" appended when it has no '.'. The last '.' of the whole name counts,
// also inside a directory part ("./model" gives ".xf").
std::string view_filename_for(const std::string &mesh_filename);

// Reads every argument that begins with '+' as "%d,%d,%f,%f" into the window
// width and height, sc_thresh and ph_thresh; missing fields keep their
// values and later arguments override earlier ones.
void scan_size_args(int argc, char **argv, ViewerState &state);

// The letters of the leading option groups, in order: arguments from the
// first on that begin with '-', stopping at the first that does not, at "--"
// or at the last argument (the mesh file).
std::string option_letters(int argc, char **argv);

// The length scale of the line tests: 0.01 over the 10th percentile of the
// absolute principal curvatures at up to 500 sampled vertices, at most 0.05 x
// the bounding-sphere radius. Samples with a process-wide generator, so the
// value repeats from run to run. Needs k1 and k2.
float compute_feature_scale(Polyx &mesh);

// The whole start-up sequence; enters the event loop and never returns.
// Exits with status 1 after the usage message when there is no mesh.
[[noreturn]] void orvex_main(int argc, char **argv);
