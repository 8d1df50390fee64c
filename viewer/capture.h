// Screen capture to numbered binary PPM images in the working directory.
#pragma once

#include <string>

namespace orvex {

// "img%d.ppm" with the smallest non-negative number whose file does not exist.
std::string next_capture_name();

// Reads the drawing area of the current back buffer into the next free
// image, with its messages on standard output. A file that cannot be
// created prints an error and the capture is skipped.
void screen_capture();

}  // namespace orvex
