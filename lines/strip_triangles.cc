#include "lines/strip_triangles.h"

#include <algorithm>

#include "lines/polyx_names.h"
#include "mesh/parallel.h"

namespace orvex {

using namespace polyx;

namespace {

using Walk = StripWalkScratch::Walk;
using Task = StripWalkScratch::Task;

// Triangles per task: enough that handing one out costs little against
// walking it, few enough that a frame's walks make many tasks, so an idle
// thread finds work when another is slow. The points do not depend on it.
constexpr long kChunkTriangles = 16384;
// From this many triangles in all (counted once per target) the walks run
// on all threads; a busy machine pays back only a million or more (the
// default frame of 1.1M faces, the 70k bunny with many line kinds).
constexpr polyx::parallel::Cutover kCutover = {32768, 1 << 20};

// The index of `strips`, built on first asking in this run into an entry
// kept from earlier runs, so that its arrays keep their capacity. Entries do
// not move while tasks read them: all are made before the tasks run.
const StripIndex &index_of(StripWalkScratch &s, const std::vector<int> *strips) {
  for (size_t i = 0; i < s.indices_used; i++)
    if (s.indices[i].first == strips) return s.indices[i].second;
  if (s.indices_used == s.indices.size()) s.indices.emplace_back();
  auto &entry = s.indices[s.indices_used++];
  entry.first = strips;
  build_strip_index(*strips, entry.second);
  return entry.second;
}

// Walks triangles [first, last) of `idx` over `strips` with `step`.
void walk_chunk(const std::vector<int> &strips, const StripIndex &idx, long first, long last,
                const StripStep &step, const void *args, std::vector<LineVertex> *sinks) {
  // The strip holding triangle `first`: the last whose first triangle <= it.
  size_t j =
      size_t(std::upper_bound(idx.first.begin(), idx.first.end(), first) - idx.first.begin()) - 1;
  const int *s = strips.data();
  for (long tri = first; tri < last; j++) {
    const long strip_end = j + 1 < idx.first.size() ? idx.first[j + 1] : idx.triangles;
    const long n = std::min(last, strip_end) - tri;
    step.run(args, sinks, s + idx.offset[j] + 1 + (tri - idx.first[j]), n);
    tri += n;
  }
}

// One chunk after another per walk, each with one sink per target.
size_t make_tasks(StripWalkScratch &s, long &triangles) {
  s.indices_used = 0;
  s.tasks.clear();
  s.first_task.assign(s.walks.size() + 1, 0);
  size_t sinks = 0;
  triangles = 0;
  for (size_t w = 0; w < s.walks.size(); w++) {
    s.first_task[w] = s.tasks.size();
    const Walk &walk = s.walks[w];
    if (walk.copy_of >= 0 || walk.targets == 0) continue;
    const StripIndex &idx = index_of(s, walk.strips);
    for (long t = 0; t < idx.triangles; t += kChunkTriangles) {
      s.tasks.push_back(Task{w, t, std::min(idx.triangles, t + kChunkTriangles), sinks});
      sinks += walk.targets;
    }
    triangles += idx.triangles * long(walk.targets);
  }
  s.first_task[s.walks.size()] = s.tasks.size();
  return sinks;
}

// The walk whose chunks hold target t's points, and the target's number in it.
void source_of(const StripWalkScratch &s, size_t t, size_t &walk, size_t &index) {
  for (walk = 0; walk + 1 < s.walks.size(); walk++) {
    const Walk &w = s.walks[walk];
    if (t < w.first_target + w.targets) break;
  }
  index = t - s.walks[walk].first_target;
  if (s.walks[walk].copy_of >= 0) {
    walk = size_t(s.walks[walk].copy_of);
    index = 0;
  }
}

size_t points_of(const StripWalkScratch &s, size_t walk, size_t index) {
  size_t n = 0;
  for (size_t k = s.first_task[walk]; k < s.first_task[walk + 1]; k++)
    n += s.sinks[s.tasks[k].sinks + index].size();
  return n;
}

// Every target's points, chunk after chunk, into its buffer where the
// target stood, and the ranges of the batches made to match. Targets of one
// buffer were added at growing places, in the order of `targets`.
void place_points(StripWalkScratch &s) {
  std::vector<size_t> &order = s.placed;
  std::vector<char> &done = s.target_done;
  done.assign(s.targets.size(), 0);
  for (size_t first = 0; first < s.targets.size(); first++) {
    if (done[first]) continue;
    LineBuffer &out = *s.targets[first].out;
    order.clear();
    for (size_t t = first; t < s.targets.size(); t++)
      if (s.targets[t].out == &out) {
        order.push_back(t);
        done[t] = 1;
      }
    // Grown in place from the back: each target's points go in after the
    // original points that follow it have moved up by what comes after.
    size_t added = 0;
    for (size_t t : order) {
      size_t walk, index;
      source_of(s, t, walk, index);
      added += points_of(s, walk, index);
    }
    std::vector<LineVertex> &v = out.vertices;
    size_t old_end = v.size();
    v.resize(old_end + added);
    size_t new_end = v.size();
    for (size_t k = order.size(); k-- > 0;) {
      const WalkTarget &target = s.targets[order[k]];
      size_t walk, index;
      source_of(s, order[k], walk, index);
      const size_t tail = old_end - target.at;
      std::move_backward(v.begin() + target.at, v.begin() + old_end, v.begin() + new_end);
      new_end -= tail;
      old_end = target.at;
      for (size_t t = s.first_task[walk + 1]; t-- > s.first_task[walk];) {
        const std::vector<LineVertex> &part = s.sinks[s.tasks[t].sinks + index];
        new_end -= part.size();
        std::copy(part.begin(), part.end(), v.begin() + new_end);
      }
    }
    // A batch moves by what earlier batches gained and grows by its own.
    size_t k = 0, before = 0;
    for (size_t b = 0; b < out.batches.size(); b++) {
      size_t own = 0;
      for (; k < order.size() && s.targets[order[k]].batch == b; k++) {
        size_t walk, index;
        source_of(s, order[k], walk, index);
        own += points_of(s, walk, index);
      }
      out.batches[b].first += before;
      if (!(out.open && b + 1 == out.batches.size())) out.batches[b].count += own;
      before += own;
    }
  }
}

}  // namespace

void build_strip_index(const std::vector<int> &strips, StripIndex &idx) {
  idx.offset.clear();
  idx.first.clear();
  const size_t size = strips.size();
  long tri = 0;
  for (size_t i = 0; i < size;) {
    // Lengths are cut to what is left, as the strips would run out there.
    const long left = (long)(size - i - 1);
    const long len = std::max(0L, std::min((long)strips[i], left));
    if (len >= 3) {
      idx.offset.push_back(i);
      idx.first.push_back(tri);
      tri += len - 2;
    }
    i += (size_t)len + 1;
  }
  idx.triangles = tri;
}

int begin_walk(StripWalkScratch &s, const std::vector<int> &strips, StripStep step) {
  Walk walk;
  walk.strips = &strips;
  walk.step = step;
  walk.first_target = s.targets.size();
  s.walks.push_back(walk);
  return int(s.walks.size() - 1);
}

void add_walk_target(StripWalkScratch &s, int walk, LineBuffer &out) {
  // Targets are added to the last walk begun, so a walk's targets stay together.
  (void)walk;
  s.targets.push_back(WalkTarget{&out, out.batches.size() - 1, out.vertices.size()});
  s.walks.back().targets++;
}

void finish_walk(StripWalkScratch &s) {
  if (!s.deferred) run_walks(s);
}

void repeat_walk_points(StripWalkScratch &s, int walk, LineBuffer &out) {
  Walk copy;
  copy.copy_of = walk;
  copy.first_target = s.targets.size();
  s.walks.push_back(copy);
  add_walk_target(s, int(s.walks.size() - 1), out);
}

void run_walks(StripWalkScratch &s) {
  if (s.walks.empty()) return;
  long triangles = 0;
  const size_t sinks = make_tasks(s, triangles);
  if (s.sinks.size() < sinks) s.sinks.resize(sinks);
  for (size_t i = 0; i < sinks; i++) s.sinks[i].clear();

  auto run_task = [&s](size_t i) {
    const Task &t = s.tasks[i];
    const Walk &walk = s.walks[t.walk];
    const StripIndex *idx = nullptr;
    for (size_t k = 0; k < s.indices_used; k++)
      if (s.indices[k].first == walk.strips) idx = &s.indices[k].second;
    walk_chunk(*walk.strips, *idx, t.first, t.last, walk.step, &s.arena[walk.step.args],
               &s.sinks[t.sinks]);
  };
  if (polyx::parallel::worth_parallel(size_t(triangles), kCutover))
    polyx::parallel::for_each(s.tasks.size(), run_task);
  else
    for (size_t i = 0; i < s.tasks.size(); i++) run_task(i);
  place_points(s);
  s.walks.clear();
  s.targets.clear();
  s.arena.clear();
}

}  // namespace orvex
