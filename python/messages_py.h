// The library's messages in Python: notes become warnings of the call that
// caused them, errors the text of its exception, and progress (only while
// set_verbose is on) goes to standard error as it comes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mesh/progress.h"

// Installs the module's message sink, once, at import. Notes and errors of a
// thread inside a CollectedMessages are kept for it; every other message
// (progress, and those of other threads, such as the drawing's GL thread)
// goes to the sink that was in place, by default standard error. The sink
// never calls into Python, so it is safe on any thread, with or without
// the GIL.
void install_message_sink();

// While it lives, the notes and errors of the calling thread are kept
// here instead of written. Made and ended on a Python thread; the work in
// between may release the GIL. Scopes nest: the innermost keeps.
class CollectedMessages {
 public:
  CollectedMessages();
  // What was neither warned nor taken goes to the sink in place before,
  // so that nothing is lost when the call ends with an exception.
  ~CollectedMessages();
  CollectedMessages(const CollectedMessages &) = delete;
  CollectedMessages &operator=(const CollectedMessages &) = delete;

  // The kept messages, in order, and none kept any more: for the text of
  // the exception that ends the call.
  std::string take_text();
  // With the GIL: each kept note or error as a UserWarning from the calling
  // Python code, then none kept. Throws pybind11::error_already_set when a
  // warnings filter makes a warning an exception.
  void warn();

 private:
  friend void install_message_sink();
  std::vector<std::pair<polyx::MessageKind, std::string>> kept_;
  CollectedMessages *outer_;
};

// A message as one line: blank lines dropped, the rest trimmed and joined
// by "; ".
std::string one_line(const std::string &text);
