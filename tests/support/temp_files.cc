/*
 * Gives tests scratch directories, byte strings in a chosen byte order, and ways to run the mesh
 * reader and collect its result and error text. Reads from a path run in this process with stderr
 * captured; reads from standard input run in a forked child, which reports back through files in a
 * TempDir. The failure check combines these: it writes a file, reads it and compares the messages.
 */
#include "tests/support/temp_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mesh/io/mesh_reader.h"

using namespace polyx;

namespace testfiles {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvex_test_XXXXXX").string();
  // mkdtemp replaces the X's in place, so the string then holds the real name. On failure the path
  // is left empty, which tells the destructor there is nothing to remove.
  if (mkdtemp(pattern.data()) == nullptr) pattern.clear();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, as a destructor needs.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &bytes) const {
  std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return file;
}

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator promises no order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes &Bytes::u32(uint32_t v, bool big) {
  // Big-endian shifts go 24, 16, 8, 0 and little-endian 0, 8, 16, 24, so 0x01020304 is appended as
  // 01 02 03 04 or 04 03 02 01.
  for (int k = 0; k < 4; k++) data_ += char((v >> (big ? 24 - 8 * k : 8 * k)) & 0xff);
  return *this;
}

Bytes &Bytes::i16(int v, bool big) {
  // The conversion wraps modulo 65536, so -2 becomes 0xfffe.
  uint16_t u = uint16_t(v);
  for (int k = 0; k < 2; k++) data_ += char((u >> (big ? 8 - 8 * k : 8 * k)) & 0xff);
  return *this;
}

Bytes &Bytes::f32(float v, bool big) {
  uint32_t u;
  // Copies the bit pattern; a cast would convert the value instead.
  memcpy(&u, &v, 4);
  return u32(u, big);
}

Bytes &Bytes::f64(double v, bool big) {
  uint64_t u;
  memcpy(&u, &v, 8);
  for (int k = 0; k < 8; k++) data_ += char((u >> (big ? 56 - 8 * k : 8 * k)) & 0xff);
  return *this;
}

ReadOutcome read_capturing(const std::string &path, Polyx &mesh) {
  ReadOutcome r;
  testing::internal::CaptureStderr();
  r.ok = read_mesh_file(path.c_str(), &mesh);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

ChildRead read_stdin_in_child(const std::string &input) {
  // Stays at ok = false and counts of -1 on every early return, so a failed run cannot look like
  // an empty mesh.
  ChildRead result;
  TempDir dir;
  const std::string err_path = dir.path() + "/stderr.txt";
  const std::string out_path = dir.path() + "/result.txt";
  int fds[2];
  if (pipe(fds) != 0) return result;
  // Empties the stdio buffers first, or the child would inherit pending output and could print it
  // again.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    // The child must drop its copy of the write end, or its read would never reach end of file.
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    // _exit ends the child without running the test program's exit handlers.
    if (!freopen(err_path.c_str(), "w", stderr)) _exit(3);
    Polyx mesh;
    bool ok = read_mesh_file("-", &mesh);
    fflush(stderr);
    FILE *out = fopen(out_path.c_str(), "w");
    if (!out) _exit(3);
    fprintf(out, "%d %zu %zu\n", ok ? 1 : 0, mesh.vertices.size(), mesh.faces.size());
    fclose(out);
    _exit(0);
  }
  // With no reader left in the parent, a write after the child has died fails instead of blocking
  // on a full pipe.
  close(fds[0]);
  // A child that dies early must not take the test process down with it.
  void (*old_handler)(int) = signal(SIGPIPE, SIG_IGN);
  // Write in pieces so that a pipe smaller than the input is fed as the
  // child drains it.
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // Closing gives the child its end of file; waiting before this would leave both processes stuck.
  close(fds[1]);
  signal(SIGPIPE, old_handler);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  std::ifstream res(out_path);
  int ok = 0;
  res >> ok >> result.vertices >> result.faces;
  result.ok = ok == 1;
  std::ifstream err(err_path);
  std::stringstream ss;
  ss << err.rdbuf();
  result.err = ss.str();
  return result;
}

void expect_read_failure(const FailureCase &c) {
  TempDir dir;
  std::string path = dir.write("f", c.content);
  Polyx m;
  ReadOutcome r = read_capturing(path, m);
  EXPECT_FALSE(r.ok) << c.what;
  // Puts the actual path in for each "%s", since the directory's name differs from run to run.
  std::string message = c.message;
  for (size_t at = message.find("%s"); at != std::string::npos; at = message.find("%s", at))
    message.replace(at, 2, path);
  EXPECT_EQ(r.err, "Reading " + path + "... " + message + "\nError reading file [" + path + "]\n")
      << c.what;
}

}  // namespace testfiles
