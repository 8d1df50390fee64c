#include "lines/task_pool.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One call of run_tasks. A worker that wakes after the call has returned
// finds every task taken and leaves without touching the caller's function;
// a slot is used again only when no worker holds it any more.
struct Batch {
  const std::function<void(size_t)> *task = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  int holders = 0;  // workers inside take(); guarded by the pool's mutex
};

class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
  }

  void run(size_t count, int threads, const std::function<void(size_t)> &task) {
    const size_t helpers = std::min<size_t>(size_t(threads - 1), count - 1);
    Batch *batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (workers_.size() < helpers) workers_.emplace_back([this] { work(); });
      batch = free_slot();
      batch->task = &task;
      batch->count = count;
      batch->next.store(0);
      batch->done.store(0);
      current_ = batch;
      wanted_ = helpers;
      generation_++;
    }
    if (helpers == workers_.size())
      wake_.notify_all();
    else
      for (size_t i = 0; i < helpers; i++) wake_.notify_one();
    take(*batch);
    // The caller's share is done; wait only for tasks that others took.
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return batch->done.load() == count; });
    current_ = nullptr;
    wanted_ = 0;
  }

 private:
  static constexpr size_t kSlots = 8;

  // A slot no worker holds; called with the mutex held. Slots are taken in
  // turn, so the one a late worker may still hold is the last one chosen.
  Batch *free_slot() {
    for (;;) {
      for (size_t i = 0; i < kSlots; i++) {
        Batch &b = slots_[(last_slot_ + 1 + i) % kSlots];
        if (b.holders == 0) {
          last_slot_ = size_t(&b - slots_);
          return &b;
        }
      }
      // Every slot held by a worker that has not left yet: give them a moment.
      mutex_.unlock();
      std::this_thread::yield();
      mutex_.lock();
    }
  }

  // Takes tasks until none is left; true when this thread finished the last.
  static bool take(Batch &b) {
    bool last = false;
    for (size_t i; (i = b.next.fetch_add(1)) < b.count;) {
      (*b.task)(i);
      last = b.done.fetch_add(1) + 1 == b.count;
    }
    return last;
  }

  void work() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || (generation_ != seen && wanted_ > 0); });
      if (stop_) return;
      seen = generation_;
      wanted_--;
      Batch *batch = current_;
      if (!batch) continue;
      batch->holders++;
      lock.unlock();
      const bool last = take(*batch);
      lock.lock();
      batch->holders--;
      if (last) finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::vector<std::thread> workers_;
  Batch slots_[kSlots];
  size_t last_slot_ = 0;
  Batch *current_ = nullptr;
  size_t wanted_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

}  // namespace

void run_tasks(size_t count, int threads, const std::function<void(size_t)> &task) {
  if (count == 0) return;
  if (threads <= 1 || count == 1) {
    for (size_t i = 0; i < count; i++) task(i);
    return;
  }
  static Pool pool;
  pool.run(count, threads, task);
}

int frame_threads() { return omp_get_max_threads(); }
