#include "mesh/io/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace polyx {

namespace {

// Six letters or digits that differ from call to call and process to
// process; O_EXCL makes a clash harmless, it only costs another try.
std::string random_tag() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local unsigned long long counter = 0;
  unsigned long long x =
      (unsigned long long)std::chrono::steady_clock::now().time_since_epoch().count();
  x ^= (unsigned long long)getpid() << 32;
  x += 0x9E3779B97F4A7C15ull * ++counter;
  std::string tag;
  for (int i = 0; i < 6; i++) {
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    tag += letters[x % (sizeof letters - 1)];
  }
  return tag;
}

// The temporaries being written, for remove_unfinished_safe_files: fixed
// slots, so that a signal handler can walk them. More files at once than
// slots are written as well, only not cleaned up at an abnormal end.
constexpr int kSlots = 16;
char slot_path[kSlots][PATH_MAX];
std::atomic<bool> slot_used[kSlots];
std::atomic<bool> slot_ready[kSlots];

int register_temporary(const std::string &path) {
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { atexit(remove_unfinished_safe_files); });
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; i++) {
    bool expected = false;
    if (!slot_used[i].compare_exchange_strong(expected, true)) continue;
    memcpy(slot_path[i], path.c_str(), path.size() + 1);
    slot_ready[i].store(true);
    return i;
  }
  return -1;
}

void unregister_temporary(int slot) {
  if (slot < 0) return;
  slot_ready[slot].store(false);
  slot_used[slot].store(false);
}

// The file a write to `target` replaces: the end of its symbolic links.
std::string resolved(const std::string &target) {
  struct stat st;
  if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  char buf[PATH_MAX];
  // A dangling link cannot be followed; the link itself is replaced.
  return realpath(target.c_str(), buf) ? std::string(buf) : target;
}

}  // namespace

SafeFile::~SafeFile() {
  if (!done_) abandon();
  if (stream_) fclose(stream_);
}

bool SafeFile::fail(const char *call, int error) {
  if (!*failed_call_) {
    failed_call_ = call;
    error_ = error ? error : EIO;
  }
  return false;
}

bool SafeFile::open(const std::string &target, const std::string &suffix) {
  target_ = target;
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or FIFO has no old content to keep and cannot be renamed over.
    direct_ = true;
    path_ = target;
    stream_ = fopen(target.c_str(), "wb");
    if (!stream_) return fail("fopen", errno);
    done_ = false;
    return true;
  }
  const std::string real = resolved(target);
  const size_t slash = real.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "" : real.substr(0, slash));
  // Hidden, and short enough to stay within a name's length limit.
  const std::string base = real.substr(slash == std::string::npos ? 0 : slash + 1, 200);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    path_ = dir + "/." + base + ".tmp-" + random_tag() + suffix;
    // Created as fopen would create it, so the umask applies.
    fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail("fopen", errno);
  // A mode that cannot be copied is no reason to lose the write.
  if (exists && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    const int e = errno;
    close(fd);
    unlink(path_.c_str());
    return fail("fopen", e);
  }
  target_ = real;
  slot_ = register_temporary(path_);
  done_ = false;
  return true;
}

bool SafeFile::close_stream() {
  if (!stream_) return !*failed_call_;
  const bool had_error = ferror(stream_) != 0;
  errno = 0;
  const int closed = fclose(stream_);
  const int e = errno;
  stream_ = nullptr;
  if (had_error) return fail("fwrite", EIO);
  if (closed != 0) return fail("fclose", e);
  return !*failed_call_;
}

bool SafeFile::commit() {
  if (done_) return false;
  if (!close_stream()) {
    abandon();
    return false;
  }
  done_ = true;
  if (direct_) return true;
  const bool renamed = rename(path_.c_str(), target_.c_str()) == 0;
  if (!renamed) {
    fail("rename", errno);
    unlink(path_.c_str());
  }
  unregister_temporary(slot_);
  slot_ = -1;
  return renamed;
}

void SafeFile::abandon() {
  if (stream_) {
    fclose(stream_);
    stream_ = nullptr;
  }
  if (!done_ && !direct_) unlink(path_.c_str());
  unregister_temporary(slot_);
  slot_ = -1;
  done_ = true;
}

void remove_unfinished_safe_files() {
  for (int i = 0; i < kSlots; i++)
    if (slot_ready[i].load()) unlink(slot_path[i]);
}

std::string SafeFile::why() const {
  if (!*failed_call_) return "";
  return std::string(failed_call_) + ": " + strerror(error_);
}

bool write_file_whole(const std::string &target, const std::function<bool(FILE *)> &write,
                      std::string *why) {
  SafeFile file;
  bool ok = file.open(target);
  if (ok) {
    errno = 0;
    if (!write(file.stream())) {
      const int e = errno ? errno : EIO;
      file.abandon();
      if (why) *why = std::string("fwrite: ") + strerror(e);
      return false;
    }
    ok = file.commit();
  }
  if (!ok && why) *why = file.why();
  return ok;
}

}  // namespace polyx
