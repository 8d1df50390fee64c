// Vector output of a frame's line drawing (SVG and PDF): every recorded line
// kind as stroked paths with its colour, width and alpha, visibility decided
// against the rendered depth, segments chained into polylines, one group per
// line kind.
#pragma once

#include <string>

struct LinePassState;

struct VectorInput {
  const LinePassState *pass = nullptr;  // the batches of the frame, as built for it
  int width = 0, height = 0;            // image size in pixels
  const double *modelview = nullptr;    // 16 doubles each, column-major, as used for the frame
  const double *projection = nullptr;
  const int *viewport = nullptr;        // 4 ints
  const float *depth = nullptr;         // width x height depth values 0..1, bottom row first
  bool hidden_lines = false;            // draw hidden parts (dashed, in their hidden colour)
  const unsigned char *background_rgb = nullptr;  // optional RGB raster under the lines, bottom row first
};

// Writes `path` (".svg" or ".pdf"). On failure returns false with a message
// in *error and leaves no partial file.
bool write_vector_drawing(const std::string &path, const VectorInput &in, std::string *error);
