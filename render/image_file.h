// Raster images of the drawing: the read-back of a framebuffer region and
// the PPM and PNG files written from it.
#pragma once

#include <string>
#include <vector>

namespace orvex {

// The RGB bytes of the w x h pixels at (x, y) of the current read buffer,
// bottom row first, packed without row padding. Needs a current context.
std::vector<unsigned char> read_rgb_pixels(int x, int y, int w, int h);

// Writes a binary PPM from RGB rows given bottom row first (as GL reads
// them); the file holds the top row first. The file appears only when
// written whole (through a temporary beside it, see mesh/io/safe_file.h):
// on failure nothing is left at `name` but what was there before, and the
// result is false with `*why` (when not null) saying what failed, such as
// "fwrite: No space left on device".
bool write_ppm_bottom_up(const std::string &name, int width, int height,
                         const std::vector<unsigned char> &rgb, std::string *why = nullptr);

// The same as a PNG (through cairo).
bool write_png_bottom_up(const std::string &name, int width, int height,
                         const std::vector<unsigned char> &rgb, std::string *why = nullptr);

}  // namespace orvex
