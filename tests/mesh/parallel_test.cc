/*
 * Exercises the thread count setting and the loops built on it: for_each, for_range and invoke.
 * Most tests repeat their checks with 1, 3 and 8 threads, holding a ScopedNumThreads for the
 * length of a round, and the loop bodies record what ran in atomics or under a mutex, to be judged
 * once the loop has returned. The thread count, the environment variable and the assumed machine
 * load belong to the whole process, so guard objects change them and put them back. Two tests also
 * fork: one runs loops in the child, the other uses children as load for the busy probe.
 */
#include "mesh/parallel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace polyx;

namespace {

using polyx::num_threads;
using polyx::ScopedNumThreads;
using polyx::set_num_threads;
namespace parallel = polyx::parallel;

// Sets ORVEX_NUM_THREADS (null: unsets it) for its lifetime.
class Environment {
 public:
  explicit Environment(const char *value) {
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    if (const char *old = std::getenv("ORVEX_NUM_THREADS")) saved_ = old, had_ = true;
    if (value)
      setenv("ORVEX_NUM_THREADS", value, 1);
    else
      unsetenv("ORVEX_NUM_THREADS");
  }
  ~Environment() {
    if (had_)
      setenv("ORVEX_NUM_THREADS", saved_.c_str(), 1);
    else
      unsetenv("ORVEX_NUM_THREADS");
  }

 private:
  std::string saved_;
  // Tells a variable that was unset from one set to the empty string, which saved_ alone could
  // not.
  bool had_ = false;
};

// Counts the CPUs the calling thread may run on, not those of the machine: under a mask of 2 CPUs
// out of 8 it gives 2.
int affinity_cpus() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  return CPU_COUNT(&set);
}

TEST(ThreadCount, TheEnvironmentThenTheAffinityMask) {
  const int cpus = affinity_cpus();
  struct Case {
    const char *value;
    int expected;  // -1: the CPUs
    bool noted;    // a note on standard error (only the first bad value gives one)
  };
  // Row order matters. "0" is the first bad value and so takes the only note; a bad value put
  // before it would take the note instead and the "0" row would fail. The last row is held to a
  // ceiling: with 8 CPUs max(256, 32) is 256, with 128 CPUs max(256, 512) is 512.
  const Case cases[] = {
      {nullptr, -1, false}, {"", -1, false},     {"5", 5, false},
      {"1", 1, false},      {"0", -1, true},     {"-3", -1, false},
      {"4x", -1, false},    {"many", -1, false}, {"100000", std::max(256, 4 * cpus), false},
  };
  for (const Case &c : cases) {
    const Environment env(c.value);
    testing::internal::CaptureStderr();
    const int n = polyx::default_num_threads();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, c.expected < 0 ? cpus : c.expected) << (c.value ? c.value : "unset");
    if (c.noted) {
      EXPECT_NE(err.find("ORVEX_NUM_THREADS=\"0\" is not a positive whole number"),
                std::string::npos)
          << err;
    }
  }
}

TEST(ThreadCount, ScopedCountsNestAndPutBackTheDefault) {
  // Read rather than assumed, since the default depends on the environment and on the CPUs.
  const int before = num_threads();
  {
    const ScopedNumThreads three(3);
    EXPECT_EQ(num_threads(), 3);
    {
      const ScopedNumThreads one(1);
      EXPECT_EQ(num_threads(), 1);
    }
    EXPECT_EQ(num_threads(), 3);
  }
  EXPECT_EQ(num_threads(), before);
  // Zero or less is the default again.
  set_num_threads(2);
  set_num_threads(0);
  EXPECT_EQ(num_threads(), before);
}

// The count holds whatever the machine's CPUs: at most n threads run a
// loop's tasks, and with tasks that wait, more than one does.
TEST(ThreadCount, ALoopRunsOnAtMostTheChosenThreads) {
  for (int n : {1, 3, 8}) {
    const ScopedNumThreads scoped(n);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    parallel::for_each(64, [&](size_t) {
      // The wait gives the other threads time to take tasks; without it one thread could finish
      // all 64 before another woke. It comes before the lock, so the waits overlap instead of
      // queueing.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::lock_guard<std::mutex> lock(mutex);
      seen.insert(std::this_thread::get_id());
    });
    EXPECT_LE((int)seen.size(), n) << n;
    if (n > 1) {
      EXPECT_GT(seen.size(), 1u) << n;
    } else {
      // With a count of 1 the set holds a single id, and it has to be the caller's own: no helper
      // thread stands in for it.
      EXPECT_EQ(*seen.begin(), std::this_thread::get_id());
    }
  }
}

TEST(Parallel, EveryIndexRunsOnceAndPiecesCoverTheRange) {
  for (int threads : {1, 3, 8}) {
    const ScopedNumThreads scoped(threads);
    for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(10000)}) {
      // Atomic counters, so that an index wrongly given to two threads shows as 2 and not as a
      // lost increment.
      std::vector<std::atomic<int>> runs(count);
      parallel::for_each(count, [&](size_t i) { runs[i]++; });
      for (size_t i = 0; i < count; i++) ASSERT_EQ(runs[i].load(), 1) << count << " " << i;
    }
    struct Case {
      size_t n, grain, min_parallel;
      bool one_call;  // the caller runs body(0, n) alone
    };
    // 5 items fit in one grain of 8, and 100 items lie below a cut-over of 1000, so both stay one
    // call. 100 items in grains of 8 make 99 / 8 + 1 = 13 calls, and 100001 in grains of 4096 make
    // 100000 / 4096 + 1 = 25.
    const Case cases[] = {{0, 4, 0, false},
                          {5, 8, 0, true},
                          {100, 8, 1000, true},
                          {100, 8, 0, false},
                          {100001, 4096, 0, false}};
    for (const Case &c : cases) {
      std::vector<std::atomic<int>> covered(c.n);
      std::atomic<int> calls{0};
      std::atomic<bool> too_long{false};
      // The same cut-over is given for an idle and for a busy machine, so the load during the test
      // cannot change the outcome.
      parallel::for_range(c.n, c.grain, {c.min_parallel, c.min_parallel}, [&](size_t b, size_t e) {
        calls++;
        // A piece longer than the grain is allowed in one case only: when it is the whole range,
        // run as a single call.
        if (e - b > c.grain && !(b == 0 && e == c.n)) too_long = true;
        for (size_t i = b; i < e; i++) covered[i]++;
      });
      for (size_t i = 0; i < c.n; i++) ASSERT_EQ(covered[i].load(), 1) << c.n << " " << i;
      EXPECT_FALSE(too_long) << c.n;
      if (c.one_call || threads == 1) {
        // An empty range must not call the body at all, not even with (0, 0).
        EXPECT_EQ(calls.load(), c.n ? 1 : 0) << c.n;
      } else if (c.n > c.grain) {
        EXPECT_EQ(calls.load(), int((c.n - 1) / c.grain + 1)) << c.n;
      }
    }
  }
}

// Memory running out in one task reaches the caller as bad_alloc, after the
// loop has stopped; the next loop runs as ever.
TEST(Parallel, AnExceptionInATaskReachesTheCaller) {
  for (int threads : {1, 3, 8}) {
    const ScopedNumThreads scoped(threads);
    EXPECT_THROW(parallel::for_each(1000,
                                    [](size_t i) {
                                      if (i == 617) throw std::bad_alloc();
                                    }),
                 std::bad_alloc);
    EXPECT_THROW(parallel::for_range(1 << 20, 1024, {0, 0},
                                     [](size_t b, size_t e) {
                                       // Picks the piece that holds index 524288, however the
                                       // range is cut: [524288, 525312) when split by 1024, or the
                                       // whole of [0, 1048576) in a single call. So exactly one
                                       // call throws at any thread count.
                                       if (b <= 512 * 1024 && 512 * 1024 < e)
                                         throw std::runtime_error("piece");
                                     }),
                 std::runtime_error);
    // A full count here shows that the two failed loops left nothing behind that stops or shortens
    // a later one.
    std::atomic<int> after{0};
    parallel::for_each(100, [&](size_t) { after++; });
    EXPECT_EQ(after.load(), 100) << threads;
  }
}

TEST(Parallel, InvokeRunsBothAndFailsAsInTurn) {
  for (int threads : {1, 3, 8}) {
    const ScopedNumThreads scoped(threads);
    // Adding 1 and 10 makes the sum tell what went wrong: 1 or 10 means one function was missed,
    // 12 or 21 that one ran twice.
    std::atomic<int> ran{0};
    parallel::invoke([&] { ran += 1; }, [&] { ran += 10; });
    EXPECT_EQ(ran.load(), 11);
    // Both fail: the caller's, which would have come first, is the one seen.
    bool beside_done = false;
    // A try block instead of EXPECT_THROW, because the message has to be compared as well as the
    // type.
    try {
      parallel::invoke([] { throw std::runtime_error("caller"); },
                       [&] {
                         beside_done = true;
                         throw std::logic_error("beside");
                       });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "caller");
    }
    // With one thread the first function may throw before the second is started, so nothing is
    // asked of the second there.
    if (threads > 1) {
      EXPECT_TRUE(beside_done) << "the beside task stopped before it ran";
    }
    EXPECT_THROW(parallel::invoke([] {}, [] { throw std::logic_error("beside"); }),
                 std::logic_error);
  }
}

// The child of a fork made after the threads ran has none of them: its loops
// run on the calling thread and end, where waiting for the parent's
// threads would hang. The alarm ends a hung child, which then fails.
TEST(Parallel, AForkedChildRunsItsLoopsOnTheCallingThread) {
  const ScopedNumThreads scoped(4);
  std::atomic<int> warm{0};
  // Gets the threads going before the fork; the count itself is not checked.
  parallel::for_each(64, [&](size_t) { warm++; });
  // Empties the stdio buffers, so the child does not inherit a copy of text still waiting to be
  // written.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    const std::thread::id me = std::this_thread::get_id();
    std::atomic<int> runs{0}, elsewhere{0};
    parallel::for_range(1 << 20, 1024, {0, 0}, [&](size_t b, size_t e) {
      runs += int(e - b);
      if (std::this_thread::get_id() != me) elsewhere++;
    });
    parallel::invoke([&] { runs++; }, [&] { runs++; });
    // Asking for 6 threads must have no effect in the child: num_threads has to go on answering 1.
    set_num_threads(6);
    // The exit status is the only thing reported to the parent, since a failed EXPECT in the child
    // would be recorded in the child's memory alone. The range adds 1048576 to runs and invoke
    // adds 2. _exit leaves without running the exit handlers inherited from the test program.
    _exit(num_threads() == 1 && runs == (1 << 20) + 2 && elsewhere == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by the alarm died of a signal, so WIFEXITED is false and the test fails.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The parent's threads are untouched.
  std::set<std::thread::id> seen;
  std::mutex mutex;
  parallel::for_each(32, [&](size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lock(mutex);
    seen.insert(std::this_thread::get_id());
  });
  EXPECT_GT(seen.size(), 1u);
}

}  // namespace

namespace {

// Sets what machine_busy answers for its lifetime.
class AssumedLoad {
 public:
  // The load in force is read in the initialiser, before the body replaces it.
  explicit AssumedLoad(parallel::MachineLoad load) : saved_(parallel::machine_load()) {
    parallel::set_machine_load(load);
  }
  ~AssumedLoad() { parallel::set_machine_load(saved_); }

 private:
  parallel::MachineLoad saved_;
};

TEST(Parallel, TheCutOverFollowsTheMachinesLoad) {
  const ScopedNumThreads threads(4);
  const parallel::Cutover cut = {100, 10000};
  struct Case {
    parallel::MachineLoad load;
    size_t n;
    bool split;
  };
  // Each pair of rows sits on either side of a limit: the first number of the cut-over counts when
  // idle, the second when busy, and a size equal to the limit is already split.
  const Case cases[] = {
      {parallel::MachineLoad::idle, 99, false},   {parallel::MachineLoad::idle, 100, true},
      {parallel::MachineLoad::busy, 100, false},  {parallel::MachineLoad::busy, 9999, false},
      {parallel::MachineLoad::busy, 10000, true},
  };
  for (const Case &c : cases) {
    const AssumedLoad load(c.load);
    EXPECT_EQ(parallel::worth_parallel(c.n, cut), c.split) << c.n;
    std::atomic<int> calls{0};
    // With a grain of 10 the smallest split range, 100 items, makes 10 calls, so more than one
    // call means it was split.
    parallel::for_range(c.n, 10, cut, [&](size_t, size_t) { calls++; });
    EXPECT_EQ(calls.load() > 1, c.split) << c.n;
  }
  // One thread makes splitting pointless at any size, even far above both limits on an idle
  // machine.
  const ScopedNumThreads one(1);
  const AssumedLoad idle(parallel::MachineLoad::idle);
  EXPECT_FALSE(parallel::worth_parallel(1000000, cut));
}

// Programs that keep every CPU busy make the probe say so within two of
// its intervals.
TEST(Parallel, TheProbeSeesOtherProgramsKeepTheCpusBusy) {
  const AssumedLoad measured(parallel::MachineLoad::measured);
  const int cpus = affinity_cpus();
  fflush(nullptr);
  std::vector<pid_t> others;
  for (int i = 0; i < cpus; i++) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Ends the child by itself should the parent die before it can kill it.
      alarm(10);
      // volatile keeps the compiler from dropping the empty loop, and an unsigned counter may
      // wrap. The child never leaves the loop, so only the parent reaches the push_back below.
      for (volatile unsigned spin = 0;; spin++) {
      }
    }
    others.push_back(pid);
  }
  bool busy = false;
  // Asks again after each wait of 110 ms and stops at the first yes, giving up after six waits,
  // about 660 ms.
  for (int i = 0; i < 6 && !busy; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    busy = parallel::machine_busy();
  }
  for (pid_t pid : others) kill(pid, SIGKILL);
  for (pid_t pid : others) waitpid(pid, nullptr, 0);
  EXPECT_TRUE(busy);
}

}  // namespace
