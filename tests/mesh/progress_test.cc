#include "mesh/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mesh/Polyx.h"
#include "mesh/parallel.h"
#include "tests/support/messages.h"

using namespace polyx;

namespace {

double fake_now = 0;
double fake_clock() { return fake_now; }

// What a terminal shows after `out`: carriage returns go back to the start
// of the line, "ESC [ K" erases to its end, other characters overwrite.
std::string screen(const std::string &out) {
  std::vector<std::string> lines(1);
  size_t col = 0;
  for (size_t i = 0; i < out.size(); i++) {
    std::string &line = lines.back();
    if (out.compare(i, 3, "\033[K") == 0) {
      line.resize(col);
      i += 2;
    } else if (out[i] == '\r') {
      col = 0;
    } else if (out[i] == '\n') {
      lines.emplace_back();
      col = 0;
    } else {
      if (col < line.size())
        line[col] = out[i];
      else
        line.push_back(out[i]);
      col++;
    }
  }
  std::string all;
  for (size_t k = 0; k < lines.size(); k++) all += (k ? "\n" : "") + lines[k];
  return all;
}

// A terminal of 80 columns on a memory stream, with the fake clock.
class ProgressOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = open_memstream(&data_, &size_);
    ProgressTerminal t;
    t.out = stream_;
    t.columns = 80;
    t.clock = fake_clock;
    progress_use_terminal(&t);
    fake_now = 100;
  }
  void TearDown() override {
    progress_use_terminal(nullptr);
    fclose(stream_);
    free(data_);
  }
  std::string output() {
    fflush(stream_);
    return std::string(data_, size_);
  }
  // A step of n items that takes `seconds`, reported per item as a loop would.
  static void step(size_t n, double seconds) {
    ProgressMeter meter(n, "faces");
    const double t0 = fake_now;
    for (size_t i = 0; i < n; i++) {
      fake_now = t0 + seconds * double(i) / double(n);
      progress_tick(i);
    }
    fake_now = t0 + seconds;
  }

  FILE *stream_ = nullptr;
  char *data_ = nullptr;
  size_t size_ = 0;
};

TEST_F(ProgressOnTerminal, AShortStepShowsNoBar) {
  log_progress("Computing curvatures... ");
  step(100000, 0.4);
  log_progress("Done.\n");
  EXPECT_EQ(output(), "Computing curvatures... Done.\n");
}

TEST_F(ProgressOnTerminal, ALongStepShowsABarThatGoesBeforeTheNextMessage) {
  log_progress("Computing curvatures... ");
  step(1000000, 2.0);
  log_progress("Done.\n");
  const std::string out = output();
  EXPECT_NE(out, "Computing curvatures... Done.\n");
  EXPECT_NE(out.find("\rComputing curvatures... ["), std::string::npos) << out;
  EXPECT_NE(out.find("%  500.0k faces/s  "), std::string::npos) << out;
  EXPECT_NE(out.find(" s left"), std::string::npos) << out;
  // Shown from half a second on, about ten times a second: 15 or 16 bars.
  size_t bars = 0;
  for (size_t at = out.find("%  "); at != std::string::npos; at = out.find("%  ", at + 1)) bars++;
  EXPECT_GE(bars, 14u);
  EXPECT_LE(bars, 17u);
  // Erased before "Done.", so the terminal shows what it did without bars.
  EXPECT_EQ(screen(out), "Computing curvatures... Done.\n");
  // Every bar fits the 80 columns, less one.
  for (size_t at = 0; (at = out.find('\r', at)) != std::string::npos; at++) {
    const size_t end = out.find("\033[K", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at - 1, 79u) << out.substr(at, end - at);
  }
}

TEST_F(ProgressOnTerminal, TheBarShowsTheCountSoFar) {
  log_progress("\n  Reading %d vertices... ", 400000);
  {
    ProgressMeter meter(400000, "vertices");
    fake_now += 1.0;
    progress_reach(100000);
    const std::string out = output();
    // The figures take 36 of the 50 columns the message leaves; the bar the rest.
    EXPECT_NE(out.find("\r  Reading 400000 vertices... [###---------]  25%  100.0k vertices/s  "
                       "3.0 s left\033[K"),
              std::string::npos)
        << out;
  }
  // The meter's end takes its bar off the line, with no message after it.
  EXPECT_EQ(screen(output()), "\n  Reading 400000 vertices... ");
}

TEST_F(ProgressOnTerminal, OnlyTheOutermostMeterCounts) {
  log_progress("Smoothing... ");
  {
    ProgressMeter outer(100, "vertices");
    ProgressMeter inner(1000000, "faces");
    fake_now += 1.0;
    progress_reach(50);
  }
  EXPECT_NE(output().find(" 50%  50 vertices/s  1.0 s left"), std::string::npos) << output();
}

TEST_F(ProgressOnTerminal, ALineTooLongForTheTerminalGetsNoBar) {
  log_progress("Reading %s... ", std::string(75, 'x').c_str());
  step(1000000, 2.0);
  log_progress("Done.\n");
  EXPECT_EQ(output(), "Reading " + std::string(75, 'x') + "... Done.\n");
}

TEST_F(ProgressOnTerminal, QuietLibraryDrawsNoBar) {
  set_verbose(0);
  step(1000000, 2.0);
  set_verbose(1);
  EXPECT_EQ(output(), "");
}

TEST(ProgressWithoutTerminal, MessagesAreExactlyThoseOfTheLibrary) {
  ProgressTerminal none;  // no stream: as for a log file or a pipe
  progress_use_terminal(&none);
  ::testing::internal::CaptureStderr();
  log_progress("Computing dcurv... ");
  {
    ProgressMeter meter(1u << 20, "faces");
    for (size_t i = 0; i < (1u << 20); i++) progress_tick(i);
  }
  log_progress("Done.\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  progress_use_terminal(nullptr);
  EXPECT_EQ(err, "Computing dcurv... Done.\n");
}

TEST_F(ProgressOnTerminal, ThreadsCountTheirBlocksTogether) {
  const int n = 1 << 22;
  log_progress("Computing dcurv... ");
  ProgressMeter meter(n, "faces");
  // Each thread's contiguous range counts the blocks it passes.
  const polyx::ScopedNumThreads threads(3);
  polyx::parallel::for_range(n, 1 << 16, {0, 0}, [](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) progress_tick(i);
  });
  fake_now += 1.0;
  progress_add(0);
  const std::string out = output();
  const size_t pct = out.rfind('%');
  ASSERT_NE(pct, std::string::npos) << out;
  // Less than a block per thread goes uncounted.
  EXPECT_GE(std::atoi(out.c_str() + out.rfind(' ', pct) + 1), 98) << out;
}

// ---- The message sink --------------------------------------------------------

using Recorded = testfiles::RecordedMessages::Message;

TEST(MessageSink, AReplacedSinkGetsEveryKindAndNothingIsPrinted) {
  std::vector<Recorded> got;
  testing::internal::CaptureStderr();
  {
    testfiles::RecordedMessages recorded;
    log_progress("Reading %s... ", "x");
    log_message(MessageKind::note, "Normalised %d stored normals\n", 3);
    emit_message(MessageKind::error, "Can't open [x]\n");
    emit_message(MessageKind::note, "");  // empty text is dropped
    set_verbose(0);
    log_progress("hidden");  // progress only while verbose
    set_verbose(1);
    got = recorded.all();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<Recorded> expected = {{MessageKind::progress, "Reading x... "},
                                          {MessageKind::note, "Normalised 3 stored normals\n"},
                                          {MessageKind::error, "Can't open [x]\n"}};
  EXPECT_EQ(got, expected);
}

TEST(MessageSink, ReplacingReturnsThePreviousSinkAndEmptyRestoresTheDefault) {
  testfiles::RecordedMessages outer;
  std::string inner;
  MessageSink previous =
      set_message_sink([&](MessageKind, std::string_view text) { inner.append(text); });
  emit_message(MessageKind::note, "to the inner sink\n");
  // The sink handed back is the recorder's.
  previous(MessageKind::note, "through the returned sink\n");
  // An empty sink puts the default back, and the one it replaced comes back.
  MessageSink replaced = set_message_sink(MessageSink());
  testing::internal::CaptureStderr();
  emit_message(MessageKind::error, "to standard error\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to standard error\n");
  replaced(MessageKind::note, "inner again\n");
  set_message_sink(previous);
  emit_message(MessageKind::note, "to the recorder\n");
  EXPECT_EQ(inner, "to the inner sink\ninner again\n");
  EXPECT_EQ(outer.text(MessageKind::note), "through the returned sink\nto the recorder\n");
}

// Progress held by a ProgressCapture waits; a note goes out at once.
TEST(MessageSink, ProgressCaptureHoldsProgressButNotNotes) {
  testfiles::RecordedMessages recorded;
  std::string held;
  {
    const ProgressCapture capture(held);
    log_progress("Computing normals... ");
    log_message(MessageKind::note, "a note\n");
    log_progress("Done.\n");
  }
  EXPECT_EQ(held, "Computing normals... Done.\n");
  const std::vector<Recorded> expected = {{MessageKind::note, "a note\n"}};
  EXPECT_EQ(recorded.all(), expected);
}

// Messages from several threads at once reach standard error whole, each
// thread's in its order, as each fprintf of the library always did.
TEST(DefaultSink, MessagesOfManyThreadsArriveWholeAndInOrder) {
  ProgressTerminal none;
  progress_use_terminal(&none);
  constexpr int kThreads = 8, kEach = 400;
  testing::internal::CaptureStderr();
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([t] {
        for (int i = 0; i < kEach; i++) {
          if (i % 2)
            log_message(MessageKind::note, "thread %d note %d %s\n", t, i,
                        std::string(200, 'n').c_str());
          else
            log_progress("thread %d progress %d %s\n", t, i, std::string(1500, 'p').c_str());
        }
      });
    for (std::thread &th : threads) th.join();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  progress_use_terminal(nullptr);
  std::vector<int> next(kThreads, 0);
  size_t lines = 0;
  for (size_t at = 0; at < err.size(); lines++) {
    const size_t eol = err.find('\n', at);
    ASSERT_NE(eol, std::string::npos);
    const std::string line = err.substr(at, eol - at);
    int t = -1, i = -1;
    char what[16] = "";
    ASSERT_EQ(sscanf(line.c_str(), "thread %d %15s %d", &t, what, &i), 3) << line.substr(0, 80);
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 80);
    EXPECT_EQ(i, next[t]) << line.substr(0, 80);
    next[t] = i + 1;
    const bool note = std::string(what) == "note";
    EXPECT_EQ(note, i % 2 == 1);
    const std::string tail = note ? std::string(200, 'n') : std::string(1500, 'p');
    EXPECT_EQ(line.substr(line.size() - tail.size() - 1), " " + tail);
    at = eol + 1;
  }
  EXPECT_EQ(lines, size_t(kThreads * kEach));
}

}  // namespace
