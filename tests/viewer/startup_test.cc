/*
 * Checks how the command line is read before the viewer opens: window size and thresholds, leading
 * option letters, option groups that come too late, the timing flag, and fitting the window to the
 * screen. The argument scanners get an argv built from a list of words, and their results are
 * compared with a table. Position decides much of the outcome, since the last argument counts as
 * the mesh when option letters are gathered, even if it starts with a dash.
 */
#include "viewer/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lines/key_commands.h"
#include "viewer/viewer_state.h"

using namespace polyx;
using namespace orvex;

namespace {

// argv as the program sees it, with the program name first.
struct Args {
  // Owns the characters that ptrs points into, so changing words after construction, or copying an
  // Args, leaves pointers to the wrong strings.
  std::vector<std::string> words;
  std::vector<char *> ptrs;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    words.insert(words.begin(), "orvex");
    // Taken only after the program name is inserted, because the insertion moves the strings and
    // would invalidate earlier pointers.
    for (std::string &s : words) ptrs.push_back(&s[0]);
    // Stands for the null that ends a real argv; argc() counts words, so it is not included.
    ptrs.push_back(nullptr);
  }
  int argc() const { return (int)words.size(); }
  char **argv() { return ptrs.data(); }
};

}  // namespace

TEST(Startup, SizeArguments) {
  struct Case {
    std::vector<std::string> args;
    int width, height;
    float sc, ph;
  };
  const Case cases[] = {
      {{"mesh.ply"}, 820, 700, 0.01f, 0.04f},
      {{"+640,480", "mesh.ply"}, 640, 480, 0.01f, 0.04f},
      {{"+640,480,0.05,0.1", "mesh.ply"}, 640, 480, 0.05f, 0.1f},
      {{"+640", "mesh.ply"}, 640, 700, 0.01f, 0.04f},
      // Later arguments override earlier ones, and the last one is scanned too.
      {{"+640,480", "-d", "+100,200", "+300"}, 300, 200, 0.01f, 0.04f},
  };
  for (const Case &c : cases) {
    ViewerState s;
    Args a(c.args);
    // Fields that an argument leaves out keep their earlier value. In the last case +300 sets just
    // the width, so the height of 200 still comes from +100,200.
    scan_size_args(a.argc(), a.argv(), s);
    EXPECT_EQ(s.window_width, c.width) << c.args[0];
    EXPECT_EQ(s.window_height, c.height) << c.args[0];
    EXPECT_FLOAT_EQ(s.options.sc_thresh, c.sc) << c.args[0];
    EXPECT_FLOAT_EQ(s.options.ph_thresh, c.ph) << c.args[0];
  }
}

TEST(Startup, OptionLetters) {
  // Letters of successive groups are joined in order, without their dashes, until "--", a size
  // argument or the mesh position. A lone "-lll" yields nothing because it stands where the mesh
  // belongs.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-dDh", "mesh.ply"}, "dDh"},
      {{"-e", "--", "-d", "mesh.ply"}, "e"},
      {{"-e", "+640,480", "-d", "mesh.ply"}, "e"},  // a size argument ends them
      {{"mesh.ply", "-d"}, ""},                     // only when they come first
      {{"-a", "-bc", "-"}, "abc"},                  // the last argument is the mesh
      {{"-lll"}, ""},
  };
  for (const auto &c : cases) {
    Args a(c.first);
    EXPECT_EQ(option_letters(a.argc(), a.argv()), c.second) << c.first[0];
  }
}

TEST(Startup, OptionGroupReplaysAsKeys) {
  Args a({"-lll", "-h", "--", "-d", "mesh.ply"});
  DrawOptions s;
  // The keys replayed here are l, l, l, h. The cast keeps a byte above 127 from turning negative
  // where char is signed.
  for (char c : option_letters(a.argc(), a.argv())) apply_key(s, (unsigned char)c, false);
  EXPECT_EQ(s.lighting_style, LightingStyle::hemisphere);
  EXPECT_EQ(s.draw_hidden_lines, 1);
  EXPECT_EQ(s.draw_occluding_contours, 1);  // -d came after "--"
}

TEST(Startup, IgnoredOptionGroupsAreThoseAfterTheFirstOtherArgument) {
  // The counterpart of the letters test: these groups are returned whole, dash included, so that
  // they can be named to the user. In the third case -a leads and counts, while -b and -cd follow
  // the first size argument and are listed.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"-e", "mesh.ply"}, {}},
      {{"+640,480", "-e", "mesh.ply"}, {"-e"}},
      {{"-a", "+640,480", "-b", "+1,2", "-cd", "mesh.ply"}, {"-b", "-cd"}},
      {{"-e", "--", "-d", "mesh.ply"}, {}},  // "--" ends them on purpose
      {{"+640,480", "-e", "--", "-d", "mesh.ply"}, {"-e"}},
      {{"mesh.ply", "-d"}, {}},  // the last argument is the mesh
      {{"-"}, {}},
  };
  for (const auto &c : cases) {
    Args a(c.first);
    EXPECT_EQ(ignored_option_groups(a.argc(), a.argv()), c.second) << c.first[0];
  }
}

TEST(Startup, TimingFlagIsTakenOutBeforeTheMesh) {
  struct Case {
    std::vector<const char *> args, kept;
    bool found;
  };
  const Case cases[] = {
      {{"orvex", "--timing", "m.ply"}, {"orvex", "m.ply"}, true},
      {{"orvex", "-dD", "--timing", "+640,480", "m.ply"},
       {"orvex", "-dD", "+640,480", "m.ply"},
       true},
      {{"orvex", "-dD", "m.ply"}, {"orvex", "-dD", "m.ply"}, false},
      // A mesh may have any name, this one too.
      {{"orvex", "--timing"}, {"orvex", "--timing"}, false},
  };
  for (const Case &c : cases) {
    std::vector<char *> argv;
    // The cast only satisfies the char ** parameter; the pointers lead to string literals, so
    // nothing may write through them.
    for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    int argc = int(c.args.size());
    // The flag is removed in place and argc, passed by reference, drops with it: the first case
    // goes from 3 arguments to 2.
    EXPECT_EQ(take_timing_flag(argc, argv.data()), c.found) << c.args.size();
    // Fatal on a mismatch, since the loop below would otherwise index past the end of kept.
    ASSERT_EQ(argc, int(c.kept.size()));
    for (int i = 0; i < argc; i++) EXPECT_STREQ(argv[i], c.kept[i]) << i;
    // The closing null has to move down together with the arguments.
    EXPECT_EQ(argv[argc], nullptr);
  }
}

TEST(Startup, WindowSizeFitsTheScreen) {
  // Each side is limited on its own, without keeping the proportions: 5000 x 300 on a 1280 x 1024
  // screen becomes 1280 x 300. A side equal to the screen's does not count as shrunk.
  const struct {
    int w, h, screen_w, screen_h, want_w, want_h;
    bool shrunk;
  } cases[] = {
      {820, 700, 1280, 1024, 820, 700, false},
      {100000, 100000, 1280, 1024, 1280, 1024, true},
      {5000, 300, 1280, 1024, 1280, 300, true},
      {300, 5000, 1280, 1024, 300, 1024, true},
      {1280, 1024, 1280, 1024, 1280, 1024, false},
      {820, 700, 0, 0, 820, 700, false},  // no screen size known
  };
  for (const auto &c : cases) {
    // Working copies, because the call changes its first two arguments in place.
    int w = c.w, h = c.h;
    EXPECT_EQ(fit_window_to_screen(w, h, c.screen_w, c.screen_h), c.shrunk) << c.w << " x " << c.h;
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
  }
}
