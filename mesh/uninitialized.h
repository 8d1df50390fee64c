// Large arrays and their pages. Scratch arrays left uninitialised, for
// parallel passes that write every place before reading it: the pages are
// first touched by the threads that fill them, and large arrays are asked
// for in huge pages where the system gives them on request. And arrays of
// many megabytes about to be filled, whose pages are faulted in on all
// threads before a serial fill would fault them one by one. (On these
// virtual machines a page fault costs microseconds, and a million faces'
// arrays span tens of megabytes.)
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "mesh/parallel.h"

namespace polyx {

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

// n elements of trivially copyable T; throws std::bad_alloc when memory runs
// out. Call it before a team starts, on the calling thread, where running
// out of memory is an exception like any other allocation's.
template <class T>
std::unique_ptr<T[], FreeDeleter> uninitialized(size_t n) {
  static_assert(std::is_trivially_copyable<T>::value, "stored by assignment");
  constexpr size_t huge = size_t(2) << 20;
  const size_t bytes = n * sizeof(T);
  void *p = nullptr;
  if (bytes >= huge) {
    const size_t rounded = (bytes + huge - 1) & ~(huge - 1);
    p = std::aligned_alloc(huge, rounded);
#ifdef MADV_HUGEPAGE
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  }
  // Small arrays, or no aligned block to be had: plain pages.
  if (!p) p = std::malloc(bytes + 1);
  if (!p) throw std::bad_alloc();
  return std::unique_ptr<T[], FreeDeleter>(static_cast<T *>(p));
}

// Faults in the whole pages of each range (start, bytes) for writing, all
// ranges in one loop on all threads (from 8 MB in all); the contents stay
// as they were. Does nothing where the system cannot.
inline void prefault(std::initializer_list<std::pair<void *, size_t>> ranges) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kPage = 4096, kPiece = uintptr_t(2) << 20;
  // A page fault costs what a few thousand flops do, even on a busy machine.
  constexpr polyx::parallel::Cutover kCutover = {4, 4};
  struct Range {
    uintptr_t begin, end;
    size_t first_piece;
  };
  std::vector<Range> whole;
  size_t pieces = 0;
  for (const auto &r : ranges) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(r.first);
    const uintptr_t begin = (at + kPage - 1) & ~(kPage - 1), end = (at + r.second) & ~(kPage - 1);
    if (!r.first || end <= begin) continue;
    whole.push_back({begin, end, pieces});
    pieces += (end - begin + kPiece - 1) / kPiece;
  }
  if (!polyx::parallel::worth_parallel(pieces, kCutover)) return;
  polyx::parallel::for_each(pieces, [&](size_t i) {
    size_t r = 0;
    while (r + 1 < whole.size() && whole[r + 1].first_piece <= i) r++;
    const uintptr_t from = whole[r].begin + (i - whole[r].first_piece) * kPiece;
    madvise(reinterpret_cast<void *>(from), std::min(whole[r].end, from + kPiece) - from,
            MADV_POPULATE_WRITE);
  });
#else
  (void)ranges;
#endif
}

}  // namespace polyx
