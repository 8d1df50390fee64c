#include "mesh/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace polyx {
namespace {

int affinity_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? int(n) : 1;
}

// The runtime's own ceiling on workers; a larger count would only be cut.
int max_threads() { return std::max(256, 4 * affinity_cpus()); }

struct Setting {
  std::mutex mutex;
  int chosen = 0;  // set_num_threads' count; 0: the default
  int count = 0;   // the count in force; 0 until a loop or a caller asks
  std::shared_ptr<tbb::task_arena> arena;
  // Only while the count is above what the runtime would allow by itself:
  // below it the arena alone holds our loops to the count, and a limit of
  // the whole process would hold the program's own oneTBB work too.
  std::unique_ptr<tbb::global_control> allowance;
  bool started = false;  // a loop has run in the arena
  bool forked = false;   // this process is a fork's child made after that
  // What a forked child inherited: never destroyed there, since ending an
  // arena waits on threads that the child does not have.
  std::shared_ptr<tbb::task_arena> orphan;
  std::unique_ptr<tbb::global_control> orphan_allowance;
};

Setting &setting();

void before_fork() { setting().mutex.lock(); }
void after_fork_in_parent() { setting().mutex.unlock(); }
void after_fork_in_child() {
  Setting &s = setting();
  if (s.started) {
    s.forked = true;
    s.orphan = std::move(s.arena);
    s.orphan_allowance = std::move(s.allowance);
  }
  s.mutex.unlock();
}

// Never destroyed: loops may run while other statics are torn down, and a
// forked child must not end what it inherited.
Setting &setting() {
  static Setting *s = [] {
    Setting *made = new Setting;
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    return made;
  }();
  return *s;
}

// Under the mutex: the count that the setting resolves to.
int resolve(Setting &s) {
  if (s.count == 0) s.count = s.chosen > 0 ? s.chosen : default_num_threads();
  return s.count;
}

void change(int n) {
  Setting &s = setting();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.chosen = n <= 0 ? 0 : std::min(n, max_threads());
  const int before = s.count;
  s.count = 0;
  if (resolve(s) == before || s.forked) return;
  // Loops running in the old arena hold it until they end.
  s.arena.reset();
  s.allowance.reset();
}

}  // namespace

int default_num_threads() {
  const int cpus = affinity_cpus();
  const char *text = std::getenv("ORVEX_NUM_THREADS");
  if (!text || !*text) return cpus;
  char *end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno == 0 && end != text && *end == '\0' && n >= 1)
    return int(std::min<long>(n, max_threads()));
  static std::atomic<bool> told{false};
  if (!told.exchange(true))
    fprintf(stderr, "ORVEX_NUM_THREADS=\"%s\" is not a positive whole number; using %d threads\n",
            text, cpus);
  return cpus;
}

int num_threads() {
  Setting &s = setting();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.forked ? 1 : resolve(s);
}

void set_num_threads(int n) { change(n); }

ScopedNumThreads::ScopedNumThreads(int n) {
  {
    Setting &s = setting();
    std::lock_guard<std::mutex> lock(s.mutex);
    saved_ = s.chosen;
  }
  change(n);
}

ScopedNumThreads::~ScopedNumThreads() { change(saved_); }

namespace parallel {
namespace detail {

std::shared_ptr<tbb::task_arena> arena() {
  Setting &s = setting();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.forked) return nullptr;
  const int n = resolve(s);
  if (n <= 1) return nullptr;
  if (!s.arena) {
    if (n > tbb::info::default_concurrency())
      s.allowance = std::make_unique<tbb::global_control>(
          tbb::global_control::max_allowed_parallelism, size_t(n));
    s.arena = std::make_shared<tbb::task_arena>(n);
  }
  s.started = true;
  return s.arena;
}

}  // namespace detail
}  // namespace parallel
}  // namespace polyx
