// Start-up: the command line, the view-file name and the start-up sequence.
#pragma once

#include <string>
#include <vector>

namespace orvex {

struct ViewerState;

// Reads every argument that begins with '+' as "%d,%d,%f,%f" into the window
// width and height, sc_thresh and ph_thresh; missing fields keep their
// values and later arguments override earlier ones.
void scan_size_args(int argc, char **argv, ViewerState &state);

// The letters of the leading option groups, in order: arguments from the
// first on that begin with '-', stopping at the first that does not, at "--"
// or at the last argument (the mesh file).
std::string option_letters(int argc, char **argv);

// The option groups that option_letters leaves out although they are not
// after "--": those after the first argument that is not an option group
// (a size argument, say), up to the last argument. Start-up names them on
// standard error, since they do nothing.
std::vector<std::string> ignored_option_groups(int argc, char **argv);

// Fits a requested window size into the screen's: X cannot make a window
// much larger than the screen (and fails only once the geometry has been
// computed). Returns true when w or h had to shrink.
bool fit_window_to_screen(int &w, int &h, int screen_w, int screen_h);

// Takes every "--timing" out of the arguments before the mesh (so that it
// is no option group) and says whether there was one.
bool take_timing_flag(int &argc, char **argv);

// `orvex --drawing-area [+W,H]`: prints the drawing area ("WxH") of a new
// window of that size, the viewer's default without one, and says true;
// false for any other command line. Needs no display.
bool print_drawing_area(int argc, char **argv);

// The whole start-up sequence; enters the event loop and never returns.
// Exits with status 1 after the usage message when there is no mesh.
[[noreturn]] void orvex_main(int argc, char **argv);

}  // namespace orvex
