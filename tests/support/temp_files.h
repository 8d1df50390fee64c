// Small files written by tests: a temporary directory, a byte builder for
// binary records, and helpers that read a mesh file while capturing what
// the reader prints on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/Polyx.h"

using namespace polyx;

namespace testfiles {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // Writes `bytes` to the file `name` in the directory; returns its path.
  std::string write(const std::string &name, const std::string &bytes) const;

 private:
  std::string path_;
};

// The whole content of the file at `path` ("" when it cannot be read).
std::string read_all(const std::string &path);

// The names of the entries of directory `dir`, sorted.
std::vector<std::string> entries(const std::string &dir);

// Appends text and binary values; `big` selects big-endian byte order.
class Bytes {
 public:
  Bytes &text(const std::string &s) {
    data_ += s;
    return *this;
  }
  Bytes &u8(int v) {
    data_ += char(uint8_t(v));
    return *this;
  }
  Bytes &u32(uint32_t v, bool big);
  Bytes &i32(int v, bool big) { return u32(uint32_t(v), big); }
  Bytes &f32(float v, bool big);
  Bytes &f64(double v, bool big);
  Bytes &i16(int v, bool big);
  const std::string &str() const { return data_; }

 private:
  std::string data_;
};

// The result of one read, with everything printed on standard error.
struct ReadOutcome {
  bool ok = false;
  std::string err;
};

// read_mesh_file on `path` into `mesh`, capturing standard error.
ReadOutcome read_capturing(const std::string &path, Polyx &mesh);

// A file that must fail to read: its content, and the message expected
// between "Reading <path>... " and the closing "Error reading file" line
// ("%s" in it stands for the path).
struct FailureCase {
  const char *what;
  std::string content;
  std::string message;
};
// Writes the case's file, reads it, and checks the failure and exactly its messages.
void expect_read_failure(const FailureCase &c);

// Runs read_mesh_file("-") in a child process whose standard input is a
// pipe fed with `input`. The child reports success, counts and stderr.
struct ChildRead {
  bool ok = false;
  long vertices = -1, faces = -1;
  std::string err;
};
ChildRead read_stdin_in_child(const std::string &input);

}  // namespace testfiles
