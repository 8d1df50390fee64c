#include "mesh/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace polyx {

namespace {

// The bar waits this long before it shows, then is redrawn this often.
constexpr double kFirstDraw = 0.5, kRedraw = 0.1;
// Longer lines than this are not followed by a bar.
constexpr size_t kMaxLine = 512;

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Terminal {
  bool chosen = false;  // by a test, or looked up once
  FILE *out = nullptr;  // null: not a terminal, no bars
  int columns = 80;
  double (*clock)() = steady_seconds;
};
Terminal terminal;
bool enabled = true;

// The step under way. `active` is read in the loops; the rest is set before
// it turns on and read only under `drawing`.
std::atomic<bool> active{false};
std::atomic<size_t> done{0};
std::atomic<double> next_draw{0};
size_t total = 0;
const char *unit = "";
double start = 0;

// Held while the line is written: by the one thread that draws a bar, and
// by the messages and the end of a step.
std::atomic_flag drawing = ATOMIC_FLAG_INIT;
bool bar_shown = false;
std::string line;  // what the messages left on the terminal's current line

// The calling thread's ProgressCapture string, if it has one.
thread_local std::string *captured = nullptr;

Terminal &current_terminal() {
  if (!terminal.chosen) {
    terminal.chosen = true;
    if (isatty(fileno(stderr))) terminal.out = stderr;
  }
  return terminal;
}

int terminal_columns() {
  if (terminal.out != stderr) return terminal.columns;
  winsize ws{};
  if (ioctl(fileno(stderr), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void lock() {
  while (drawing.test_and_set(std::memory_order_acquire)) {
  }
}
void unlock() { drawing.clear(std::memory_order_release); }

// Under the lock: the line back as the messages left it.
void erase_bar() {
  if (!bar_shown) return;
  fprintf(terminal.out, "\r%s\033[K", line.c_str());
  fflush(terminal.out);
  bar_shown = false;
}

std::string rate_text(double per_second) {
  char buf[64];
  if (strcmp(unit, "bytes") == 0)
    snprintf(buf, sizeof buf, "%.1f MB/s", per_second / 1e6);
  else if (per_second >= 1e6)
    snprintf(buf, sizeof buf, "%.1fM %s/s", per_second / 1e6, unit);
  else if (per_second >= 1e3)
    snprintf(buf, sizeof buf, "%.1fk %s/s", per_second / 1e3, unit);
  else
    snprintf(buf, sizeof buf, "%.0f %s/s", per_second, unit);
  return buf;
}

std::string time_left_text(double seconds) {
  char buf[32];
  if (seconds < 60)
    snprintf(buf, sizeof buf, "%.1f s left", seconds);
  else
    snprintf(buf, sizeof buf, "%.0f min left", seconds / 60);
  return buf;
}

// Under the lock: the bar for the count so far, after the line's text and
// within the terminal's width; nothing when even the figures do not fit.
void draw_bar(double now) {
  if (line.size() > kMaxLine) return;
  const size_t d = std::min(done.load(std::memory_order_relaxed), total);
  const double fraction = total ? double(d) / total : 1.0;
  const double elapsed = std::max(now - start, 1e-9);
  const double rate = d / elapsed;
  std::string figures = "  " + std::to_string(int(fraction * 100)) + "%  " + rate_text(rate);
  if (rate > 0) figures += "  " + time_left_text((total - d) / rate);
  // A space after the message, unless it ends in one ("Computing ... ").
  const std::string gap = line.empty() || line.back() == ' ' ? "" : " ";
  const int room = terminal_columns() - 1 - int(line.size() + gap.size());
  if (room < int(figures.size())) return;
  // The bar takes what the figures leave, up to 30 characters.
  const int width = std::min(30, room - int(figures.size()) - 2);
  std::string bar;
  if (width >= 10) {
    const int filled = int(fraction * width);
    bar = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
  }
  fprintf(terminal.out, "\r%s%s%s%s\033[K", line.c_str(), gap.c_str(), bar.c_str(),
          figures.c_str());
  fflush(terminal.out);
  bar_shown = true;
}

void maybe_draw() {
  const double now = terminal.clock();
  if (now < next_draw.load(std::memory_order_relaxed)) return;
  // Another thread drawing now is enough.
  if (drawing.test_and_set(std::memory_order_acquire)) return;
  if (active.load(std::memory_order_relaxed)) {
    draw_bar(now);
    next_draw.store(now + kRedraw, std::memory_order_relaxed);
  }
  unlock();
}

// The text after the last line break or carriage return of `text` ends the
// terminal's current line.
void note_text(const char *text, size_t n) {
  size_t from = 0;
  for (size_t i = 0; i < n; i++)
    if (text[i] == '\n' || text[i] == '\r') from = i + 1;
  if (from > 0) line.clear();
  if (line.size() <= kMaxLine) line.append(text + from, std::min(n - from, kMaxLine + 1));
}

}  // namespace

ProgressMeter::ProgressMeter(size_t count, const char *what) {
  owner_ = !active.load() && enabled && current_terminal().out != nullptr;
  if (!owner_) return;
  lock();
  total = count;
  unit = what;
  done.store(0);
  start = terminal.clock();
  next_draw.store(start + kFirstDraw);
  active.store(true);
  unlock();
}

ProgressMeter::~ProgressMeter() {
  if (!owner_) return;
  active.store(false);
  lock();
  erase_bar();
  unlock();
}

void progress_add(size_t n) {
  if (!active.load(std::memory_order_relaxed)) return;
  done.fetch_add(n, std::memory_order_relaxed);
  maybe_draw();
}

void progress_reach(size_t count) {
  if (!active.load(std::memory_order_relaxed)) return;
  done.store(count, std::memory_order_relaxed);
  maybe_draw();
}

namespace {

// The installed sink; null for the default. Copied under the mutex and
// called outside it, so that a sink may itself emit or be replaced.
std::mutex sink_mutex;
std::shared_ptr<const MessageSink> installed_sink;

// Formats into `small`, or into `large` when it does not fit (messages of
// long file names); the text and its length, negative on a format error.
int format_message(char (&small)[1024], std::string &large, const char *format, va_list ap,
                   const char **text) {
  va_list again;
  va_copy(again, ap);
  const int n = vsnprintf(small, sizeof small, format, ap);
  *text = small;
  if (n >= int(sizeof small)) {
    large.resize(size_t(n) + 1);
    vsnprintf(&large[0], large.size(), format, again);
    *text = large.c_str();
  }
  va_end(again);
  return n;
}

}  // namespace

MessageSink set_message_sink(MessageSink sink) {
  std::shared_ptr<const MessageSink> next;
  if (sink) next = std::make_shared<const MessageSink>(std::move(sink));
  std::lock_guard<std::mutex> hold(sink_mutex);
  std::shared_ptr<const MessageSink> previous = std::move(installed_sink);
  installed_sink = std::move(next);
  if (!previous) return default_message_sink;
  return *previous;
}

void default_message_sink(MessageKind, std::string_view text) {
  Terminal &t = current_terminal();
  if (!t.out) {
    // No terminal: the messages exactly as they always were, each written
    // whole by one call (stdio locks the stream for it).
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
    return;
  }
  lock();
  erase_bar();
  fwrite(text.data(), 1, text.size(), t.out);
  fflush(t.out);
  note_text(text.data(), text.size());
  unlock();
}

void emit_message(MessageKind kind, std::string_view text) {
  if (text.empty()) return;
  std::shared_ptr<const MessageSink> sink;
  {
    std::lock_guard<std::mutex> hold(sink_mutex);
    sink = installed_sink;
  }
  if (sink)
    (*sink)(kind, text);
  else
    default_message_sink(kind, text);
}

void log_message(MessageKind kind, const char *format, ...) {
  char small[1024];
  std::string large;
  const char *text;
  va_list ap;
  va_start(ap, format);
  const int n = format_message(small, large, format, ap, &text);
  va_end(ap);
  if (n > 0) emit_message(kind, std::string_view(text, size_t(n)));
}

int progress_vprintf(const char *format, va_list ap) {
  char small[1024];
  std::string large;
  const char *text;
  const int n = format_message(small, large, format, ap, &text);
  if (n <= 0) return n;
  if (captured)
    captured->append(text, size_t(n));
  else
    emit_message(MessageKind::progress, std::string_view(text, size_t(n)));
  return n;
}

void progress_set_enabled(bool on) { enabled = on; }

ProgressCapture::ProgressCapture(std::string &text) { captured = &text; }

ProgressCapture::~ProgressCapture() { captured = nullptr; }

bool progress_bars_possible() {
  lock();
  const bool possible = enabled && current_terminal().out != nullptr;
  unlock();
  return possible;
}

void progress_use_terminal(const ProgressTerminal *chosen) {
  lock();
  terminal.chosen = chosen != nullptr;
  terminal.out = chosen ? chosen->out : nullptr;
  terminal.columns = chosen ? chosen->columns : 80;
  terminal.clock = chosen && chosen->clock ? chosen->clock : steady_seconds;
  line.clear();
  bar_shown = false;
  unlock();
}

}  // namespace polyx
