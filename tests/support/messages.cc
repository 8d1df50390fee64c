/*
 * Swaps the library's message sink for one that appends to a vector, and puts the earlier sink
 * back on destruction, so nested recorders must end in reverse order. Writers and readers share
 * one mutex.
 */
#include "tests/support/messages.h"

#include <string_view>

namespace testfiles {

RecordedMessages::RecordedMessages() {
  // The sink captures `this`, so the object must keep its address until the destructor has
  // replaced it.
  previous_ = polyx::set_message_sink([this](polyx::MessageKind kind, std::string_view text) {
    std::lock_guard<std::mutex> hold(mutex_);
    messages_.push_back(Message{kind, std::string(text)});
  });
}

RecordedMessages::~RecordedMessages() { polyx::set_message_sink(previous_); }

std::vector<RecordedMessages::Message> RecordedMessages::all() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return messages_;
}

std::string RecordedMessages::text(polyx::MessageKind kind) const {
  std::string joined;
  // all() takes the lock itself and returns a copy; holding the non-recursive mutex here as well
  // would deadlock.
  for (const Message &m : all())
    if (m.kind == kind) joined += m.text;
  return joined;
}

}  // namespace testfiles
