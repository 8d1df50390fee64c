// Threads for every parallel loop of the library and of Orvex above it, on
// one work-stealing runtime (oneTBB). A loop is cut into pieces that idle
// threads take from each other, so a thread the machine deschedules holds
// up only the piece in its hands, never a share fixed in advance; results
// never depend on which thread ran which piece.
//
// One process-wide setting chooses the thread count: set_num_threads, else
// the environment variable ORVEX_NUM_THREADS, else every CPU of the
// process's affinity mask. Loops run in an arena of their own of that many
// threads (the caller's among them), so the count holds on any machine and
// a program's own oneTBB work keeps its own limits.
//
// Whether a loop is worth splitting depends on the machine: while other
// programs leave CPUs free, from a few thousand elements on; while they
// take them all, the end of a loop waits for whichever of its threads the
// machine has descheduled, for a slice of the other program's time, which
// only long loops win back. So each loop states both cut-overs, and a
// probe of the machine's load (the CPUs others kept busy over the last
// tenth of a second) chooses between them.
//
// The child of a fork made after the threads started runs every loop on
// the calling thread: the runtime's threads do not exist there.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace polyx {

// The threads that parallel loops use now; 1 in a forked child.
int num_threads();

// From the next loop on, n threads (at most max(256, 4 x CPUs)); n <= 0
// goes back to the default. Loops already running keep their count.
void set_num_threads(int n);

// ORVEX_NUM_THREADS when it holds a positive whole number (at most the
// limit above), else the CPUs of the affinity mask. A value that is not a
// count is reported once on standard error and passed over.
int default_num_threads();

// Makes the calling thread's thread-local storage, the library's and the
// C++ runtime's, now. In a library loaded at run time (the Python module)
// that storage is made on a thread's first use of it, from the heap, and a
// thread that cannot make it aborts the process: the first exception a
// thread throws, once memory has run out, would end the program instead
// of reaching the caller. The threads of the library's loops do this with
// their first task; a program calls it on the threads it starts.
void prepare_thread() noexcept;

// Makes the threads of the parallel loops now, rather than when a loop
// first needs them, which may be after memory has run out. A program that
// may later limit its address space (a Python script with setrlimit) calls
// this first; the Python module does at import.
void start_threads();

// Sets the count for its lifetime, then puts back the setting it found
// (an explicit count, or the default).
class ScopedNumThreads {
 public:
  explicit ScopedNumThreads(int n);
  ~ScopedNumThreads();
  ScopedNumThreads(const ScopedNumThreads &) = delete;
  ScopedNumThreads &operator=(const ScopedNumThreads &) = delete;

 private:
  int saved_;
};

namespace parallel {

// From how many elements a loop runs in parallel: `idle` while other
// programs leave at least half of the CPUs free, `busy` while they take
// more. SIZE_MAX: never.
struct Cutover {
  size_t idle;
  size_t busy;
};
constexpr size_t kNever = size_t(-1);

// Whether other programs keep more than half of this process's CPUs busy,
// as last measured (at most a tenth of a second ago, when asked).
bool machine_busy();

// What machine_busy answers: the probe's measure (the default), or a fixed
// answer, for tests and benchmarks that must take one path.
enum class MachineLoad { measured, idle, busy };
void set_machine_load(MachineLoad load);
MachineLoad machine_load();

// Whether a loop over n elements should run in parallel now: more than one
// thread, and n at least the cut-over that the machine's load chooses.
bool worth_parallel(size_t n, Cutover cutover);

namespace detail {
// The arena loops run in; null when they run on the calling thread alone
// (one thread, or a forked child).
std::shared_ptr<tbb::task_arena> arena();

// Around the outermost loops of a thread: a loop that starts calls back the
// threads kept awake after the last one; one that ends keeps them awake a
// moment, on an idle machine, for the next loop to find them ready.
void loop_starts();
void loop_ended(const std::shared_ptr<tbb::task_arena> &a) noexcept;

// How deep the calling thread is in the library's loops: entries into the
// arena it made, and tasks of a loop that it runs.
inline thread_local int loop_depth = 0;

// Whether prepare_thread has run on this thread; checked inline, as every
// task passes here.
inline thread_local bool thread_prepared = false;
inline void prepare_once() {
  if (!thread_prepared) prepare_thread();
}

class Entry {
 public:
  explicit Entry(const std::shared_ptr<tbb::task_arena> &a) : a_(a) {
    prepare_once();
    if (loop_depth++ == 0) loop_starts();
  }
  ~Entry() {
    if (--loop_depth == 0) loop_ended(a_);
  }
  Entry(const Entry &) = delete;
  Entry &operator=(const Entry &) = delete;

 private:
  const std::shared_ptr<tbb::task_arena> &a_;
};

// Around each task of a loop; a thread's first task prepares it, at the
// start of a loop, before the loop's work can use up the memory.
struct InTask {
  InTask() {
    prepare_once();
    loop_depth++;
  }
  ~InTask() { loop_depth--; }
};
}  // namespace detail

// Whether the calling thread is inside one of the library's parallel loops:
// running one of its tasks, or waiting for the loop it started.
inline bool in_parallel_loop() { return detail::loop_depth > 0; }

// Runs f in the threads' arena, so that the loops and tasks it starts share
// one entry; or directly when loops are serial. Exceptions pass through.
template <class F>
void run(F &&f) {
  const std::shared_ptr<tbb::task_arena> a = detail::arena();
  if (!a) {
    f();
    return;
  }
  const detail::Entry entry(a);
  a->execute(f);
}

namespace detail {
template <class Task>
void for_each_in(const std::shared_ptr<tbb::task_arena> &a, size_t count, Task &task) {
  const Entry entry(a);
  a->execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, count, 1),
        [&](const tbb::blocked_range<size_t> &r) {
          const InTask in;
          for (size_t i = r.begin(); i != r.end(); i++) task(i);
        },
        tbb::simple_partitioner());
  });
}
}  // namespace detail

// task(i) for every i in [0, count), each once, in no fixed order, on
// whichever thread is free; returns when all have run. The first exception
// a task throws stops the tasks not yet started and is rethrown here.
template <class Task>
void for_each(size_t count, Task &&task) {
  if (count == 0) return;
  const std::shared_ptr<tbb::task_arena> a = count > 1 ? detail::arena() : nullptr;
  if (!a) {
    for (size_t i = 0; i < count; i++) task(i);
    return;
  }
  detail::for_each_in(a, count, task);
}

// body(begin, end) over consecutive pieces of [0, n) of `grain` indices
// each (the last may be shorter), as for_each runs tasks. When n is below
// the cut-over or one piece, or loops are serial, body(0, n) runs once on
// the caller: a body must give the same result for any split.
template <class Body>
void for_range(size_t n, size_t grain, Cutover cutover, Body &&body) {
  if (n == 0) return;
  grain = std::max<size_t>(grain, 1);
  const std::shared_ptr<tbb::task_arena> a =
      n > grain && worth_parallel(n, cutover) ? detail::arena() : nullptr;
  if (!a) {
    body(size_t(0), n);
    return;
  }
  auto piece = [&](size_t p) { body(p * grain, std::min(n, (p + 1) * grain)); };
  detail::for_each_in(a, (n - 1) / grain + 1, piece);
}

// Runs `on_caller` on the calling thread while `beside` runs as a task that
// another thread may take (or the caller, once it is free); returns when
// both are done. As if run in turn, on_caller first: its exception wins
// when both fail, and either is rethrown only after both have stopped.
template <class OnCaller, class Beside>
void invoke(OnCaller &&on_caller, Beside &&beside) {
  const std::shared_ptr<tbb::task_arena> a = detail::arena();
  if (!a) {
    on_caller();
    beside();
    return;
  }
  std::exception_ptr caller_failed, beside_failed;
  {
    const detail::Entry entry(a);
    a->execute([&] {
      tbb::task_group group;
      group.run([&] {
        const detail::InTask in;
        try {
          beside();
        } catch (...) {
          beside_failed = std::current_exception();
        }
      });
      try {
        on_caller();
      } catch (...) {
        caller_failed = std::current_exception();
      }
      group.wait();
    });
  }
  if (caller_failed) std::rethrow_exception(caller_failed);
  if (beside_failed) std::rethrow_exception(beside_failed);
}

// Tells the threads kept ready after the last loop that no loop comes
// soon, so that they sleep and leave the CPUs to other work (the GL
// driver's rendering threads, say).
inline void let_go() { detail::loop_starts(); }

namespace detail {
// Counts the work handed to in_background and not yet done, which the
// process waits for as it exits: the runtime drops what is still queued
// then, and what f would have freed would be lost.
void background_starts();
void background_done() noexcept;
}  // namespace detail

// Runs f on one of the threads later, with no one waiting for it (to free
// what the caller no longer needs, say); at once on the caller when loops
// are serial. f, and the ending of what it holds, must not throw.
template <class F>
void in_background(F &&f) {
  const std::shared_ptr<tbb::task_arena> a = detail::arena();
  if (!a) {
    f();
    return;
  }
  // f and what it holds end inside the task, before it counts as done; the
  // runtime's copy of the task ends later, on its own time.
  using Work = std::decay_t<F>;
  auto cell = std::make_unique<std::optional<Work>>(std::forward<F>(f));
  detail::background_starts();
  try {
    a->enqueue([cell = std::move(cell)] {
      (**cell)();
      cell->reset();
      detail::background_done();
    });
  } catch (...) {
    detail::background_done();
    throw;
  }
  // Threads kept ready for a loop let go, so that one of them takes f.
  detail::loop_starts();
}

}  // namespace parallel
}  // namespace polyx
