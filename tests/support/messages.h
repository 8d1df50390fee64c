// A message sink that records, for tests of what the library says.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "mesh/progress.h"

namespace testfiles {

// While it lives, every message of the library (from any thread) is
// recorded here instead of written; the sink it replaced comes back after.
class RecordedMessages {
 public:
  struct Message {
    polyx::MessageKind kind;
    std::string text;
  };
  RecordedMessages();
  ~RecordedMessages();
  RecordedMessages(const RecordedMessages &) = delete;
  RecordedMessages &operator=(const RecordedMessages &) = delete;

  std::vector<Message> all() const;
  // The texts of one kind, joined in order.
  std::string text(polyx::MessageKind kind) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  polyx::MessageSink previous_;
};

inline bool operator==(const RecordedMessages::Message &a, const RecordedMessages::Message &b) {
  return a.kind == b.kind && a.text == b.text;
}

}  // namespace testfiles
