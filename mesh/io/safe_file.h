// Files that appear whole or not at all.
//
// A SafeFile is written under a temporary name in the directory of its
// target and renamed over the target only once every byte is written and
// the file is closed. A failure at any point (a full disk, a write error, a
// failed close or rename) removes the temporary and leaves whatever was at
// the target as it was; so does a SafeFile destroyed before its commit.
//
// A target that already exists as something other than a regular file or a
// directory (a device such as /dev/null or /dev/full, a FIFO, a socket) is
// a stream: it is written directly, as there is nothing to keep. A symbolic
// link is followed, so the file it points to is replaced and the link stays.
// A replaced file keeps its permission bits; a new one gets those of a plain
// fopen (0666 less the umask).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace polyx {

class SafeFile {
 public:
  SafeFile() = default;
  ~SafeFile();
  SafeFile(const SafeFile &) = delete;
  SafeFile &operator=(const SafeFile &) = delete;

  // Makes and opens the temporary beside `target` for binary writing; its
  // name ends in `suffix` (".png"), for writers that go by the extension.
  // False when it cannot be made (a missing or read-only directory): then
  // failed_call() is "fopen" and error() the errno.
  bool open(const std::string &target, const std::string &suffix = "");

  // The open stream, null before open and after close_stream.
  FILE *stream() const { return stream_; }
  // The name under which the file is being written: the temporary (or the
  // target itself when it is a stream). For writers that open by name:
  // call close_stream first, write to path(), then commit.
  const std::string &path() const { return path_; }
  const std::string &target() const { return target_; }

  // Closes the stream; false when a write on it or the close failed.
  bool close_stream();
  // Closes the stream if open and renames the temporary over the target.
  // False when anything failed on the way; the temporary is then removed
  // and the target is untouched.
  bool commit();
  // Closes and removes the temporary: the target keeps what it had.
  void abandon();

  // The C call that failed ("fopen", "fwrite", "fclose", "rename") and its
  // errno; "" and 0 while nothing has failed.
  const char *failed_call() const { return failed_call_; }
  int error() const { return error_; }
  // "rename: No space left on device", for messages.
  std::string why() const;

 private:
  bool fail(const char *call, int error);

  std::string target_, path_;
  FILE *stream_ = nullptr;
  bool direct_ = false, done_ = true;
  int slot_ = -1;  // in the table of remove_unfinished_safe_files
  const char *failed_call_ = "";
  int error_ = 0;
};

// Removes the temporaries of every SafeFile not yet committed or
// abandoned, for a program that ends without unwinding (exit from a
// library, an out-of-memory or crash handler). Safe in a signal handler.
// It also runs at exit, so that a library that calls exit (when it cannot
// start a thread, say) leaves nothing behind.
void remove_unfinished_safe_files();

// Writes `target` through a SafeFile: `write` gets the open stream and
// returns false for a failure it detected itself (the stream's own errors
// are checked here). On failure returns false with `*why` (when not null)
// saying what failed, and the target is as it was.
bool write_file_whole(const std::string &target, const std::function<bool(FILE *)> &write,
                      std::string *why);

}  // namespace polyx
