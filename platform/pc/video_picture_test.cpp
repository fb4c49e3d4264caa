// Decoding the adapter's interleaved memory and palette into a picture.
#include "platform/pc/video_picture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct AdapterPicture : ::testing::Test {
  video_adapter a{};
  void SetUp() override {
    std::memset(&a, 0, sizeof a);
    const uint8_t defaults[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    std::memcpy(a.palette, defaults, 16);
  }
};

TEST_F(AdapterPicture, TwoBitModesReadBothBanksLeftmostPixelInTopBits) {
  a.mode = 4;
  a.memory[80 * 2 + 1] = 0xC0;           // line 4 (even bank), x = 4: value 3
  a.memory[0x2000 + 80 * 2 + 79] = 0x02;  // line 5 (odd bank), x = 319: value 2
  a.memory[0x2000 + 80 * 99] = 0x10;      // line 199, x = 1: value 1
  video_picture p;
  video_picture_take(a, p);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 200);
  EXPECT_EQ(p.pixels[4 * 320 + 4], 3);
  EXPECT_EQ(p.pixels[5 * 320 + 319], 2);
  EXPECT_EQ(p.pixels[199 * 320 + 1], 1);
  int set = 0;
  for (uint8_t v : p.pixels) set += v != 0;
  EXPECT_EQ(set, 3);
}

TEST_F(AdapterPicture, ModeSixDoublesLinesInTheForegroundColour) {
  a.mode = 6;
  a.memory[0x2000 + 80 * 3 + 2] = 0x01;  // line 7, x = 23
  a.color_select = 14;                   // yellow
  video_picture p;
  video_picture_take(a, p);
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 400);
  EXPECT_EQ(p.pixels[14 * 640 + 23], 1);
  EXPECT_EQ(p.pixels[15 * 640 + 23], 1);
  EXPECT_EQ(p.pixels[13 * 640 + 23], 0);
  EXPECT_EQ(p.colour_count, 2);
  EXPECT_EQ(p.colours[1], (rgb_colour{0xFF, 0xFF, 0x55}));
}

TEST_F(AdapterPicture, ColoursFromThePaletteRegistersOrTheCgaPalette) {
  a.mode = 4;
  // Programmed registers (the chart's palette choice 2, background 0).
  a.palette[1] = 3, a.palette[2] = 5, a.palette[3] = 7;
  video_picture p;
  video_picture_take(a, p);
  EXPECT_EQ(p.colours[0], (rgb_colour{0, 0, 0}));
  EXPECT_EQ(p.colours[1], (rgb_colour{0, 0xAA, 0xAA}));
  EXPECT_EQ(p.colours[2], (rgb_colour{0xAA, 0, 0xAA}));
  EXPECT_EQ(p.colours[3], (rgb_colour{0xAA, 0xAA, 0xAA}));
  // EGA values with the 1/3 bits: 0x32 is 1/3 red, 1/3 green plus 2/3 green.
  a.palette[1] = 0x32;
  video_picture_take(a, p);
  EXPECT_EQ(p.colours[1], (rgb_colour{0x55, 0xFF, 0x00}));
  // Never programmed: the colour-select value picks the CGA palette (bright palette 0, blue background).
  a.palette[1] = 1, a.palette[2] = 2, a.palette[3] = 3;
  a.color_select = 0x10 | 1;
  video_picture_take(a, p);
  EXPECT_EQ(p.colours[0], cga_colour(1));
  EXPECT_EQ(p.colours[1], cga_colour(10));
  EXPECT_EQ(p.colours[2], cga_colour(12));
  EXPECT_EQ(p.colours[3], cga_colour(14));
}

TEST_F(AdapterPicture, TextModeGivesNoPicture) {
  a.mode = 3;
  video_picture p;
  video_picture_take(a, p);
  EXPECT_EQ(p.width, 0);
  EXPECT_TRUE(p.pixels.empty());
}

}  // namespace
