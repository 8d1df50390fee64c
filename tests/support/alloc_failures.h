// Memory that runs out inside a parallel loop, on purpose: while an
// InsideLoops lives, the n-th operator new made by a task of a parallel
// loop (on any of its threads, the caller's included) throws std::bad_alloc,
// as it would if the machine had run out at that moment. Allocations
// outside the loops, and those of the threads' runtime itself, are left
// alone, so the failure lands where no serial code would see it. Every test program puts an
// operator new of its own in front of the usual one for this (tests/support/alloc_failures.cc);
// unarmed, it only passes allocations on.
#pragma once

#include <cstddef>

namespace alloc_failures {

class InsideLoops {
 public:
  // The n-th such allocation (from 1) fails; later ones succeed again.
  explicit InsideLoops(long n);
  ~InsideLoops();
  InsideLoops(const InsideLoops &) = delete;
  InsideLoops &operator=(const InsideLoops &) = delete;

  // Whether the failure has happened.
  bool failed() const;
};

}  // namespace alloc_failures
