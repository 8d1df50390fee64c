#include "render/image_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"
#include "tests/support/write_failures.h"

using namespace polyx;
using namespace orvex;

namespace {

using testfiles::entries;
using testfiles::read_all;
using testfiles::TempDir;
using Names = std::vector<std::string>;

// A w x h image whose rows, bottom first, are filled with their index.
std::vector<unsigned char> rows_by_index(int w, int h) {
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; y++)
    std::fill(rgb.begin() + size_t(y) * w * 3, rgb.begin() + size_t(y + 1) * w * 3,
              (unsigned char)y);
  return rgb;
}

TEST(WritePpm, TopRowFirst) {
  TempDir dir;
  const std::string name = dir.path() + "/img0.ppm";
  ASSERT_TRUE(write_ppm_bottom_up(name, 2, 3, rows_by_index(2, 3)));
  EXPECT_EQ(read_all(name), std::string("P6\n2 3\n255\n") + std::string(6, '\2') +
                                std::string(6, '\1') + std::string(6, '\0'));
  EXPECT_EQ(entries(dir.path()), Names{"img0.ppm"});
}

struct ImageCase {
  const char *file;
  bool (*write)(const std::string &, int, int, const std::vector<unsigned char> &, std::string *);
};

class ImageWriteFails : public testing::TestWithParam<ImageCase> {};

// A write that fails part-way (a full disk after 4 KB) leaves an old file
// as it was and makes no new one: a failed capture must not leave an empty
// img0.ppm that takes the next capture's number.
TEST_P(ImageWriteFails, LeavesNothingBehind) {
  const ImageCase &c = GetParam();
  // Noise, so that the PNG does not compress below the limit.
  std::vector<unsigned char> rgb(size_t(200) * 100 * 3);
  uint32_t x = 1;
  for (unsigned char &b : rgb) b = (unsigned char)((x = x * 1664525u + 1013904223u) >> 24);
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over an old file" : "a new file");
    TempDir dir;
    const std::string name = dir.path() + "/" + c.file;
    if (existing) dir.write(c.file, "old");
    std::string why;
    bool ok;
    {
      write_failures::FileSizeLimit limit(4096);
      ok = c.write(name, 200, 100, rgb, &why);
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(why, "");
    EXPECT_EQ(entries(dir.path()), existing ? Names{c.file} : Names{});
    if (existing) {
      EXPECT_EQ(read_all(name), "old");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageWriteFails,
    testing::Values(ImageCase{"img0.ppm", write_ppm_bottom_up},
                    ImageCase{"out.png", write_png_bottom_up}),
    [](const testing::TestParamInfo<ImageCase> &info) {
      return std::string(info.param.file).substr(std::string(info.param.file).size() - 3);
    });

TEST(WritePpm, AMissingDirectorySaysWhy) {
  std::string why;
  EXPECT_FALSE(write_ppm_bottom_up("/nonexistent-orvex-dir/img0.ppm", 1, 1,
                                   std::vector<unsigned char>(3), &why));
  EXPECT_EQ(why, std::string("fopen: ") + strerror(ENOENT));
}

}  // namespace
