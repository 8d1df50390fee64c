// Screen capture to numbered binary PPM images in the working directory.
#pragma once

#include <string>
#include <vector>

// "img%d.ppm" with the smallest non-negative number whose file does not exist.
std::string next_capture_name();

// Writes a binary PPM from RGB rows given bottom row first (as GL reads
// them); the file holds the top row first. Returns false if it cannot write.
bool write_ppm_bottom_up(const std::string &name, int width, int height,
                         const std::vector<unsigned char> &rgb);

// Reads the drawing area of the current back buffer into the next free
// image, with its messages on standard output. A file that cannot be
// created prints an error and the capture is skipped.
void screen_capture();
