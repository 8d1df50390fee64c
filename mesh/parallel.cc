#include "mesh/parallel.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "mesh/progress.h"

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

// Work handed to in_background that has not run yet.
std::atomic<int> background_pending{0};

void before_fork() { setting().mutex.lock(); }
void after_fork_in_parent() { setting().mutex.unlock(); }
void after_fork_in_child() {
  Setting &s = setting();
  if (s.started) {
    s.forked = true;
    s.orphan = std::move(s.arena);
    s.orphan_allowance = std::move(s.allowance);
  }
  // The parent's work, which its own threads do; the child has none.
  background_pending.store(0);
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

// The machine's load as other programs make it. A sample holds the time
// that the CPUs of the affinity mask were not idle and the CPU time this
// process took; the difference over an interval is what others used of
// those CPUs. The tick counts of /proc/stat come in hundredths of a second,
// so an interval is a tenth of a second at least. Without /proc/stat the
// machine counts as idle, as the loops always took it.
class LoadProbe {
 public:
  bool busy() {
    const int64_t now = now_ns();
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    // Another thread measuring: its verdict is as good.
    if (!lock.owns_lock() || (started_ && now - last_.time < kInterval))
      return busy_.load(std::memory_order_relaxed);
    Sample next;
    if (!sample(now, next)) return busy_.load(std::memory_order_relaxed);
    if (!started_) {
      started_ = true;
      busy_.store(first_guess(next.cpus), std::memory_order_relaxed);
    } else {
      const double wall = double(next.time - last_.time) * 1e-9;
      const double others = (next.busy_s - last_.busy_s) - (next.self_s - last_.self_s);
      busy_.store(others / wall > 0.5 * next.cpus, std::memory_order_relaxed);
    }
    last_ = next;
    return busy_.load(std::memory_order_relaxed);
  }

 private:
  static constexpr int64_t kInterval = 100000000;  // ns

  struct Sample {
    int64_t time = 0;
    double busy_s = 0, self_s = 0;
    int cpus = 0;
  };

  static int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Reads a small /proc file whole; false when it cannot.
  static bool read_file(const char *path, std::string &text) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.clear();
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, size_t(n));
      // The per-CPU lines come first; the rest is interrupt counts.
      if (text.find("\nintr") != std::string::npos) break;
    }
    close(fd);
    return !text.empty();
  }

  bool sample(int64_t now, Sample &out) {
    if (!read_file("/proc/stat", text_)) return false;
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return false;
    static const double tick = 1.0 / double(sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100);
    double busy = 0;
    int cpus = 0;
    for (size_t at = text_.find("\ncpu"); at != std::string::npos;
         at = text_.find("\ncpu", at + 1)) {
      const char *p = text_.c_str() + at + 4;
      char *end;
      const long cpu = strtol(p, &end, 10);
      if (end == p || cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &mask)) continue;
      // user nice system idle iowait irq softirq steal
      unsigned long long v[8] = {};
      p = end;
      for (int k = 0; k < 8; k++) v[k] = strtoull(p, &end, 10), p = end;
      busy += double(v[0] + v[1] + v[2] + v[5] + v[6] + v[7]) * tick;
      cpus++;
    }
    if (cpus == 0) return false;
    rusage self;
    if (getrusage(RUSAGE_SELF, &self) != 0) return false;
    out.time = now;
    out.busy_s = busy;
    out.self_s = double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                 1e-6 * double(self.ru_utime.tv_usec + self.ru_stime.tv_usec);
    out.cpus = cpus;
    return true;
  }

  // Before there is an interval: the tasks running at this instant, less
  // this thread (the loops' threads have not started when this is asked).
  static bool first_guess(int cpus) {
    std::string text;
    if (!read_file("/proc/loadavg", text)) return false;
    const char *p = strchr(text.c_str(), '/');
    if (!p) return false;
    while (p > text.c_str() && p[-1] != ' ') p--;
    return atoi(p) - 1 > 0.5 * cpus;
  }

  std::mutex mutex_;
  bool started_ = false;
  Sample last_;
  std::string text_;
  std::atomic<bool> busy_{false};
};

LoadProbe &load_probe() {
  static LoadProbe *probe = new LoadProbe;
  return *probe;
}

// Threads kept ready between loops. After a thread's outermost loop ends
// on an idle machine, each of the other threads is handed a task that
// spins until the next loop starts, for a few milliseconds at most, as
// libgomp's threads do: a thread that has gone to sleep takes a hundred
// microseconds or more to be woken on these virtual machines, which a loop
// of a few hundred microseconds cannot afford. On a busy machine they go
// to sleep at once, and leave the CPUs to the programs that work.
std::atomic<uint64_t> loops_started{0};
constexpr int64_t kReadyNs = 5000000;

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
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
    log_message(MessageKind::note,
                "ORVEX_NUM_THREADS=\"%s\" is not a positive whole number; using %d threads\n", text,
                cpus);
  return cpus;
}

int num_threads() {
  Setting &s = setting();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.forked ? 1 : resolve(s);
}

void set_num_threads(int n) { change(n); }

void start_threads() { (void)parallel::detail::arena(); }

void prepare_thread() noexcept {
  // Any of the library's thread-local variables makes its whole block.
  if (parallel::detail::thread_prepared) return;
  parallel::detail::thread_prepared = true;
  // The runtime's per-thread exception state, which a throw reads; kept
  // in a volatile, as the call is pure and would otherwise be dropped.
  volatile int in_flight = std::uncaught_exceptions();
  (void)in_flight;
}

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

std::atomic<MachineLoad> assumed_load{MachineLoad::measured};

void set_machine_load(MachineLoad load) { assumed_load.store(load); }
MachineLoad machine_load() { return assumed_load.load(); }

bool machine_busy() {
  switch (assumed_load.load(std::memory_order_relaxed)) {
    case MachineLoad::idle: return false;
    case MachineLoad::busy: return true;
    case MachineLoad::measured: break;
  }
  return load_probe().busy();
}

bool worth_parallel(size_t n, Cutover cutover) {
  if (n < cutover.idle || num_threads() <= 1) return false;
  return n >= cutover.busy || !machine_busy();
}

namespace detail {

void loop_starts() { loops_started.fetch_add(1, std::memory_order_relaxed); }

namespace {
void wait_for_background() {
  // A thread takes each piece of work soon; the bound is for a machine
  // that never lets it run, where the process had better end.
  const int64_t until = steady_ns() + int64_t(5) * 1000000000;
  while (background_pending.load() > 0 && steady_ns() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

void background_starts() {
  static const bool registered = std::atexit(wait_for_background) == 0;
  (void)registered;
  background_pending.fetch_add(1);
}

void background_done() noexcept { background_pending.fetch_sub(1); }

// Spins until a loop starts or the time is up.
void stay_ready(uint64_t seen, int64_t until) {
  for (int spins = 0; loops_started.load(std::memory_order_relaxed) == seen; spins++) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (spins % 64 == 0 && steady_ns() > until) return;
  }
}

void loop_ended(const std::shared_ptr<tbb::task_arena> &a) noexcept {
  // Never on a busy machine, where a thread that spins takes the CPU from
  // the programs that work; nor as the stack unwinds from a failure.
  if (std::uncaught_exceptions() > 0) return;
  try {
    if (machine_busy()) return;
    const uint64_t seen = loops_started.load(std::memory_order_relaxed);
    const int64_t until = steady_ns() + kReadyNs;
    // One task, which hands out the others in its own arena, so that the
    // caller goes on at once.
    a->enqueue([seen, until] {
      // A loop, or a let_go, since: the others are not needed.
      if (loops_started.load(std::memory_order_relaxed) != seen) return;
      try {
        for (int i = 2; i < tbb::this_task_arena::max_concurrency(); i++)
          tbb::this_task_arena::enqueue([seen, until] { stay_ready(seen, until); });
      } catch (...) {
      }
      stay_ready(seen, until);
    });
  } catch (...) {
    // Staying ready is only for speed.
  }
}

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
    // The runtime makes a worker, and its stack, only when work first
    // arrives for it, and ends the process when it cannot: once the
    // address space has run out, a first parallel loop would abort instead
    // of failing with bad_alloc. Work for every slot now has them all made
    // while memory is there; nobody waits for it.
    try {
      for (int i = 1; i < n; i++) s.arena->enqueue([] { prepare_thread(); });
    } catch (...) {
      // Only a precaution: the loops make what they need.
    }
  }
  s.started = true;
  return s.arena;
}

}  // namespace detail
}  // namespace parallel
}  // namespace polyx
