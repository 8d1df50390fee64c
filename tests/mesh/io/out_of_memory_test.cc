// A bad_alloc that nothing catches (thrown inside a parallel region, which
// no exception may leave, or through a C main loop) ends the program with
// the one line and status 1, as a failed operator new does.
#include "mesh/io/out_of_memory.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <new>

namespace {

[[noreturn]] void throw_bad_alloc() { throw std::bad_alloc(); }

// As through a C main loop's callback, which no exception may leave.
void throw_through_a_noexcept_frame() noexcept { throw_bad_alloc(); }

void throw_inside_a_parallel_region() {
#pragma omp parallel num_threads(2)
  {
    if (omp_get_thread_num() == 0) throw_bad_alloc();
  }
}

TEST(OutOfMemoryDeathTest, AnUncaughtBadAllocEndsWithTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        exit_when_out_of_memory("prog");
        throw_inside_a_parallel_region();
      },
      testing::ExitedWithCode(1), "prog: out of memory");
  EXPECT_EXIT(
      {
        exit_when_out_of_memory("prog", false);
        throw_through_a_noexcept_frame();
      },
      testing::ExitedWithCode(1), "prog: out of memory");
}

}  // namespace
