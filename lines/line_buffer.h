// What the line extraction would draw, as plain data: batches of points with
// per-point RGBA, each batch with the primitive, width and GL state of the
// step that made it. The GL side only replays a buffer; tests read it.
#pragma once

#include <cstddef>
#include <vector>

#include "lines/line_kind.h"
#include "lines/polyx_names.h"
#include "mesh/vec.h"

namespace orvex {

struct LineVertex {
  point p;
  float rgba[4];
};

struct LineBatch {
  enum Primitive { kLines, kPoints };
  Primitive primitive = kLines;
  float width = 1.0f;  // line width, or point size for kPoints
  bool depth_test = true;
  bool depth_mask = true;  // whether the batch writes depth
  bool blend = false;      // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
  bool point_smooth = false;
  LineKind kind = LineKind::unnamed;  // without depth test, the kind's hidden copy
  size_t first = 0;                   // range of the batch in LineBuffer::vertices
  size_t count = 0;
};

// Batches in drawing order. clear() keeps the capacity, so a buffer reused
// every frame stops allocating once it has grown to the frame's size.
struct LineBuffer {
  std::vector<LineVertex> vertices;
  std::vector<LineBatch> batches;
  bool open = false;  // whether the last batch is still open

  void clear() {
    vertices.clear();
    batches.clear();
    open = false;
  }
  // Opens a batch with the given state (its range fields are ignored).
  void begin(const LineBatch &state) {
    batches.push_back(state);
    batches.back().first = vertices.size();
    batches.back().count = 0;
    open = true;
  }
  void add(const point &p, const Color &c, float alpha) {
    vertices.push_back(LineVertex{p, {c.r, c.g, c.b, alpha}});
  }
  // Closes the open batch; an empty batch is kept so the order of steps shows.
  void end() {
    batches.back().count = vertices.size() - batches.back().first;
    open = false;
  }
};

}  // namespace orvex
