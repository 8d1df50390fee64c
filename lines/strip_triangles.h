// The walk over the triangles of length-prefixed strips, split over all
// cores with its output kept in the order of the serial walk.
//
// Splitting needs to know where each strip starts, which only a scan of
// the length prefixes can find. The index of strip starts is kept in the
// walk's scratch (one per line pass, so two views or meshes never share
// it), keyed on the strips array's data pointer and size: on a 1M-face
// torus the scan is small (1001 strips, 40 us against a 200 us parallel
// walk), but on meshes of many short strips it is a serial chain of
// dependent loads. A rebuilt array can reuse the same buffer and size, so a
// kept index is never trusted: before walking, every thread follows the
// lengths of its block and checks that they end exactly where the next
// block starts (a few loads per strip, cheaper than checking every vertex
// index); any mismatch rebuilds the index and walks again.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "lines/line_buffer.h"

// Below this many triangles a thread team costs more than the walk saves.
constexpr long kMinParallelStripTriangles = 32768;

// Start offsets and first triangle numbers of the strips that have at least
// one triangle, in array order.
struct StripIndex {
  const int *data = nullptr;
  size_t size = 0;
  std::vector<size_t> offset;
  std::vector<long> first;
  long triangles = 0;
};

// What walks keep between calls: the strip index of the last array walked
// and one output vector per thread, so that a walk stops allocating once
// the buffers have grown. Used by one walk at a time.
struct StripWalkScratch {
  StripIndex index;
  bool has_index = false;
  std::vector<std::vector<LineVertex>> thread_buffers;
};

// The index of `strips`: the kept one unless `rebuild` or its key differs.
const StripIndex &strip_index(StripWalkScratch &scratch, const std::vector<int> &strips,
                              bool rebuild);

namespace strip_walk_detail {

// Where triangle `tri` of the index starts: its strip's offset and its
// place in the strip.
inline void locate(const StripIndex &idx, long tri, size_t &pos, long &k) {
  size_t lo = 0, hi = idx.first.size();  // the last strip whose first triangle <= tri
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    (idx.first[mid] <= tri ? lo : hi) = mid;
  }
  pos = idx.offset[lo];
  k = tri - idx.first[lo];
}

// Skips strips without triangles from pos, as the index does.
inline size_t skip_empty(const int *s, size_t size, size_t pos) {
  while (pos < size && s[pos] >= 0 && s[pos] < 3 && (size_t)s[pos] <= size - pos - 1)
    pos += (size_t)s[pos] + 1;
  return pos;
}

// Walks triangles [first, last) of the index, calling step on each piece of
// a strip in the range when kCall. Returns false when the lengths it meets
// disagree with the index (a stale cache entry): a length out of range, or
// a stop other than where the index puts triangle `last` (the end of the
// array for the last block). The first block also checks that the index
// starts where the array's first triangle is. So when every block agrees,
// every block starts on a real strip triangle, by induction from the first.
template <bool kCall, class Step>
bool walk_range(const std::vector<int> &strips, const StripIndex &idx, long first, long last,
                std::vector<LineVertex> &sink, Step &step) {
  const int *s = strips.data();
  const size_t size = strips.size();
  size_t pos;
  long k;
  locate(idx, first, pos, k);
  if (first == 0 && (k != 0 || skip_empty(s, size, 0) != pos)) return false;
  long n = last - first;
  while (true) {
    if (pos >= size) return false;
    const int len = s[pos];
    if (len < 0 || (size_t)len > size - pos - 1) return false;
    const long ntri = len - 2;
    if (k < ntri) {
      const long count = std::min(n, ntri - k);
      if (kCall) step(sink, s + pos + 1 + k, count);
      k += count;
      n -= count;
    }
    if (n == 0 && k < ntri) break;
    pos += (size_t)len + 1;
    k = 0;
    if (n == 0) {
      pos = skip_empty(s, size, pos);
      break;
    }
  }
  if (last == idx.triangles) return pos == size;
  size_t next_pos;
  long next_k;
  locate(idx, last, next_pos, next_k);
  return pos == next_pos && k == next_k;
}

// The serial walk over strips that the mesh's readers have checked.
template <class Step>
void walk_serial(const std::vector<int> &strips, std::vector<LineVertex> &sink, Step &step) {
  const int *s = strips.data(), *end = s + strips.size();
  while (s < end) {
    const int len = *s++;
    if (len > 2) step(sink, s, (long)len - 2);
    s += len;
  }
}

}  // namespace strip_walk_detail

// Calls step(sink, v, n) for consecutive pieces of the strips, in strip
// order: a piece is the n triangles (v[k], v[k+1], v[k+2]), k = 0 .. n-1,
// so a step can carry the values of two corners on to the next triangle.
// `sink` is a std::vector<LineVertex> the step appends points to; those
// points end up in the open batch of `out` in the order of the serial walk.
// The strips are trusted as the mesh readers leave them. On large meshes
// each thread takes one contiguous block of ceil(n / T) triangles, so
// `step` may only append to its sink and read shared data.
template <class Step>
void walk_strip_pieces(StripWalkScratch &scratch, const std::vector<int> &strips,
                       LineBuffer &out, Step step) {
  if (strips.empty()) return;
  const int max_threads = omp_get_max_threads();
  const StripIndex *idx = nullptr;
  if (max_threads > 1) {
    idx = &strip_index(scratch, strips, false);
    if (idx->triangles < kMinParallelStripTriangles) idx = nullptr;
  }
  if (!idx) {
    strip_walk_detail::walk_serial(strips, out.vertices, step);
    return;
  }

  std::vector<std::vector<LineVertex>> &parts = scratch.thread_buffers;
  if ((int)parts.size() < max_threads) parts.resize(max_threads);
  for (int attempt = 0; attempt < 2; attempt++) {
    const StripIndex &ix = *idx;
    const long total = ix.triangles;
    bool stale = false;
    int team = 1;
#pragma omp parallel num_threads(max_threads)
    {
      const long nt = omp_get_num_threads(), t = omp_get_thread_num();
      if (t == 0) team = (int)nt;
      const long chunk = (total + nt - 1) / nt;
      const long begin = std::min(total, t * chunk), end = std::min(total, begin + chunk);
      std::vector<LineVertex> &buf = parts[t];
      buf.clear();
      // First only the strip lengths of each block, so that no thread reads
      // vertex indices from a start that a stale index got wrong.
      if (begin < end && !strip_walk_detail::walk_range<false>(strips, ix, begin, end, buf, step)) {
#pragma omp atomic write
        stale = true;
      }
#pragma omp barrier
      bool any_stale;
#pragma omp atomic read
      any_stale = stale;
      if (begin < end && !any_stale)
        strip_walk_detail::walk_range<true>(strips, ix, begin, end, buf, step);
    }
    if (!stale) {
      for (int t = 0; t < team; t++) out.append_vertices(parts[t]);
      return;
    }
    idx = &strip_index(scratch, strips, true);
  }
  // Only an array that no fresh index agrees with gets here.
  strip_walk_detail::walk_serial(strips, out.vertices, step);
}

// Calls step(sink, a, b, c) for every strip triangle (s[k], s[k+1], s[k+2])
// in strip order, as walk_strip_pieces does piece by piece; the strips are
// trusted as the mesh readers leave them.
template <class Step>
void walk_strips_in_order(StripWalkScratch &scratch, const std::vector<int> &strips,
                          LineBuffer &out, Step step) {
  walk_strip_pieces(scratch, strips, out,
                    [&step](std::vector<LineVertex> &sink, const int *v, long n) {
                      for (long k = 0; k < n; k++) step(sink, v[k], v[k + 1], v[k + 2]);
                    });
}
