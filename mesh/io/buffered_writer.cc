#include "mesh/io/buffered_writer.h"

#include <cerrno>
#include <cstdarg>
#include <string>

namespace polyx {

// Large enough that the per-call cost of fwrite vanishes, small enough to
// stay in the caches while it fills.
static const size_t buffer_size = size_t(1) << 20;

BufferedWriter::BufferedWriter(FILE *stream) : stream_(stream), buf_(buffer_size) {}

void BufferedWriter::fail(const char *call) {
  if (failed_) return;
  failed_ = true;
  failed_call_ = call;
  // A short fwrite without errno (not expected on POSIX) still says why.
  errno_ = errno ? errno : EIO;
}

void BufferedWriter::drain() {
  // After a failure nothing more is written: the output is lost anyway and
  // a broken pipe or a full disk would only fail again.
  if (used_ && !failed_) {
    errno = 0;
    if (fwrite(buf_.data(), 1, used_, stream_) != used_) fail("fwrite");
  }
  used_ = 0;
}

void BufferedWriter::bytes(const void *data, size_t n) {
  if (n > buf_.size() / 2) {
    drain();
    if (!failed_) {
      errno = 0;
      if (fwrite(data, 1, n, stream_) != n) fail("fwrite");
    }
    return;
  }
  memcpy(reserve(n), data, n);
  commit(n);
}

void BufferedWriter::printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  size_t room = buf_.size() - used_;
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(buf_.data() + used_, room, format, args);
  va_end(args);
  if (n >= 0 && size_t(n) >= room) {
    drain();
    room = buf_.size();
    if (size_t(n) < room) {
      vsnprintf(buf_.data(), room, format, again);
    } else {
      // Longer than the whole buffer: only a huge string argument does this.
      std::string big(size_t(n) + 1, '\0');
      vsnprintf(big.data(), big.size(), format, again);
      bytes(big.data(), size_t(n));
      n = 0;
    }
  }
  va_end(again);
  if (n > 0) used_ += size_t(n);
}

bool BufferedWriter::flush() {
  drain();
  if (!failed_) {
    errno = 0;
    if (fflush(stream_) != 0) fail("fflush");
  }
  return !failed_;
}

}  // namespace polyx
