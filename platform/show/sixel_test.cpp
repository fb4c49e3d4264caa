// The sixel stream decodes back to the picture's pixels, scaled, with its colours.
#include "platform/show/sixel.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/sixel_decoder.h"

namespace {

// Decodes and checks that the decoder understood everything.
sixel_image decode(const std::string& s) {
  sixel_image d = sixel_decode(s);
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(d.end, s.size());
  return d;
}

// A 320 x 200 picture with long runs, short runs, single pixels and all four colours.
video_picture test_picture() {
  video_picture p;
  p.width = 320;
  p.height = 200;
  p.colour_count = 4;
  p.colours[0] = {0, 0, 0};
  p.colours[1] = {0, 0xAA, 0xAA};
  p.colours[2] = {0xAA, 0, 0xAA};
  p.colours[3] = {0xAA, 0xAA, 0xAA};
  p.pixels.assign(320 * 200, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t v = 0;
      if (y == 10 || x == 32) v = 1;                         // long lines
      if ((x * 7 + y * 3) % 29 == 0) v = 2;                  // scattered dots
      if (y > 150 && x > 250 && (x + y) % 3 == 0) v = 3;     // short runs
      p.pixels[size_t(y) * 320 + size_t(x)] = v;
    }
  return p;
}

// Every dot of the decoded image against the source pixel it stands for.
void expect_matches(const sixel_image& d, const video_picture& p, int scale, int y0, int y1) {
  ASSERT_EQ(d.width, p.width * scale);
  ASSERT_EQ(d.height, y1 - y0);
  ASSERT_EQ(int(d.dots.size()), y1 - y0) << "rows painted";
  int wrong = 0;
  for (int y = 0; y < y1 - y0; ++y)
    for (int x = 0; x < d.width; ++x) {
      int got = size_t(x) < d.dots[size_t(y)].size() ? d.dots[size_t(y)][size_t(x)] : -1;
      int want = p.pixels[size_t((y0 + y) / scale) * size_t(p.width) + size_t(x / scale)];
      if (got != want && wrong++ < 5) ADD_FAILURE() << "dot (" << x << ", " << y << ") " << got << " != " << want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(Sixel, WholePictureDecodesToTheSamePixelsAtEachScale) {
  video_picture p = test_picture();
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    std::string s;
    sixel_encode(s, p, scale, 0, p.height * scale);
    sixel_image d = decode(s);
    EXPECT_TRUE(d.terminated);
    expect_matches(d, p, scale, 0, p.height * scale);
    std::map<int, sixel_rgb> want = {{0, {0, 0, 0}}, {1, {0, 67, 67}}, {2, {67, 0, 67}}, {3, {67, 67, 67}}};
    EXPECT_EQ(d.registers, want);
  }
}

TEST(Sixel, RowRangeStartingInsideAPixelPaintsExactlyThoseRows) {
  video_picture p = test_picture();
  // Scale 3, rows 7 to 29: starts in the middle of pixel row 2, ends inside a band.
  std::string s;
  sixel_encode(s, p, 3, 7, 29);
  expect_matches(decode(s), p, 3, 7, 29);
}

TEST(Sixel, RunsAreSentAsRepeats) {
  video_picture p = test_picture();
  std::fill(p.pixels.begin(), p.pixels.end(), 1);
  std::string s;
  sixel_encode(s, p, 2, 0, 400);
  // 67 bands of one colour, each a single repeat of 640 full sixels.
  EXPECT_NE(s.find("#1!640~"), std::string::npos);
  EXPECT_LT(s.size(), 67u * 12 + 100);
  expect_matches(decode(s), p, 2, 0, 400);
}

}  // namespace

namespace {

TEST(Sixel, RowsBelowThePictureArePaddedWithBackground) {
  video_picture p = test_picture();
  std::fill(p.pixels.begin(), p.pixels.end(), 3);
  // Scale 2 shows 400 rows; a cell row of 22 dots ends at 418.
  std::string s;
  sixel_encode(s, p, 2, 396, 418);
  sixel_image d = decode(s);
  ASSERT_EQ(d.height, 22);
  for (int y = 0; y < 22; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(d.at(0, y), y < 4 ? 3 : 0);
    EXPECT_EQ(d.at(639, y), y < 4 ? 3 : 0);
  }
}

}  // namespace
