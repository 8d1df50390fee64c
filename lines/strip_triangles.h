// The walks over the triangles of length-prefixed strips, and how the walks
// of a frame share the machine.
//
// A walk calls its step on consecutive pieces of the strips, in strip
// order; the step appends points to the sink of each of the walk's targets
// (a batch of a LineBuffer). While the line pass records (`deferred`), a
// walk only notes its step and targets; run_walks then cuts every noted
// walk into chunks of triangles, runs all chunks of all walks as one set of
// tasks (mesh/parallel.h), and puts each target's points where its batch
// stood when the walk was noted. Chunks have a fixed size, so the points and
// their order are those of walking each strip in turn, on any number of
// threads. Outside a recording pass a walk runs at once.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "lines/line_buffer.h"

namespace orvex {

// The work of a walk on one piece of a strip: the n triangles
// (v[k], v[k+1], v[k+2]), k = 0 .. n-1, so a step can carry the values of
// two corners on to the next triangle. sinks[t] collects target t's points.
// A step may run on any thread, many at once: it may only append to its
// sinks and read data that stays unchanged until run_walks returns. It is
// a function and a copy of its arguments kept in the walks' scratch (made
// by make_step), so that noting a walk allocates nothing once the scratch
// has grown.
struct StripStep {
  void (*run)(const void *args, std::vector<LineVertex> *sinks, const int *v, long n) = nullptr;
  size_t args = 0;  // where the arguments start in StripWalkScratch::arena
};

// Start offsets and first triangle numbers of the strips that have at least
// one triangle, in array order.
struct StripIndex {
  std::vector<size_t> offset;
  std::vector<long> first;
  long triangles = 0;
};
void build_strip_index(const std::vector<int> &strips, StripIndex &idx);

// Where a walk's points go: batch `batch` of `out`, at vertex `at`, which
// was the end of the buffer when the target was added.
struct WalkTarget {
  LineBuffer *out = nullptr;
  size_t batch = 0, at = 0;
};

// The walks noted by a pass and what running them keeps between frames,
// so that a frame stops allocating once the arrays have grown. Used by one
// pass at a time.
struct StripWalkScratch {
  bool deferred = false;  // walks wait for run_walks
  struct Walk {
    const std::vector<int> *strips = nullptr;
    StripStep step;
    size_t first_target = 0, targets = 0;  // in `targets` below
    int copy_of = -1;                      // a walk whose first target's points this one repeats
  };
  struct Task {
    size_t walk = 0;
    long first = 0, last = 0;  // triangles
    size_t sinks = 0;          // the first of the task's sinks
  };
  std::vector<Walk> walks;
  std::vector<WalkTarget> targets;
  std::vector<std::max_align_t> arena;  // the steps' arguments
  std::vector<std::pair<const std::vector<int> *, StripIndex>> indices;
  size_t indices_used = 0;  // entries made for this run
  std::vector<Task> tasks;
  std::vector<size_t> first_task;              // per walk, and one past the last
  std::vector<std::vector<LineVertex>> sinks;  // per task and target
  std::vector<size_t> placed;                  // the targets of one buffer
  std::vector<char> target_done;
};

// A step that calls f(sinks, v, n) on a copy of f in the scratch; f holds
// no references to what may be gone or changed when the walks run.
template <class F>
StripStep make_step(StripWalkScratch &s, const F &f) {
  static_assert(std::is_trivially_copyable<F>::value, "a step is kept as its bytes");
  static_assert(alignof(F) <= alignof(std::max_align_t), "a step's arguments are aligned so");
  const size_t units = (sizeof(F) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  StripStep step;
  step.args = s.arena.size();
  s.arena.resize(step.args + units);
  std::memcpy(static_cast<void *>(&s.arena[step.args]), &f, sizeof(F));
  step.run = [](const void *args, std::vector<LineVertex> *sinks, const int *v, long n) {
    (*static_cast<const F *>(args))(sinks, v, n);
  };
  return step;
}

// Notes a walk of `strips` (trusted as the mesh readers leave them) with
// `step`, and returns its number; add its targets, then finish it.
int begin_walk(StripWalkScratch &s, const std::vector<int> &strips, StripStep step);
// The open batch of `out` becomes the walk's next target.
void add_walk_target(StripWalkScratch &s, int walk, LineBuffer &out);
// Runs the walk unless the pass records.
void finish_walk(StripWalkScratch &s);
// The open batch of `out` gets the points of `walk`'s first target again;
// only while recording (a walk that has run has its points in place).
void repeat_walk_points(StripWalkScratch &s, int walk, LineBuffer &out);
// Runs every noted walk and puts the points in place; fixes the ranges of
// the closed batches that gained points.
void run_walks(StripWalkScratch &s);

// One walk into the open batch of `out`, with a step f(sinks, v, n).
template <class F>
int walk_strip_pieces(StripWalkScratch &s, const std::vector<int> &strips, LineBuffer &out,
                      const F &f) {
  const int walk = begin_walk(s, strips, make_step(s, f));
  add_walk_target(s, walk, out);
  finish_walk(s);
  return walk;
}

// Calls step(sink, a, b, c) for every strip triangle (s[k], s[k+1], s[k+2])
// in strip order, as walk_strip_pieces does piece by piece.
template <class Step>
int walk_strips_in_order(StripWalkScratch &s, const std::vector<int> &strips, LineBuffer &out,
                         const Step &step) {
  return walk_strip_pieces(s, strips, out,
                           [step](std::vector<LineVertex> *sinks, const int *v, long n) {
                             for (long k = 0; k < n; k++) step(sinks[0], v[k], v[k + 1], v[k + 2]);
                           });
}

}  // namespace orvex
