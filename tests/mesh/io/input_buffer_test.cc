/*
 * Checks the low-level input layer: scan_float and scan_int, which advance a pointer over text,
 * and InputBuffer, which hands out lines, words and bytes from memory, a file or a pipe. The
 * scanner tests are tables that fix both the value read and how far the pointer moves. The buffer
 * tests fill an InputBuffer with assign or load and then read on from the position each call
 * leaves behind. Pipes are written from a second thread, since they must be drained while they are
 * being filled.
 */
#include "mesh/io/input_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <string>
#include <thread>

#include "tests/support/param_name.h"
#include "tests/support/temp_files.h"

using namespace polyx;

namespace {

struct FloatCase {
  const char *input;
  bool ok;
  float value;       // compared when ok and not nan
  const char *rest;  // what the scan leaves (whole input when not ok)
};

class ScanFloat : public testing::TestWithParam<FloatCase> {};

TEST_P(ScanFloat, FollowsScanfRules) {
  const FloatCase &c = GetParam();
  std::string s = c.input;
  const char *p = s.data();
  // A start value that no case expects, so a scan that reports success without storing a number
  // fails the comparison below.
  float v = -12345.0f;
  ASSERT_EQ(scan_float(p, s.data() + s.size(), v), c.ok) << c.input;
  // Reads from the pointer to the null that ends s. A failed scan has to go back over the white
  // space it skipped: of three spaces, all three are left.
  EXPECT_EQ(std::string(p), c.rest) << c.input;
  if (!c.ok) return;
  // NaN is unequal to itself, so EXPECT_EQ could not pass for the "NaN(12)z" case.
  if (std::isnan(c.value))
    EXPECT_TRUE(std::isnan(v)) << c.input;
  else
    EXPECT_EQ(v, c.value) << c.input;
}

const float inf = INFINITY;
// The hexadecimal "0x1.8p1" is 1.5 times 2, hence 3. Text that stops being a number midway gives
// the part that is one: "0xg" reads as 0 and leaves "xg", "1e" reads as 1 and leaves "e". A value
// too large for a float still counts as read and becomes infinity, and 1e-60, too small for one,
// becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanFloat,
    testing::Values(FloatCase{"1.5", true, 1.5f, ""}, FloatCase{" \n\t-2.25e1x", true, -22.5f, "x"},
                    FloatCase{"+3 4", true, 3.0f, " 4"}, FloatCase{"--3", false, 0, "--3"},
                    FloatCase{"+-3", false, 0, "+-3"}, FloatCase{"abc", false, 0, "abc"},
                    FloatCase{"   ", false, 0, "   "}, FloatCase{"inf", true, inf, ""},
                    FloatCase{"-Infinity!", true, -inf, "!"}, FloatCase{"NaN(12)z", true, NAN, "z"},
                    FloatCase{"0x1.8p1 ", true, 3.0f, " "}, FloatCase{"-0X10", true, -16.0f, ""},
                    FloatCase{"0xg", true, 0.0f, "xg"}, FloatCase{"1e50", true, inf, ""},
                    FloatCase{"-1e50", true, -inf, ""}, FloatCase{"1e-60", true, 0.0f, ""},
                    FloatCase{".5,", true, 0.5f, ","}, FloatCase{"5.", true, 5.0f, ""},
                    FloatCase{"1e", true, 1.0f, "e"}, FloatCase{"7/2/3", true, 7.0f, "/2/3"}),
    [](const testing::TestParamInfo<FloatCase> &i) { return param_name(i.index, i.param.input); });

struct IntCase {
  const char *input;
  bool ok;
  int value;
  const char *rest;
};

class ScanInt : public testing::TestWithParam<IntCase> {};

TEST_P(ScanInt, FollowsScanfRules) {
  const IntCase &c = GetParam();
  std::string s = c.input;
  const char *p = s.data();
  int v = -777;
  ASSERT_EQ(scan_int(p, s.data() + s.size(), v), c.ok) << c.input;
  EXPECT_EQ(std::string(p), c.rest) << c.input;
  if (c.ok) {
    EXPECT_EQ(v, c.value) << c.input;
  }
}

// Numbers beyond the range of int are held at INT_MAX or INT_MIN and count as read, with their
// digits consumed. A sign must touch its digits, so "- 5" fails and consumes nothing, while "3.7"
// gives 3 and stops at the point.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanInt,
    testing::Values(IntCase{"42", true, 42, ""}, IntCase{" \n-7x", true, -7, "x"},
                    IntCase{"+5", true, 5, ""}, IntCase{"- 5", false, 0, "- 5"},
                    IntCase{"x1", false, 0, "x1"}, IntCase{"", false, 0, ""},
                    IntCase{"99999999999999999999", true, INT_MAX, ""},
                    IntCase{"-99999999999", true, INT_MIN, ""}, IntCase{"3.7", true, 3, ".7"},
                    IntCase{"12/4/5", true, 12, "/4/5"}),
    [](const testing::TestParamInfo<IntCase> &i) { return param_name(i.index, i.param.input); });

TEST(InputBuffer, LongLinesComeInParts) {
  // A buffer of 1024 holds 1023 characters and the null. The 2500 letters come as 1023, 1023 and
  // the last 454 with their newline, 455; "short" with its newline is 6, and "last" is 4 although
  // nothing ends its line.
  std::string text = std::string(2500, 'a') + "\nshort\nlast";
  InputBuffer in("test");
  in.assign(text.data(), text.size());
  char line[1024];
  std::vector<size_t> lengths;
  while (in.read_line(line, sizeof line)) lengths.push_back(strlen(line));
  EXPECT_EQ(lengths, (std::vector<size_t>{1023, 1023, 455, 6, 4}));
  EXPECT_TRUE(in.at_end());
}

// A lone CR ends a line as a newline does; CR-LF is one line end, also
// where the LF does not fit in the buffer.
TEST(InputBuffer, LinesEndAtNewlineCrLfOrALoneCr) {
  // The long line's CR takes the buffer's last place; its LF does not fit.
  const std::string text = "a\nb\r\nc\rd\r\r\ne" + std::string(1021, 'f') + "\r\ng\r";
  InputBuffer in("test");
  in.assign(text.data(), text.size());
  char line[1024];
  std::vector<std::string> lines;
  while (in.read_line(line, sizeof line)) lines.push_back(line);
  // In "d\r\r\n" the first CR ends its line alone, because another CR follows it; the second pairs
  // with the LF as an empty line. The LF that did not fit after the long line must not come back
  // as a line of its own before "g".
  EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "b\r\n", "c\r", "d\r", "\r\n",
                                             "e" + std::string(1021, 'f') + "\r", "g\r"}));
  EXPECT_TRUE(in.at_end());
  // Three places just hold the letter, the CR and the null, and the CR is the last byte of the
  // input, with no next byte to look at.
  in.assign("x\r", 2);
  EXPECT_TRUE(in.read_line(line, 3));
  EXPECT_STREQ(line, "x\r");
  in.assign("yz\r\nw", 5);
  EXPECT_TRUE(in.read_line(line, 4));
  EXPECT_STREQ(line, "yz\r");  // the LF is consumed, not copied
  EXPECT_TRUE(in.read_line(line, 4));
  EXPECT_STREQ(line, "w");
}

TEST(InputBuffer, WordsAreCutAtTheLimitAndPushBackIsFree) {
  // A limit of 5 leaves room for 4 characters and the null. The cut word stays unread from its
  // fifth letter on, so ungetting 4 goes back to the "a" and the next read gives the same four
  // letters.
  std::string text = "  \n abcdefgh  next";
  InputBuffer in("test");
  in.assign(text.data(), text.size());
  char word[5];
  EXPECT_EQ(in.read_word(word, sizeof word), 4u);
  EXPECT_STREQ(word, "abcd");
  in.unget(4);
  EXPECT_EQ(in.read_word(word, sizeof word), 4u);
  EXPECT_TRUE(in.skip_word());  // the rest "efgh"
  EXPECT_TRUE(in.skip_word());  // "next"
  EXPECT_FALSE(in.skip_word());
  EXPECT_EQ(in.read_word(word, sizeof word), 0u);
}

TEST(InputBuffer, BinaryReadsRefuseToRunPastTheEnd) {
  const char bytes[6] = {1, 2, 3, 4, 5, 6};
  InputBuffer in("test");
  in.assign(bytes, sizeof bytes);
  char out[8] = {};
  // A refused request leaves the position alone: with 2 bytes left, asking for 3 fails and the 2
  // can still be skipped. The count 1 << 40 has to be compared in 64 bits; cut to 32 it would be 0
  // and pass.
  EXPECT_TRUE(in.read_bytes(out, 4));
  EXPECT_FALSE(in.read_bytes(out, 3));
  EXPECT_EQ(in.pos(), 4u);
  EXPECT_FALSE(in.skip_bytes(uint64_t(1) << 40));
  EXPECT_TRUE(in.skip_bytes(2));
  EXPECT_EQ(in.get(), -1);
}

// A pipe has no size: the buffer must grow until the writer closes it.
TEST(InputBuffer, LoadsAPipeLargerThanItsBuffer) {
  std::string data;
  for (int i = 0; i < 300000; i++) data += char('a' + i % 26);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The writer needs its own thread: a write to a full pipe waits until the reader takes some
  // bytes. One write may take only part of the data, so the loop goes on from what was done.
  std::thread writer([&] {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(fds[1], data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    // Closing the write end gives the reader its end of file; without it load would wait for more.
    close(fds[1]);
  });
  FILE *f = fdopen(fds[0], "rb");
  ASSERT_NE(f, nullptr);
  InputBuffer in("pipe");
  EXPECT_TRUE(in.load(f));
  writer.join();
  fclose(f);
  ASSERT_EQ(in.size(), data.size());
  EXPECT_EQ(std::string(in.cursor(), in.size()), data);
}

// A stream is read one byte past its limit, which tells it from a stream
// exactly at the limit, or only as far as the first bytes once they are
// hopeless; a regular file is read whole whatever the limits.
TEST(InputBuffer, StreamsStopAtTheirLimits) {
  const std::string data(300000, 'v');
  struct Case {
    const char *what;
    size_t max_bytes;
    bool hopeless;
    InputBuffer::Stopped stopped;
    size_t size;
  };
  const Case cases[] = {
      {"over the limit", 100000, false, InputBuffer::Stopped::at_limit, 100001},
      {"at the limit", 300000, false, InputBuffer::Stopped::no, 300000},
      {"hopeless", 1000000, true, InputBuffer::Stopped::hopeless, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      // When load stops early, the read end closes with bytes still to be written. The next write
      // would raise SIGPIPE, which ends the process by default; ignored, it makes write return -1
      // and the loop breaks.
      void (*old)(int) = signal(SIGPIPE, SIG_IGN);
      size_t done = 0;
      while (done < data.size()) {
        ssize_t n = write(fds[1], data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      close(fds[1]);
      signal(SIGPIPE, old);
    });
    FILE *f = fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    StreamLimits limits;
    limits.max_bytes = c.max_bytes;
    if (c.hopeless) limits.hopeless = [](const char *, size_t, size_t) { return true; };
    InputBuffer in("pipe");
    EXPECT_TRUE(in.load(f, limits));
    // Closed before the join, the reverse of the test above: a writer blocked on a full pipe is
    // released by the closing of the read end, and joining first would wait forever.
    fclose(f);
    writer.join();
    EXPECT_EQ(in.stopped(), c.stopped);
    // A size of 0 in the table stands for no exact size, since how much has arrived at the first
    // look depends on the writer's pace; a range is checked instead.
    if (c.size) {
      EXPECT_EQ(in.size(), c.size);
    } else {
      EXPECT_GT(in.size(), 0u);
      EXPECT_LE(in.size(), 65536u);
    }
  }
  testfiles::TempDir dir;
  FILE *f = fopen(dir.write("f.bin", data).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  StreamLimits limits;
  limits.max_bytes = 10;
  limits.hopeless = [](const char *, size_t, size_t) { return true; };
  InputBuffer in("f.bin");
  EXPECT_TRUE(in.load(f, limits));
  fclose(f);
  EXPECT_EQ(in.size(), data.size());
  EXPECT_EQ(in.stopped(), InputBuffer::Stopped::no);
}

TEST(InputBuffer, LoadsARegularFileWhole) {
  testfiles::TempDir dir;
  std::string data = "0123456789";
  FILE *f = fopen(dir.write("f.bin", data).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  InputBuffer in("f.bin");
  EXPECT_TRUE(in.load(f));
  fclose(f);
  EXPECT_EQ(std::string(in.cursor(), in.size()), data);
  EXPECT_STREQ(in.name(), "f.bin");
}

}  // namespace
