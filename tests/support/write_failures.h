// Ways to make a write fail in a test as a full disk or a locked directory
// would: a limit on the size of every regular file the process writes, a
// small tmpfs, and running a step as an unprivileged user (root ignores a
// directory's permission bits).
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

using namespace polyx;

namespace write_failures {

// While it lives, writing past `bytes` into any regular file fails with
// EFBIG (the signal that would end the process is ignored), so a writer
// fails part-way as on a disk that fills up after `bytes`.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  rlimit saved_;
  void (*old_handler_)(int);
};

// A tmpfs of `kilobytes` mounted on the existing directory `dir` for its
// lifetime. mounted() is false where the process may not mount (not root,
// or no such capability); the test then has nothing to run on.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string &dir, int kilobytes) : dir_(dir) {
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs &) = delete;
  SmallTmpfs &operator=(const SmallTmpfs &) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// Runs `step` in a child process that, when the test runs as root, first
// becomes the user nobody, so that permission bits hold for it. Returns
// what the step returned (false also when the child could not run it).
inline bool as_unprivileged(const std::function<bool()> &step) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const bool ok = step();
    fflush(nullptr);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace write_failures
