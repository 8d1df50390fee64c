/*
 * Checks run_tasks from two sides: a counter per index shows no task skipped or repeated for
 * several pairs of counts, and a recorded sequence shows the order when one thread is asked for.
 */
#include "lines/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Every task runs once, whatever the counts, also when calls follow each
// other faster than late workers wake, and when one task is slow.
TEST(TaskPool, EveryTaskRunsExactlyOnce) {
  struct Case {
    size_t count;
    int threads;
  };
  for (const Case &c : {Case{0, 4}, Case{1, 8}, Case{3, 8}, Case{1000, 1}, Case{1000, 3},
                        Case{5000, 8}, Case{64, 32}}) {
    for (int repeat = 0; repeat < 20; repeat++) {
      // Atomic, since a task wrongly run twice could bump its counter from two threads at once.
      std::vector<std::atomic<int>> runs(c.count);
      for (auto &r : runs) r = 0;
      run_tasks(c.count, c.threads, [&](size_t i) {
        if (i == 0 && repeat == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        runs[i]++;
      });
      for (size_t i = 0; i < c.count; i++)
        ASSERT_EQ(runs[i].load(), 1) << c.count << " tasks on " << c.threads << ", task " << i;
    }
  }
}

TEST(TaskPool, OneThreadRunsTheTasksInOrderOnTheCaller) {
  // Neither order nor elsewhere is locked; that holds only while one thread means every task runs
  // on the caller.
  std::vector<size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  run_tasks(50, 1, [&](size_t i) {
    order.push_back(i);
    elsewhere |= std::this_thread::get_id() != caller;
  });
  ASSERT_EQ(order.size(), 50u);
  for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(elsewhere);
}
