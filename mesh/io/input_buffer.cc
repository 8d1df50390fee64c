#include "mesh/io/input_buffer.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <new>
#include <string>

namespace polyx {

InputBuffer::~InputBuffer() {
  if (mapped_) munmap(mapped_, mapped_size_);
}

InputBuffer::InputBuffer(InputBuffer &&o) noexcept
    : name_(o.name_),
      stopped_(o.stopped_),
      data_(std::move(o.data_)),
      mapped_(o.mapped_),
      mapped_size_(o.mapped_size_),
      begin_(o.begin_),
      cur_(o.cur_),
      end_(o.end_),
      holding_(o.holding_),
      held_(std::move(o.held_)),
      failure_(std::move(o.failure_)),
      parent_(o.parent_) {
  o.mapped_ = nullptr;
  o.mapped_size_ = 0;
  o.begin_ = o.cur_ = o.end_ = nullptr;
}

bool InputBuffer::load(FILE *f, const StreamLimits &limits) {
  // A regular file is read in one call into a buffer one byte larger than its
  // size, so that the same call also meets the end of input. Streams (and
  // files that report no size) grow the buffer by doubling, up to one byte
  // past the limit, which tells a stream at the limit from a longer one.
  size_t cap = 1 << 16;
  struct stat st;
  const bool sized = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (sized) {
    // The file's own pages, mapped: a copy into fresh memory costs as much
    // as the parse again on large files (every new page is a fault). Where
    // mapping fails, the file is read as a stream would be.
    // Sanitized builds copy, so that a read past the end meets a checked
    // allocation's edge instead of the rest of a mapped page.
    const size_t size = size_t(st.st_size);
#if defined(__SANITIZE_ADDRESS__)
    void *p = MAP_FAILED;
#else
    void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(f), 0);
#endif
    if (p != MAP_FAILED) {
      if (mapped_) munmap(mapped_, mapped_size_);
      mapped_ = p;
      mapped_size_ = size;
      stopped_ = Stopped::no;
      begin_ = cur_ = static_cast<const char *>(p);
      end_ = begin_ + size;
      return true;
    }
    cap = size + 1;
  }
  const size_t most = sized || limits.max_bytes == SIZE_MAX ? SIZE_MAX : limits.max_bytes + 1;
  if (cap > most) cap = most;
  stopped_ = Stopped::no;
  const bool judging = !sized && limits.hopeless;
  char *buf = static_cast<char *>(malloc(cap));
  if (!buf) {
    errno = ENOMEM;
    return false;
  }
  data_.reset(buf);
  size_t len = 0;
  for (;;) {
    if (len == cap) {
      if (cap == most) {
        stopped_ = Stopped::at_limit;
        break;
      }
      size_t new_cap = cap <= most / 2 ? cap * 2 : most;
      char *grown = static_cast<char *>(realloc(data_.get(), new_cap));
      if (!grown) {
        errno = ENOMEM;
        return false;
      }
      // realloc has freed or kept the old block: only the new one is owned.
      (void)data_.release();
      data_.reset(grown);
      cap = new_cap;
    }
    size_t n = fread(data_.get() + len, 1, cap - len, f);
    len += n;
    if (judging && n > 0 && limits.hopeless(data_.get(), len, limits.max_bytes)) {
      stopped_ = Stopped::hopeless;
      break;
    }
    if (len < cap) {
      if (ferror(f)) return false;
      if (feof(f)) break;
    }
  }
  begin_ = cur_ = data_.get();
  end_ = begin_ + len;
  return true;
}

void InputBuffer::assign(const void *data, size_t size) {
  data_.reset(static_cast<char *>(malloc(size ? size : 1)));
  if (!data_) throw std::bad_alloc();
  if (size) memcpy(data_.get(), data, size);
  begin_ = cur_ = data_.get();
  end_ = begin_ + size;
}

bool InputBuffer::read_line(char *buf, size_t size) {
  if (cur_ == end_ || size < 2) return false;
  const size_t room = size - 1 < remaining() ? size - 1 : remaining();
  const char *eol = find_line_end(cur_, cur_ + room);
  size_t n = room;
  size_t skip = 0;
  if (eol < cur_ + room) {
    n = size_t(eol - cur_) + 1;
    if (*eol == '\r' && eol + 1 < end_ && eol[1] == '\n') {
      // The LF of a CR-LF pair belongs to this line, also where it does
      // not fit in the buffer (it is then consumed without being copied).
      if (n < room) {
        n++;
      } else {
        skip = 1;
      }
    }
  }
  memcpy(buf, cur_, n);
  buf[n] = '\0';
  cur_ += n + skip;
  return true;
}

size_t InputBuffer::read_word(char *buf, size_t size) {
  skip_space();
  size_t n = 0;
  while (cur_ < end_ && !is_space(*cur_) && n + 1 < size) buf[n++] = *cur_++;
  if (size) buf[n] = '\0';
  return n;
}

bool InputBuffer::fail(const char *format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  InputBuffer &to = parent_ ? *parent_ : *this;
  (to.holding_ ? to.held_ : to.failure_) += line;
  return false;
}

void InputBuffer::release_messages(bool keep) {
  if (keep) failure_ += held_;
  held_.clear();
  holding_ = false;
}

static void put_utf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool InputBuffer::decode_utf16() {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(begin_);
  const size_t n = size();
  if (n < 2 || !((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) return false;
  const bool big = p[0] == 0xFE;
  auto unit = [&](size_t i) -> uint32_t {
    return big ? uint32_t(p[i]) << 8 | p[i + 1] : uint32_t(p[i + 1]) << 8 | p[i];
  };
  // At most three bytes of UTF-8 for every two bytes of UTF-16.
  std::string out;
  out.reserve(n / 2 * 3);
  // A lone half of a surrogate pair, or an odd last byte, becomes U+FFFD.
  for (size_t i = 2; i < n; i += 2) {
    if (i + 1 == n) {
      put_utf8(out, 0xFFFD);
      break;
    }
    uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < n && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    put_utf8(out, c);
  }
  assign(out.data(), out.size());
  return true;
}

static bool is_hex_digit(char c) {
  return unsigned(c - '0') <= 9 || unsigned((c | 0x20) - 'a') < 6;
}

// The rare cases (out of range) go through strtof on a copy of the token, so
// that overflow gives +-inf and underflow 0 or a subnormal, as scanf does.
static float slow_float(const char *from, const char *to) {
  std::string token(from, to);
  return strtof(token.c_str(), nullptr);
}

bool scan_float(const char *&p, const char *end, float &value) {
  const char *s = p;
  while (s < end && is_space(*s)) ++s;
  const char *token = s;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) negative = (*s++ == '-');
  // from_chars would take a second sign; scanf does not.
  if (s == end || *s == '+' || *s == '-') return false;
  float v = 0;
  std::from_chars_result r;
  if (end - s > 2 && s[0] == '0' && (s[1] | 0x20) == 'x' &&
      (is_hex_digit(s[2]) || (s[2] == '.' && end - s > 3 && is_hex_digit(s[3])))) {
    r = std::from_chars(s + 2, end, v, std::chars_format::hex);
  } else {
    r = std::from_chars(s, end, v, std::chars_format::general);
  }
  if (r.ec == std::errc::invalid_argument) return false;
  if (r.ec == std::errc::result_out_of_range) {
    value = slow_float(token, r.ptr);
  } else {
    value = negative ? -v : v;
  }
  p = r.ptr;
  return true;
}

}  // namespace polyx
