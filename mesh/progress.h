// Progress bars for the library's long steps (reading, curvatures,
// smoothing, ...). While a step runs on a terminal for more than half a
// second, a bar with the percentage, the rate and the time left follows the
// step's message on its line, redrawn in place a few times a second, and is
// erased before the next message, so the line reads as it always did.
// Without a terminal on standard error (a log, a pipe, a test) nothing at
// all is added: the messages are exactly those of log_progress.
//
// A step makes a ProgressMeter with its count of items; its loops report
// per block of items, not per item (progress_tick costs one test per item).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace polyx {

constexpr size_t kProgressBlock = 4096;

// The step under way: from construction to destruction, progress_add and
// progress_reach count its items. Only the outermost of nested meters
// counts; an inner one is inert.
class ProgressMeter {
 public:
  // `unit` names the items in the rate ("faces"; "bytes" are shown as MB).
  ProgressMeter(size_t total, const char *unit);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter &) = delete;
  ProgressMeter &operator=(const ProgressMeter &) = delete;

 private:
  bool owner_;
};

// n more items of the step under way are done; safe from any thread.
void progress_add(size_t n);
// For item i of a loop, serial or split among threads in contiguous
// ranges: counts a block each time i reaches a multiple of kProgressBlock.
inline void progress_tick(size_t i) {
  if (i % kProgressBlock == 0 && i != 0) progress_add(kProgressBlock);
}
// The step under way has done `done` items in all (one serial loop).
void progress_reach(size_t done);

// What the library says, and how much it matters to a front end: progress
// (log_progress, only while verbose), a note (the file was read, but
// something in it was mended or looks wrong) and an error (why a read or a
// write failed, as the tools print it).
enum class MessageKind { progress, note, error };

// Where every message of the library goes: a kind and its text, which ends
// with its own line break where the line is complete. Called from whatever
// thread the message comes from (the caller's, a worker's, a GL thread), so
// a sink must be safe to call from several at once.
using MessageSink = std::function<void(MessageKind kind, std::string_view text)>;

// Installs `sink` for every thread and returns the one it replaces; an
// empty function puts the default back. A message under way on another
// thread may still reach the sink replaced.
MessageSink set_message_sink(MessageSink sink);

// The default: the text on standard error and flushed, as the library has
// always written it; on a terminal, a progress bar is first taken off the
// line, and the text is not interleaved with a bar's redraw.
void default_message_sink(MessageKind kind, std::string_view text);

// Hands `text` to the sink in place; empty text is dropped.
void emit_message(MessageKind kind, std::string_view text);
// printf-style emit_message.
void log_message(MessageKind kind, const char *format, ...) __attribute__((format(printf, 2, 3)));

// log_progress's output: the text to the sink as progress; on a thread with
// a ProgressCapture, appended to the capture's string instead. Returns the
// characters of the text.
int progress_vprintf(const char *format, va_list ap);

// While it lives, the progress messages of the calling thread are kept in
// `text` instead of written (notes and errors still go to the sink): for steps that run beside
// others whose messages come first; written afterwards with log_progress("%s", ...) they read as if
// the steps had run in turn. Captures do not nest.
class ProgressCapture {
 public:
  explicit ProgressCapture(std::string &text);
  ~ProgressCapture();
  ProgressCapture(const ProgressCapture &) = delete;
  ProgressCapture &operator=(const ProgressCapture &) = delete;
};

// Whether a step could show a bar now: messages on and a terminal on
// standard error. Steps run beside others only when none could, so that a
// bar never follows another step's message.
bool progress_bars_possible();
// Bars are drawn only while the library's messages are on (set_verbose).
void progress_set_enabled(bool on);

// Where bars go. By default standard error when it is a terminal, as wide
// as the terminal, timed by a steady clock in seconds. Tests pass their own
// terminal: its stream (null: no terminal, as for a log), width and clock
// (null: the steady clock); a null pointer goes back to the default.
struct ProgressTerminal {
  FILE *out = nullptr;
  int columns = 80;
  double (*clock)() = nullptr;
};
void progress_use_terminal(const ProgressTerminal *terminal);

}  // namespace polyx
