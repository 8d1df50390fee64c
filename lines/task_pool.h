// Worker threads for the per-frame work of the lines. run_tasks hands task
// numbers out one at a time to whichever thread asks next, the caller
// included, and returns as soon as every task has run. Idle workers sleep
// on a condition variable: a frame waits only for tasks in progress, never
// for a thread that spins or has not woken yet, so a busy machine costs a
// frame no more than the work the other threads could not take.
#pragma once

#include <cstddef>
#include <functional>

// Runs task(0) .. task(count - 1), each once, on up to `threads` threads
// (the caller and threads - 1 workers, started on first use and kept). The
// order in which tasks run is unspecified; a task must write only what no
// other task writes. With threads <= 1 or one task, runs them in order on
// the caller. Not reentrant: a task must not call run_tasks.
void run_tasks(size_t count, int threads, const std::function<void(size_t)> &task);

// The number of threads the frame's work may use: OpenMP's setting
// (OMP_NUM_THREADS, omp_set_num_threads), so one knob serves every loop.
int frame_threads();
