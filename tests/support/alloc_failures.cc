#include "tests/support/alloc_failures.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "mesh/parallel.h"

namespace {

// Allocations inside loops left before the one that fails; 0 when unarmed.
std::atomic<long> countdown{0};
std::atomic<bool> fired{false};

bool inside_a_loop() { return polyx::parallel::in_parallel_loop(); }

void *allocate(std::size_t n) {
  if (countdown.load(std::memory_order_relaxed) > 0 && inside_a_loop() &&
      countdown.fetch_sub(1) == 1) {
    fired.store(true);
    throw std::bad_alloc();
  }
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void *operator new(std::size_t n) { return allocate(n); }
void *operator new[](std::size_t n) { return allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace alloc_failures {

InsideLoops::InsideLoops(long n) {
  fired.store(false);
  countdown.store(n);
}

InsideLoops::~InsideLoops() { countdown.store(0); }

bool InsideLoops::failed() const { return fired.load(); }

}  // namespace alloc_failures
