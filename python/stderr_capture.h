// What the library prints on standard error during a call, for the
// exception that reports its failure: the mesh library reports errors as
// lines on standard error and a null or false result.
#pragma once

#include <string>


// Standard error (file descriptor 2) goes to a temporary file from
// construction until text() or the destructor. One capture runs at a time
// in a process; anything any thread prints meanwhile is captured.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  // Ends the capture and returns what was printed.
  std::string text();

 private:
  void finish();
  int saved_ = -1;
  int file_ = -1;
  bool done_ = false;
  std::string text_;
};

// The captured text as one message: blank lines dropped, the rest joined
// by "; ", surrounding white space trimmed.
std::string one_line(const std::string &text);
