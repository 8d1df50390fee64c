// A whole mesh file held in memory, read through a cursor.
//
// Files are loaded in one go (regular files by their size, pipes in chunks
// until end of input) so that the readers can look ahead and step back any
// distance, also on standard input, and parse numbers without stdio calls.
// The text scanners keep the acceptance rules of scanf's "%f", "%d" and
// "%s": leading white space (newlines included) is skipped, and a number
// ends at the first character that cannot continue it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace polyx {

// The white space of scanf: blank, tab, newline, vertical tab, form feed, CR.
inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Line ends: a newline, a CR-LF pair, or a lone CR (old Mac files).
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
// The first line end at or after p, or end.
inline const char *find_line_end(const char *p, const char *end) {
  while (p < end && !is_line_end(*p)) ++p;
  return p;
}
// Past the line end at p (a CR-LF pair counts as one); p if none is there.
inline const char *skip_line_end(const char *p, const char *end) {
  if (p < end && *p == '\r') {
    ++p;
    return p < end && *p == '\n' ? p + 1 : p;
  }
  return p < end && *p == '\n' ? p + 1 : p;
}

// Number scanners over [p, end). On success they store the value, move p past
// the characters used and return true; on failure p is left alone.
// "%f": optional sign, then a decimal or hexadecimal number, inf or nan.
// Values beyond the float range become +-inf, tiny ones 0 or subnormal.
bool scan_float(const char *&p, const char *end, float &value);
// "%d": optional sign and decimal digits; values beyond int are clamped.
inline bool scan_int(const char *&p, const char *end, int &value) {
  const char *s = p;
  while (s < end && is_space(*s)) ++s;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) negative = (*s++ == '-');
  if (s == end || unsigned(*s - '0') > 9) return false;
  // Accumulate in 64 bits and saturate: an absurd count must not wrap into
  // a small or negative one.
  int64_t v = 0;
  while (s < end && unsigned(*s - '0') <= 9) {
    if (v <= int64_t(1) << 32) v = v * 10 + (*s - '0');
    ++s;
  }
  if (negative) v = -v;
  value = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int(v));
  p = s;
  return true;
}

// How far a stream (standard input, a pipe, a device: anything that is not
// a regular file with a size) is read: never past max_bytes, and no further
// than the first bytes once `hopeless` says that they begin no file any
// reader could take (it sees the bytes so far and max_bytes).
struct StreamLimits {
  size_t max_bytes = SIZE_MAX;
  bool (*hopeless)(const char *data, size_t size, size_t max_bytes) = nullptr;
};

class InputBuffer {
 public:
  // `name` is the name shown in messages; it must outlive the buffer.
  explicit InputBuffer(const char *name) : name_(name) {}
  ~InputBuffer();
  InputBuffer(const InputBuffer &) = delete;
  InputBuffer &operator=(const InputBuffer &) = delete;
  // The moved-from buffer is left empty; a mapping moves with the content.
  InputBuffer(InputBuffer &&other) noexcept;
  // Reads the whole of `f`; a stream only as far as `limits` let it.
  // False (errno set) on a read error. After a stream was cut short,
  // stopped() says why and the buffer holds what was read.
  bool load(FILE *f, const StreamLimits &limits = StreamLimits());
  enum class Stopped { no, at_limit, hopeless };
  Stopped stopped() const { return stopped_; }
  // Uses a copy of the given bytes (tests and in-memory callers).
  void assign(const void *data, size_t size);

  const char *name() const { return name_; }
  size_t size() const { return size_t(end_ - begin_); }
  size_t pos() const { return size_t(cur_ - begin_); }
  void seek(size_t pos) { cur_ = begin_ + (pos < size() ? pos : size()); }
  size_t remaining() const { return size_t(end_ - cur_); }
  bool at_end() const { return cur_ == end_; }
  const char *begin() const { return begin_; }
  const char *cursor() const { return cur_; }
  const char *end() const { return end_; }
  void advance(size_t n) { cur_ += n < remaining() ? n : remaining(); }

  // Next byte (0..255) or -1 at the end of input.
  int peek() const { return cur_ < end_ ? (unsigned char)*cur_ : -1; }
  int get() { return cur_ < end_ ? (unsigned char)*cur_++ : -1; }
  void unget(size_t n = 1) { cur_ -= n < pos() ? n : pos(); }

  // Copies n bytes out; false, moving nothing, when fewer remain.
  bool read_bytes(void *dst, size_t n) {
    if (n > remaining()) return false;
    if (n) memcpy(dst, cur_, n);
    cur_ += n;
    return true;
  }
  // Skips n bytes; false, moving nothing, when fewer remain.
  bool skip_bytes(uint64_t n) {
    if (n > remaining()) return false;
    cur_ += n;
    return true;
  }

  // Like fgets with a buffer of `size` bytes: at most size - 1 characters,
  // through the first line end (a newline, CR-LF or a lone CR, kept in the
  // text); a longer line comes back in parts. The text is NUL-terminated.
  // False at the end of input.
  bool read_line(char *buf, size_t size);
  // scanf "%Ns" with N = size - 1: skips white space, then copies a word.
  // Returns its length, 0 when the input ended first.
  size_t read_word(char *buf, size_t size);
  // scanf "%*s": skips white space and one word; false when none is left.
  bool skip_word() {
    skip_space();
    if (cur_ == end_) return false;
    while (cur_ < end_ && !is_space(*cur_)) ++cur_;
    return true;
  }
  void skip_space() {
    while (cur_ < end_ && is_space(*cur_)) ++cur_;
  }
  bool scan_float(float &v) { return polyx::scan_float(cur_, end_, v); }
  bool scan_int(int &v) { return polyx::scan_int(cur_, end_, v); }

  // Why a read fails: adds one line (printf-style, the caller names the
  // file) to failure() and returns false. While messages are held they are
  // kept apart, for a read that another format may still take over.
  bool fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void hold_messages() { holding_ = true; }
  // Ends holding; adds what was held to failure(), or drops it.
  void release_messages(bool keep);
  // The lines of the failures so far, for the read's error.
  const std::string &failure() const { return failure_; }
  // For a buffer that holds a copy of part of `parent` (comments blanked,
  // records gathered): its failures are the parent's.
  void report_failures_to(InputBuffer *parent) { parent_ = parent; }

  // Replaces the content by its UTF-8 form when it begins with a UTF-16
  // byte-order mark (either byte order); the mark itself is dropped and the
  // cursor goes to the start. False, changing nothing, without such a mark.
  bool decode_utf16();

 private:
  struct FreeDeleter {
    void operator()(char *p) const { free(p); }
  };
  const char *name_;
  Stopped stopped_ = Stopped::no;
  std::unique_ptr<char, FreeDeleter> data_;
  void *mapped_ = nullptr;  // a regular file's pages, mapped instead of copied
  size_t mapped_size_ = 0;
  const char *begin_ = nullptr, *cur_ = nullptr, *end_ = nullptr;
  bool holding_ = false;
  std::string held_, failure_;
  InputBuffer *parent_ = nullptr;
};

}  // namespace polyx
