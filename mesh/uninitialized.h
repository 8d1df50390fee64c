// Large scratch arrays left uninitialised, for parallel passes that write
// every place before reading it: the pages are first touched by the threads
// that fill them, and large arrays are asked for in huge pages where the
// system gives them on request (on these virtual machines a page fault
// costs microseconds, and a million faces' scratch spans tens of megabytes).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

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
