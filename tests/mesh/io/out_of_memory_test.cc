// A bad_alloc that nothing catches (thrown on a thread of its own, or
// through a C main loop) ends the program with the one line and status 1,
// as a failed operator new does.
#include "mesh/io/out_of_memory.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

using namespace polyx;

namespace {

[[noreturn]] void throw_bad_alloc() { throw std::bad_alloc(); }

// As through a C main loop's callback, which no exception may leave.
void throw_through_a_noexcept_frame() noexcept { throw_bad_alloc(); }

void throw_on_a_thread_of_its_own() {
  std::thread thread(throw_bad_alloc);
  thread.join();
}

TEST(OutOfMemoryDeathTest, AnUncaughtBadAllocEndsWithTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        exit_when_out_of_memory("prog");
        throw_on_a_thread_of_its_own();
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
