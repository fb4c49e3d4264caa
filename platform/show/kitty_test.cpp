// The kitty graphics stream decodes back to the picture's pixels, scaled, in
// its exact colours, whatever the payload format; the commands around it.
#include "platform/show/kitty.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/kitty_decoder.h"

namespace {

// A 320 x 200 picture with lines, scattered dots and all four colours of the chart.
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
      // Later rules overwrite earlier ones: (32, 22) lies on the vertical line, yet 32 * 7 + 22 *
      // 3 = 290 is ten times 29, so it becomes 2.
      if (y == 10 || x == 32) v = 1;
      if ((x * 7 + y * 3) % 29 == 0) v = 2;
      if (y > 150 && x > 250 && (x + y) % 3 == 0) v = 3;
      p.pixels[size_t(y) * 320 + size_t(x)] = v;
    }
  return p;
}

// Packs a colour as 0xRRGGBB to compare with the decoded pixels: colour 1 gives 0x00AAAA.
uint32_t rgb(const rgb_colour& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

TEST(Kitty, PictureDecodesToItsPixelsInEveryFormatAndScale) {
  video_picture p = test_picture();
  struct format_case {
    kitty_format format;
    const char* f;
    const char* o;
  } formats[] = {{kitty_format::png, "100", ""}, {kitty_format::rgb, "24", ""}, {kitty_format::rgb_zlib, "24", "z"}};
  for (const format_case& fc : formats)
    for (int scale : {1, 2, 3}) {
      SCOPED_TRACE(std::string("f=") + fc.f + " o=" + fc.o + " scale " + std::to_string(scale));
      std::string s;
      kitty_encode(s, p, scale, 77, fc.format);
      std::string error;
      std::vector<kitty_command> cmds = kitty_commands(s, &error);
      ASSERT_EQ(error, "");
      // The decoder must join the chunks into one command. Raw RGB at scale 1 is 192000 bytes, or
      // 256000 base64 characters, which kitty_encode sends in 63 chunks.
      ASSERT_EQ(cmds.size(), 1u);
      EXPECT_EQ(cmds[0].end, s.size()) << "nothing but the commands";
      const kitty_command& c = cmds[0];
      EXPECT_EQ(c.key("a"), "T");
      EXPECT_EQ(c.key("f"), fc.f);
      EXPECT_EQ(c.key("o"), fc.o);
      EXPECT_EQ(c.key("i"), "77");
      EXPECT_EQ(c.key("q"), "2") << "the terminal answers nothing";
      EXPECT_EQ(c.key("C"), "1") << "the cursor stays";
      EXPECT_EQ(c.key("z"), "") << "above the text: kitty leaves erased text standing over a picture below it";
      // Every chunk within the protocol's 4096 payload bytes.
      for (size_t at = s.find("\x1b_G"); at != std::string::npos; at = s.find("\x1b_G", at + 1))
        EXPECT_LE(s.find("\x1b\\", at) - s.find(';', at) - 1, 4096u);
      kitty_image img = kitty_decode_image(c);
      ASSERT_EQ(img.error, "");
      // The size checks are ASSERTs because the loops below run to the decoded size: a larger
      // image would index p.pixels past its end.
      ASSERT_EQ(img.width, 320 * scale);
      ASSERT_EQ(img.height, 200 * scale);
      int wrong = 0;
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
          // Whole division finds the source pixel: at scale 3 the dot (7, 4) comes from pixel (2,
          // 1), index 322.
          uint32_t want = rgb(p.colours[p.pixels[size_t(y / scale) * 320 + size_t(x / scale)]]);
          // wrong++ runs on each mismatch but only the first five are reported one by one, so a
          // broken encoder does not flood the log and the total still comes out below.
          if (img.at(x, y) != want && wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      EXPECT_EQ(wrong, 0);
    }
}

TEST(Kitty, DeleteAndQueryCommands) {
  EXPECT_EQ(kitty_delete(320200), "\x1b_Ga=d,d=I,i=320200,q=2\x1b\\");
  // The largest id has ten digits and makes the longest command, 29 bytes, within the 40 that the
  // header promises.
  EXPECT_LE(kitty_delete(4294967295u).size(), 40u);
  EXPECT_EQ(kitty_query(31), "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\");
}

}  // namespace
