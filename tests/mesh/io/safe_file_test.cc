/*
 * Checks that a file being written replaces its target completely or not at all. SafeFile writes
 * to a temporary in the target's directory and renames it over the target at commit();
 * write_file_whole wraps the same promise around a callback. Most tests therefore look at two
 * things afterwards: the content under the target's name, and the directory listing, which shows
 * whether a temporary was left behind. Devices are the exception and are written in place.
 */
#include "mesh/io/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"
#include "tests/support/write_failures.h"

using namespace polyx;

namespace {

using testfiles::entries;
using testfiles::read_all;
using testfiles::TempDir;

using Names = std::vector<std::string>;

TEST(SafeFile, TheTargetChangesOnlyAtTheCommit) {
  TempDir dir;
  const std::string target = dir.write("m.ply", "old");
  SafeFile f;
  ASSERT_TRUE(f.open(target));
  ASSERT_NE(f.stream(), nullptr);
  EXPECT_NE(f.path(), target);
  // The temporary has to be in the same directory because a rename cannot cross file systems.
  EXPECT_EQ(std::filesystem::path(f.path()).parent_path(), std::filesystem::path(dir.path()));
  fputs("new", f.stream());
  // Without the flush the text could still be in the stream's buffer, and an unchanged target
  // would prove nothing.
  fflush(f.stream());
  EXPECT_EQ(read_all(target), "old");
  EXPECT_EQ(entries(dir.path()).size(), 2u);
  ASSERT_TRUE(f.commit()) << f.why();
  EXPECT_EQ(read_all(target), "new");
  EXPECT_EQ(entries(dir.path()), Names{"m.ply"});
  EXPECT_STREQ(f.failed_call(), "");
}

// Abandoned, or destroyed before its commit: the old file stays, the
// temporary goes.
TEST(SafeFile, AnUncommittedFileLeavesNothing) {
  for (bool explicit_abandon : {true, false}) {
    SCOPED_TRACE(explicit_abandon);
    TempDir dir;
    const std::string target = dir.write("m.ply", "old");
    {
      // The inner scope makes the destructor run before the checks, which is the whole cleanup in
      // the second round.
      SafeFile f;
      ASSERT_TRUE(f.open(target));
      fputs("half of it", f.stream());
      if (explicit_abandon) f.abandon();
    }
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(entries(dir.path()), Names{"m.ply"});
  }
}

TEST(SafeFile, ANewFileAppearsOnlyAtTheCommit) {
  TempDir dir;
  const std::string target = dir.path() + "/img0.ppm";
  SafeFile f;
  // The temporary keeps the given ending, for writers that choose a format by the name.
  ASSERT_TRUE(f.open(target, ".ppm"));
  EXPECT_EQ(f.path().substr(f.path().size() - 4), ".ppm");
  EXPECT_FALSE(std::filesystem::exists(target));
  ASSERT_TRUE(f.commit());
  EXPECT_TRUE(std::filesystem::exists(target));
  // A new file gets what fopen would give it: 0666 less the umask.
  const mode_t mask = umask(0);
  // The umask can only be read by setting it, so the second call puts the old value back. With a
  // mask of 022 the file must have mode 0644.
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(SafeFile, AReplacedFileKeepsItsMode) {
  TempDir dir;
  const std::string target = dir.write("m.ply", "old");
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so it has to
  // come from the replaced file.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  SafeFile f;
  ASSERT_TRUE(f.open(target));
  ASSERT_TRUE(f.commit());
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The rename must land on the file behind the link. Renaming over the link itself would turn it
// into a regular file and leave real.ply with its old content.
TEST(SafeFile, ASymbolicLinkIsFollowed) {
  TempDir dir;
  const std::string real = dir.write("real.ply", "old");
  const std::string link = dir.path() + "/link.ply";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  SafeFile f;
  ASSERT_TRUE(f.open(link));
  fputs("new", f.stream());
  ASSERT_TRUE(f.commit());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_all(real), "new");
  EXPECT_EQ(entries(dir.path()), (Names{"link.ply", "real.ply"}));
}

// A directory cannot be renamed over: the failure is the rename's, and the
// directory and its parent are as they were.
TEST(SafeFile, AFailedRenameRemovesTheTemporary) {
  TempDir dir;
  const std::string target = dir.path() + "/out";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  SafeFile f;
  ASSERT_TRUE(f.open(target));
  fputs("data", f.stream());
  EXPECT_FALSE(f.commit());
  EXPECT_STREQ(f.failed_call(), "rename");
  // The error has to outlive the removal of the temporary, whose own system calls may change
  // errno.
  EXPECT_EQ(f.error(), EISDIR);
  EXPECT_EQ(f.why(), std::string("rename: ") + strerror(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(entries(dir.path()), Names{"out"});
}

TEST(SafeFile, AMissingDirectoryFailsAtOpen) {
  SafeFile f;
  EXPECT_FALSE(f.open("/nonexistent-orvex-dir/m.ply"));
  EXPECT_STREQ(f.failed_call(), "fopen");
  EXPECT_EQ(f.error(), ENOENT);
  EXPECT_EQ(f.stream(), nullptr);
}

// Devices are streams: written where they are, never renamed over.
TEST(SafeFile, DevicesAreWrittenDirectly) {
  SafeFile f;
  ASSERT_TRUE(f.open("/dev/null"));
  EXPECT_EQ(f.path(), "/dev/null");
  fputs("gone", f.stream());
  EXPECT_TRUE(f.commit());
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  // Still a character device: a rename over it would have left a regular file here.
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  SafeFile full;
  ASSERT_TRUE(full.open("/dev/full"));
  // These four bytes fit in the stream's buffer, so the full device is noticed only when commit()
  // pushes them out. An unchecked flush or close would lose the error.
  fputs("lost", full.stream());
  EXPECT_FALSE(full.commit());
  EXPECT_EQ(full.error(), ENOSPC);
}

TEST(SafeFile, AWriteThatFailsPartWayKeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir.write("m.ply", "old");
  const std::string block(64 * 1024, 'x');
  SafeFile f;
  ASSERT_TRUE(f.open(target));
  {
    // The block of 65536 bytes runs into the limit of 4096, so the write stops part way. commit()
    // has to be called while the limit still holds, and the checks come after it is lifted.
    write_failures::FileSizeLimit limit(4096);
    fwrite(block.data(), 1, block.size(), f.stream());
    EXPECT_FALSE(f.commit());
  }
  EXPECT_EQ(read_all(target), "old");
  EXPECT_EQ(entries(dir.path()), Names{"m.ply"});
}

// A program that ends by exit (as a library may when it cannot go on) or
// in a handler leaves no temporary behind.
TEST(SafeFile, AnEndWithoutUnwindingRemovesTheTemporary) {
  for (bool by_exit : {true, false}) {
    SCOPED_TRACE(by_exit ? "exit" : "remove_unfinished_safe_files");
    TempDir dir;
    const std::string target = dir.write("m.ply", "old");
    // The child gets a copy of all stream buffers and exit() flushes them, so output still pending
    // here would be printed twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      SafeFile f;
      // Status 3 tells a failed open apart from the expected end with status 1.
      if (!f.open(target)) _exit(3);
      fputs("half of it", f.stream());
      fflush(f.stream());
      // exit() does not destroy local objects, so the destructor of `f` never runs and the removal
      // must come from a handler run at exit. _exit() below skips such handlers too, which leaves
      // the explicit call as the only cleanup.
      if (by_exit) exit(1);
      remove_unfinished_safe_files();
      _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(entries(dir.path()), Names{"m.ply"});
  }
}

TEST(WriteFileWhole, WritesAllOrNothing) {
  TempDir dir;
  const std::string target = dir.write("v.xf", "old");
  std::string why;
  // The callback reports failure by returning false, and the reason is taken from the errno it
  // leaves, so that value must survive the cleanup.
  EXPECT_FALSE(write_file_whole(
      target,
      [](FILE *f) {
        fputs("partial", f);
        errno = ENOSPC;
        return false;
      },
      &why));
  EXPECT_EQ(why, std::string("fwrite: ") + strerror(ENOSPC));
  EXPECT_EQ(read_all(target), "old");
  EXPECT_EQ(entries(dir.path()), Names{"v.xf"});

  EXPECT_TRUE(write_file_whole(
      target, [](FILE *f) { return fputs("new", f) >= 0; }, &why));
  EXPECT_EQ(read_all(target), "new");
  EXPECT_EQ(entries(dir.path()), Names{"v.xf"});
}

}  // namespace
