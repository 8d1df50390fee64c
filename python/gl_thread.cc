#include "python/gl_thread.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "mesh/parallel.h"
#include "render/offscreen.h"

using namespace polyx;
using namespace orvex;

namespace {

// One job at a time: callers wait their turn for the slot.
class GlThread {
 public:
  GlThread() : thread_([this] { loop(); }) {}

  void run(const std::function<void(OffscreenRenderer &)> &work) {
    std::unique_lock<std::mutex> turn(turn_);
    std::exception_ptr failure;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopping_) throw std::runtime_error("the drawing thread has stopped");
      work_ = &work;
      failure_ = nullptr;
      done_ = false;
      wake_.notify_all();
      finished_.wait(lock, [this] { return done_; });
      failure = failure_;
    }
    if (failure) std::rethrow_exception(failure);
  }

  void stop() {
    {
      std::lock_guard<std::mutex> turn(turn_);
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      wake_.notify_all();
    }
    thread_.join();
  }

 private:
  void loop() {
    polyx::prepare_thread();
    auto renderer = std::make_unique<OffscreenRenderer>();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return work_ != nullptr || stopping_; });
      if (stopping_) break;
      try {
        (*work_)(*renderer);
      } catch (...) {
        failure_ = std::current_exception();
      }
      work_ = nullptr;
      done_ = true;
      finished_.notify_all();
    }
    // The context ends on the thread it is current on.
    renderer.reset();
  }

  std::mutex turn_;   // held by the caller whose job is in the slot
  std::mutex mutex_;  // guards the slot
  std::condition_variable wake_, finished_;
  const std::function<void(OffscreenRenderer &)> *work_ = nullptr;
  std::exception_ptr failure_;
  bool done_ = false, stopping_ = false;
  std::thread thread_;
};

std::mutex &thread_mutex() {
  static std::mutex m;
  return m;
}
GlThread *gl_thread = nullptr;
// The process that made a GL context, if any. The GL driver's state is
// copied into the child of a fork but its rendering threads are not, so a
// drawing there would wait for them forever: the child refuses instead.
std::atomic<pid_t> context_pid{0};

}  // namespace

void run_on_gl_thread(const std::function<void(OffscreenRenderer &)> &work) {
  // Before the lock, which a thread of the parent may have held at the fork.
  const pid_t made_in = context_pid.load();
  if (made_in != 0 && made_in != getpid())
    throw std::runtime_error(
        "this process was forked from one that had drawn, and the GL driver's threads do "
        "not exist in it: start the processes that draw with the 'spawn' start method "
        "(multiprocessing.get_context('spawn')), or fork before the first drawing");
  GlThread *t;
  {
    std::lock_guard<std::mutex> lock(thread_mutex());
    if (!gl_thread) {
      gl_thread = new GlThread();
      context_pid.store(getpid());
    }
    t = gl_thread;
  }
  t->run(work);
}

void stop_gl_thread() {
  if (context_pid.load() != getpid()) return;
  std::lock_guard<std::mutex> lock(thread_mutex());
  if (!gl_thread) return;
  // Kept, not deleted: a caller that took it before the stop may still be
  // waiting for its turn, and then finds it stopped.
  gl_thread->stop();
  gl_thread = nullptr;
}
