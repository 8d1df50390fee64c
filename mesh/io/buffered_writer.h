// An output stream for the mesh writers: bytes, binary values and printf
// text go into one large buffer that reaches the stream in big fwrite
// blocks, and the first failure is remembered with its errno, so that a
// writer can run to its end and the caller reports the failure once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace polyx {

class BufferedWriter {
 public:
  explicit BufferedWriter(FILE *stream);
  BufferedWriter(const BufferedWriter &) = delete;
  BufferedWriter &operator=(const BufferedWriter &) = delete;

  // Room for n more bytes at the end of the buffer (n at most capacity());
  // the caller fills some of them and says how many with commit.
  char *reserve(size_t n) {
    if (buf_.size() - used_ < n) drain();
    return buf_.data() + used_;
  }
  void commit(size_t n) { used_ += n; }
  size_t capacity() const { return buf_.size(); }

  // Copies n bytes; large blocks go to the stream without a copy.
  void bytes(const void *data, size_t n);
  void byte(uint8_t b) {
    *reserve(1) = char(b);
    commit(1);
  }
  void text(const char *s) { bytes(s, strlen(s)); }
  void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

  // Writes out the buffer and flushes the stream. False when any write so
  // far has failed; then failed_call() names the C call ("fwrite",
  // "fflush") and error() holds its errno.
  bool flush();
  bool failed() const { return failed_; }
  const char *failed_call() const { return failed_call_; }
  int error() const { return errno_; }

 private:
  void drain();
  void fail(const char *call);

  FILE *stream_;
  std::vector<char> buf_;
  size_t used_ = 0;
  bool failed_ = false;
  const char *failed_call_ = "";
  int errno_ = 0;
};

// Values in a chosen byte order: `swap` reverses the machine's order.
inline void put_u32(char *dst, uint32_t v, bool swap) {
  if (swap) v = __builtin_bswap32(v);
  memcpy(dst, &v, 4);
}
inline void put_f32(char *dst, float f, bool swap) {
  uint32_t v;
  memcpy(&v, &f, 4);
  put_u32(dst, v, swap);
}

// The byte order of the machine, tested at run time.
inline bool machine_little_endian() {
  const uint16_t one = 1;
  uint8_t first;
  memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace polyx
