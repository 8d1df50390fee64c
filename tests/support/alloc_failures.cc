#include "tests/support/alloc_failures.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mesh/parallel.h"

using namespace polyx;

namespace {

// Allocations inside loops left before the one that fails; 0 when unarmed.
std::atomic<long> countdown{0};
std::atomic<bool> fired{false};

bool inside_a_loop() { return polyx::parallel::in_parallel_loop(); }

// The operator new that this one stands in front of (the C++ library's, or
// a sanitizer's), so that every allocation is still freed by its own
// operator delete, which is not replaced.
using New = void *(*)(std::size_t);
New next(const char *symbol) {
  New f = reinterpret_cast<New>(dlsym(RTLD_NEXT, symbol));
  if (!f) abort();
  return f;
}

// Whether an allocation made from `caller` belongs to the threads' runtime
// itself, which allocates for its own bookkeeping while our tasks run and
// does not expect that to throw: a failure there tests the runtime, and
// left a loop waiting forever.
bool runtime_allocates(void *caller) {
  Dl_info info;
  return dladdr(caller, &info) != 0 && info.dli_fname && strstr(info.dli_fname, "libtbb");
}

void fail_when_due(void *caller) {
  if (countdown.load(std::memory_order_relaxed) > 0 && inside_a_loop() &&
      !runtime_allocates(caller) && countdown.fetch_sub(1) == 1) {
    fired.store(true);
    throw std::bad_alloc();
  }
}

}  // namespace

void *operator new(std::size_t n) {
  static const New real = next("_Znwm");
  fail_when_due(__builtin_return_address(0));
  return real(n);
}

void *operator new[](std::size_t n) {
  static const New real = next("_Znam");
  fail_when_due(__builtin_return_address(0));
  return real(n);
}

namespace alloc_failures {

InsideLoops::InsideLoops(long n) {
  fired.store(false);
  countdown.store(n);
}

InsideLoops::~InsideLoops() { countdown.store(0); }

bool InsideLoops::failed() const { return fired.load(); }

}  // namespace alloc_failures
