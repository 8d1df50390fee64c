// Fixed thread counts for the tests that check a result does not depend on
// them. Fixed counts, not the machine's, so that the checks split the work
// the same way on a one-CPU machine; the setting a test found is put back
// when it is done, whichever way it ends.
#pragma once

#include "mesh/parallel.h"

using namespace polyx;

namespace thread_count {

// The serial run, and the counts whose runs are compared with it: an odd
// count and more threads than many machines have cores.
constexpr int kSerial = 1;
constexpr int kParallel[] = {3, 8};

// Sets the count for its lifetime, then puts back the setting it found.
// The machine counts as idle meanwhile, so that a loop takes the same path
// however busy the tests beside it keep the machine.
class Scoped {
 public:
  explicit Scoped(int threads) : threads_(threads), load_(polyx::parallel::machine_load()) {
    polyx::parallel::set_machine_load(polyx::parallel::MachineLoad::idle);
  }
  ~Scoped() { polyx::parallel::set_machine_load(load_); }
  Scoped(const Scoped &) = delete;
  Scoped &operator=(const Scoped &) = delete;

 private:
  polyx::ScopedNumThreads threads_;
  polyx::parallel::MachineLoad load_;
};

// Calls run() with `threads` threads and returns what it returns.
template <class Run>
auto with(int threads, Run run) -> decltype(run()) {
  const Scoped scoped(threads);
  return run();
}

}  // namespace thread_count
