// Per-vertex sums of per-corner values, for the face loops of the normals,
// point areas, curvatures and curvature derivatives.
//
// Every vertex adds the values of its corners in ascending corner order
// (face by face, corner by corner), starting from zero, whatever the number
// of threads: a plain serial loop over the faces adds in exactly that order,
// and so does the parallel path, so both give the same bits.
//
// The parallel path splits the faces into chunks and the vertices into tiles
// of 256. A tile whose corners all lie in one chunk gets that chunk's values
// added in place, in face order. The corners of the other tiles (on real
// meshes nearly all: their face order follows the vertex order only loosely)
// are partitioned stably by block of 16 tiles: each chunk counts its corners
// per tile, the counts give every (chunk, tile) pair its place, each chunk
// writes its values there, and each block adds its values in place order
// into sums that stay in cache. Chunks and blocks are taken by whichever
// thread is free, and no write is shared, so nothing is atomic.
#pragma once

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "mesh/uninitialized.h"

namespace polyx {

namespace corner_sums {

constexpr int kTileShift = 8;
// 2^11 vertices a block: their sums fit in a core's L2 cache even for four
// floats each, and an index inside a block fits in 16 bits.
constexpr int kBlockShift = 11;
constexpr int kMinChunkFaces = 1024;
// Chunks per thread: enough for free threads to even out a busy core's
// share, few enough that ordered meshes keep most tiles in one chunk.
constexpr int kChunksPerThread = 4;

inline void add_to(float &sum, float x) { sum += x; }
inline void add_to(vec &sum, const vec &x) { sum += x; }
inline void add_to(std::array<float, 4> &sum, const std::array<float, 4> &x) {
  for (int k = 0; k < 4; k++) sum[k] += x[k];
}

inline bool is_finite(float x) { return std::isfinite(x); }
inline bool is_finite(const vec &x) {
  return std::isfinite(x.x) && std::isfinite(x.y) && std::isfinite(x.z);
}
inline bool is_finite(const std::array<float, 4> &x) {
  return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]) && std::isfinite(x[3]);
}

// The partition's four passes (see above), on `threads` threads.
template <class T, class Contribute, class Finish>
void gather_by_partition(const std::vector<Face> &faces, std::vector<T> &sums, int threads,
                         Contribute &contribute, Finish &finish) {
  const int nf = (int)faces.size(), nv = (int)sums.size();
  T *sum = sums.data();
  const Face *fs = faces.data();
  constexpr int tiles_per_block = 1 << (kBlockShift - kTileShift);
  const int nt = ((nv - 1) >> kTileShift) + 1;
  const int nb = ((nv - 1) >> kBlockShift) + 1;
  const int chunk = std::max(kMinChunkFaces, (nf - 1) / (kChunksPerThread * threads) + 1);
  const int nc = (nf - 1) / chunk + 1;
  // Chunk c's corners in tile t: first their count, then where they go,
  // counted from the start of the tile's block.
  std::vector<int> place((size_t)nc * nt);
  std::vector<char> shared(nt);
  std::vector<int> block_total(nb);
  // Room for every corner; only the places of shared tiles are touched, and
  // untouched pages cost nothing.
  const auto local = uninitialized<uint16_t>((size_t)3 * nf);
  const auto values = uninitialized<T>((size_t)3 * nf);
  std::vector<int> block_begin(nb + 1, 0);
  // The passes that only count and add take several chunks or blocks a
  // task, a few tasks a thread: handing out one each would cost more.
  const size_t light_chunks = size_t(nc - 1) / (2 * threads) + 1;
  const size_t light_blocks = size_t(nb - 1) / (2 * threads) + 1;
  // Scratch of each thread, made on its first chunk or block.
  tbb::enumerable_thread_specific<std::vector<int>> cursors([nt] { return std::vector<int>(nt); });
  tbb::enumerable_thread_specific<std::vector<T>> accumulators(
      [] { return std::vector<T>(size_t(1) << kBlockShift); });

  // One entry into the threads' arena for all four passes.
  polyx::parallel::run([&] {
    polyx::parallel::for_range(nc, light_chunks, {0, 0}, [&](size_t c0, size_t c1) {
      for (size_t c = c0; c < c1; c++) {
        int *count = place.data() + c * nt;
        std::fill(count, count + nt, 0);
        const int end = std::min(nf, int(c + 1) * chunk);
        for (int f = int(c) * chunk; f < end; f++)
          for (int k = 0; k < 3; k++) count[fs[f][k] >> kTileShift]++;
      }
    });

    // A few reads a chunk and tile, which on a small mesh cost less than
    // handing out a loop.
    const size_t place_cutover = size_t(nt) * nc >= (1 << 15) ? 0 : polyx::parallel::kNever;
    polyx::parallel::for_range(nb, light_blocks, {place_cutover, place_cutover},
                               [&](size_t b0, size_t b1) {
                                 for (size_t b = b0; b < b1; b++) {
                                   int at = 0;
                                   const int end = std::min(nt, int(b + 1) * tiles_per_block);
                                   for (int t = int(b) * tiles_per_block; t < end; t++) {
                                     int chunks = 0;
                                     for (int c = 0; c < nc && chunks < 2; c++)
                                       chunks += place[(size_t)c * nt + t] != 0;
                                     shared[t] = chunks > 1;
                                     if (!shared[t]) continue;
                                     for (int c = 0; c < nc; c++) {
                                       int &p = place[(size_t)c * nt + t];
                                       const int n = p;
                                       p = at;
                                       at += n;
                                     }
                                   }
                                   block_total[b] = at;
                                 }
                               });

    for (int b = 0; b < nb; b++) block_begin[b + 1] = block_begin[b] + block_total[b];
    polyx::parallel::for_each(nc, [&](size_t c) {
      std::vector<int> &cursor = cursors.local();
      const int *start = place.data() + c * nt;
      for (int t = 0; t < nt; t++) cursor[t] = start[t] + block_begin[t / tiles_per_block];
      const int end = std::min(nf, int(c + 1) * chunk);
      for (int f = int(c) * chunk; f < end; f++) {
        T out[3] = {};
        contribute(f, out);
#pragma GCC unroll 3
        for (int k = 0; k < 3; k++) {
          const int v = fs[f][k], t = v >> kTileShift;
          if (!shared[t]) {
            add_to(sum[v], out[k]);
            continue;
          }
          const int p = cursor[t]++;
          local[p] = (uint16_t)(v & ((1 << kBlockShift) - 1));
          values[p] = out[k];
        }
      }
    });

    polyx::parallel::for_range(nb, light_blocks, {0, 0}, [&](size_t b0, size_t b1) {
      // Left zeroed after each block, so each thread's stays fit for the next.
      std::vector<T> &acc = accumulators.local();
      for (size_t b = b0; b < b1; b++) {
        for (int p = block_begin[b]; p < block_begin[b + 1]; p++) add_to(acc[local[p]], values[p]);
        const int first = int(b) << kBlockShift, end = std::min(nv, first + (1 << kBlockShift));
        for (int v = first; v < end; v++) {
          if (shared[v >> kTileShift]) {
            sum[v] = acc[v - first];
            acc[v - first] = T();
          }
          finish(v);
        }
      }
    });
  });
}

// Calls contribute(f, out) for every face f, which sets out[k] to the value
// of corner k (out starts zeroed: a corner left alone adds nothing, and as
// sums start at +0 adding +0 changes no bit), adds out[k] into
// sums[faces[f][k]], then calls finish(v) for every vertex once its sum is
// complete. `sums` has one zeroed entry per vertex. contribute and finish
// may run on any thread, in any order; the first exception either throws
// is rethrown here, with `sums` partly filled. The faces are split from
// the cut-over on (which depends on what contribute costs), and with at
// least min_threads threads: where contribute is cheap, the partition's
// writes cost two threads more than they save.
template <class T, class Contribute, class Finish>
void gather(const std::vector<Face> &faces, std::vector<T> &sums, polyx::parallel::Cutover cutover,
            Contribute contribute, Finish finish, int min_threads = 2) {
  const int nf = (int)faces.size(), nv = (int)sums.size();
  int threads = polyx::parallel::worth_parallel(nf, cutover) ? polyx::num_threads() : 1;
  if (threads < min_threads) threads = 1;
  if (threads > 1 && nv > 0) {
    gather_by_partition(faces, sums, threads, contribute, finish);
    return;
  }
  T *sum = sums.data();
  const Face *fs = faces.data();
  for (int f = 0; f < nf; f++) {
    T out[3] = {};
    contribute(f, out);
    add_to(sum[fs[f][0]], out[0]);
    add_to(sum[fs[f][1]], out[1]);
    add_to(sum[fs[f][2]], out[2]);
  }
  for (int v = 0; v < nv; v++) finish(v);
}

}  // namespace corner_sums

}  // namespace polyx
