/*
 * Sorts the library's messages by thread: the sink keeps notes and errors in the calling thread's
 * innermost live collection and passes progress straight on. Collections link outward through
 * outer_, so they must end in the reverse order of their making, on the thread that made them.
 * Whatever is still kept at the end is emitted again.
 */
#include "python/messages_py.h"

#include <pybind11/pybind11.h>

#include <string_view>

using polyx::MessageKind;

namespace {

// The calling thread's innermost collection, if any.
thread_local CollectedMessages *collecting = nullptr;

// The sink that the module's replaced, written once at import, before any
// message can reach the module's sink.
polyx::MessageSink passed_on;

}  // namespace

void install_message_sink() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  passed_on = polyx::set_message_sink([](MessageKind kind, std::string_view text) {
    CollectedMessages *c = collecting;
    if (kind == MessageKind::progress || !c)
      passed_on(kind, text);
    else
      c->kept_.emplace_back(kind, std::string(text));
  });
}

CollectedMessages::CollectedMessages() : outer_(collecting) { collecting = this; }

CollectedMessages::~CollectedMessages() {
  collecting = outer_;
  // With collecting already set back, these land in the enclosing collection if there is one,
  // otherwise in the earlier sink.
  for (const auto &m : kept_) polyx::emit_message(m.first, m.second);
}

std::string CollectedMessages::take_text() {
  std::string text;
  for (const auto &m : kept_) text += m.second;
  kept_.clear();
  return text;
}

void CollectedMessages::warn() {
  // Emptied before the first warning, so that when one throws, the destructor does not emit them
  // again.
  auto kept = std::move(kept_);
  kept_.clear();
  for (const auto &m : kept) {
    const std::string text = one_line(m.second);
    if (text.empty()) continue;
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) throw pybind11::error_already_set();
  }
}

std::string one_line(const std::string &text) {
  std::string out;
  size_t start = 0;
  // "a\n\n b " gives "a; b".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) {
      line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
      out += (out.empty() ? "" : "; ") + line;
    }
    start = end + 1;
  }
  return out;
}
