// The one thread of a process that draws: a GL context is current on one
// thread, while Python calls come from any (Dask runs tasks on a pool of
// threads). The thread owns the process's OffscreenRenderer, made on the
// first drawing and reused by every drawing after it.
#pragma once

#include <functional>

namespace orvex {
class OffscreenRenderer;
}  // namespace orvex

// Runs `work` on the drawing thread with its renderer and waits for it.
// An exception thrown by `work` is thrown again here. Call without the GIL.
void run_on_gl_thread(const std::function<void(orvex::OffscreenRenderer &)> &work);

// Ends the drawing thread and its context, if it runs; the next drawing
// starts it again. Call without the GIL.
void stop_gl_thread();
