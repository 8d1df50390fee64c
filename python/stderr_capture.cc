/*
 * Points descriptor 2 at a temporary file and reads that file back once the descriptor is
 * restored. The constructor takes a process-wide lock that finish() releases, so a thread must end
 * one capture before it starts another. Both text() and the destructor call finish(), which acts
 * only once.
 */
#include "python/stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>


namespace {

// Descriptor 2 is one per process, so captures take turns.
std::mutex &capture_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

StderrCapture::StderrCapture() {
  capture_mutex().lock();
  fflush(stderr);
  char name[] = "/tmp/orvex-stderr-XXXXXX";
  file_ = mkstemp(name);
  if (file_ < 0) return;  // nothing captured: the messages still reach the terminal
  // The file, now nameless, lasts until file_ is closed.
  unlink(name);
  saved_ = dup(2);
  if (saved_ < 0 || dup2(file_, 2) < 0) {
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
  }
}

StderrCapture::~StderrCapture() { finish(); }

void StderrCapture::finish() {
  if (done_) return;
  done_ = true;
  fflush(stderr);
  if (saved_ >= 0) {
    dup2(saved_, 2);
    close(saved_);
    char buf[4096];
    off_t at = 0;
    // pread takes its own offset, since writing left the shared one at the end.
    for (ssize_t n; (n = pread(file_, buf, sizeof buf, at)) > 0; at += n) text_.append(buf, n);
  }
  if (file_ >= 0) close(file_);
  capture_mutex().unlock();
}

std::string StderrCapture::text() {
  finish();
  return text_;
}

std::string one_line(const std::string &text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) {
      line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
      out += (out.empty() ? "" : "; ") + line;
    }
    // After the last line this passes text.size() and ends the loop.
    start = end + 1;
  }
  return out;
}
