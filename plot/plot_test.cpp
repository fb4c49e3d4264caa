/*
 * Checks coordinate mapping, clipping, lines, pixels and mode setting by drawing into the emulated
 * display memory in pc_video and reading back pixels or raw bytes. The tests share the globals
 * plot_state and pc_video, so they begin from the start-up copy of the surface, mostly through
 * fresh_surface(), and set viewport, clipping or world mode only afterwards. Expected results come
 * from hand-worked tables or from a second route to the same picture, such as single pixels,
 * swapped ends or an unclipped line cut down by hand.
 */
#include "plot/plot.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/pc/video.h"
#include "plot/plot_test_support.h"

namespace {

// The static inside pristine_surface() is filled on its first call, so calling it during static
// initialisation takes the copy before a test can change plot_state.
const bool pristine_taken = (pristine_surface(), true);

// The viewport must come first, because plot_window works out the scale from the viewport in
// force: 180 pixels over 1180 units across, 190 over -1130 down. The window's y runs from 1030 to
// -100, so larger world values lie higher on the screen.
void chart_mapping() {
  plot_viewport(10, 5, 190, 195);
  plot_window(-150, 1030, 1030, -100);
}

TEST(PlotTransform, ChartWindowMapsCornersAxesAndFrame) {
  fresh_surface();
  chart_mapping();
  EXPECT_EQ(plot_state.scale_x, float(180.0 / 1180.0));
  EXPECT_EQ(plot_state.scale_y, float(190.0 / -1130.0));
  // Products are cut toward zero before the origin is added. World (0, 0) gives 150 * 0.1525 =
  // 22.9, so 22 + 10 = 32. World x -160 gives -1.5, so -1 + 10 = 9, where rounding down would give
  // 8. The far corner lands on 189, 194 because the float scales fall just short of 180 and 190.
  struct { int16_t wx, wy, dx, dy; } cases[] = {
      {-150, 1030, 10, 5},   {1030, -100, 189, 194}, {0, 0, 32, 178},   {1000, 1000, 185, 10},
      {-30, -30, 28, 183},   {1020, 1020, 188, 6},   {-160, 0, 9, 178}, {200, 200, 63, 144},
      {400, 400, 93, 110},   {600, 600, 124, 77},    {800, 800, 154, 43}, {0, 500, 32, 94},
  };
  for (auto& c : cases) {
    int16_t x, y;
    plot_to_device(c.wx, c.wy, &x, &y);
    EXPECT_EQ(x, c.dx) << "world " << c.wx << "," << c.wy;
    EXPECT_EQ(y, c.dy) << "world " << c.wx << "," << c.wy;
  }
}

// A viewport set after the window moves the clip rectangle and keeps the scale
// factors; the device formula adds the viewport origin in force when drawing.
TEST(PlotTransform, ViewportAfterWindowMovesClipKeepsScale) {
  fresh_surface();
  chart_mapping();
  plot_viewport(0, 0, 50, 60);
  int16_t x, y;
  plot_to_device(0, 0, &x, &y);
  EXPECT_EQ(x, 32 - 10);  // scale kept, new origin added
  EXPECT_EQ(y, 178 - 5);
  EXPECT_EQ(plot_state.scale_x, float(180.0 / 1180.0));
  // plot_viewport also rewrites the clip rectangle; elements 2 and 3 are its right and bottom
  // edges.
  EXPECT_EQ(plot_state.clip_rect[2], 50);
  EXPECT_EQ(plot_state.clip_rect[3], 60);
}

TEST(PlotTransform, ResultKeepsLowSixteenBits) {
  fresh_surface();
  plot_viewport(0, 0, 20000, 20000);
  plot_window(0, 0, 10000, 10000);  // scale 2: 30000 world -> 60000, wraps to -5536
  int16_t x, y;
  // The y of -100 lies outside the window and still maps to -200: points are neither clamped nor
  // rejected here.
  plot_to_device(30000, -100, &x, &y);
  EXPECT_EQ(x, int16_t(-5536));
  EXPECT_EQ(y, -200);
}

TEST(PlotWorld, SwitchSavesAndRestoresClipFlag) {
  fresh_surface();
  plot_state.clip_on = 1;
  plot_world(0);  // nothing saved yet: the flag stays
  EXPECT_EQ(plot_state.clip_on, 1);
  plot_state.clip_on = 0;
  // Switching on saves the current flag, 0, and turns clipping on; switching off puts the 0 back.
  plot_world(1);
  EXPECT_EQ(plot_state.world_on, 1);
  EXPECT_EQ(plot_state.clip_on, 1);
  plot_world(0);
  EXPECT_EQ(plot_state.world_on, 0);
  EXPECT_EQ(plot_state.clip_on, 0);
  // There is one saved value, not a stack. The first switch saves 0 and sets the flag to 1, the
  // second overwrites the saved 0 with 1, and so switching off leaves clipping on.
  plot_world(1);
  plot_world(1);  // the second switch saves the clipping the first one turned on
  plot_world(0);
  EXPECT_EQ(plot_state.clip_on, 1);
}

// The surface is reset on each call, so the set holds this line alone, and any clip rectangle or
// flag set by the caller is lost.
pixel_set line_pixels(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  fresh_surface();
  plot_line(x1, y1, x2, y2, 3);
  return ink_pixels();
}

// The half-slope rows fix how ties fall. From (0, 0) to (4, 2) the exact y at x = 1 is 0.5 and row
// 0 is taken; at x = 3 it is 1.5 and row 1 is taken. The reversed row must give the same pixels.
TEST(PlotLine, DrawsThePixelsOfTheErrorTerm) {
  struct { int16_t x1, y1, x2, y2; pixel_set want; } cases[] = {
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {0, 4, 2, 0, {{0, 4}, {0, 3}, {1, 2}, {1, 1}, {2, 0}}},
      {3, 3, 0, 6, {{3, 3}, {2, 4}, {1, 5}, {0, 6}}},
      {7, 1, 7, 4, {{7, 1}, {7, 2}, {7, 3}, {7, 4}}},
      {2, 9, 6, 9, {{2, 9}, {3, 9}, {4, 9}, {5, 9}, {6, 9}}},
  };
  for (auto& c : cases)
    EXPECT_EQ(line_pixels(c.x1, c.y1, c.x2, c.y2), c.want)
        << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
}

TEST(PlotLine, EitherEndFirstGivesTheSamePixels) {
  std::mt19937 rng(7);
  // The ranges reach 20 pixels past each side of the 320 x 200 screen, so lines that are partly or
  // wholly off the screen must be symmetric too.
  std::uniform_int_distribution<int> x(-20, 340), y(-20, 220);
  for (int i = 0; i < 200; ++i) {
    int16_t a = int16_t(x(rng)), b = int16_t(y(rng)), c = int16_t(x(rng)), d = int16_t(y(rng));
    ASSERT_EQ(line_pixels(a, b, c, d), line_pixels(c, d, a, b)) << a << "," << b << " " << c << "," << d;
  }
}

TEST(PlotClip, LinesDrawOnlyTheirPixelsInsideTheRectangle) {
  fresh_surface();
  plot_clip_rect(10, 5, 190, 195);
  plot_state.clip_on = 1;
  plot_line(0, 100, 300, 100, 2);
  pixel_set row;
  // Both edges belong to the rectangle: x = 10 and x = 190 are drawn.
  for (int x = 10; x <= 190; ++x) row.insert({x, 100});
  EXPECT_EQ(ink_pixels(), row);

  fresh_surface();
  plot_clip_rect(10, 5, 190, 195);
  plot_state.clip_on = 1;
  // Row 4 is one above the top edge at 5; columns 5 and 200 lie left and right of 10 to 190. None
  // may leave ink.
  plot_line(0, 4, 300, 4, 2);
  plot_line(5, 0, 5, 199, 2);
  plot_line(200, 0, 200, 199, 2);
  EXPECT_TRUE(ink_pixels().empty());

  // Vertical, diagonal and sloped lines crossing the edges: the unclipped line cut to the rectangle.
  struct { int16_t x1, y1, x2, y2; } crossing[] = {
      {50, 0, 50, 199}, {0, 0, 199, 199}, {0, 150, 250, 20}, {180, 0, 195, 199}, {12, 2, 8, 40}};
  for (auto& c : crossing) {
    // The reference has to be taken first, since line_pixels wipes the surface. Comparing with the
    // whole line shows that clipping does not shift the steps of a sloped line where it enters the
    // rectangle.
    pixel_set whole = line_pixels(c.x1, c.y1, c.x2, c.y2), inside;
    for (auto& p : whole)
      if (p.first >= 10 && p.first <= 190 && p.second >= 5 && p.second <= 195) inside.insert(p);
    fresh_surface();
    plot_clip_rect(10, 5, 190, 195);
    plot_state.clip_on = 1;
    plot_line(c.x1, c.y1, c.x2, c.y2, 1);
    EXPECT_EQ(ink_pixels(), inside) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST(PlotClip, OffScreenPixelsAreNotDrawnWithoutClipping) {
  fresh_surface();
  plot_line(-100, -100, 300, 300, 3);
  plot_line(-5, 50, 400, 50, 3);
  plot_line(330, -10, 330, 210, 3);
  // One pixel past each edge. Without a bounds check x = 320 in row 0 would reach byte 80, the
  // start of row 2, and y = 200 would reach byte 8000, in the gap that ink_pixels cannot see.
  plot_pixel(-1, 0, 3);
  plot_pixel(320, 0, 3);
  plot_pixel(0, 200, 3);
  plot_pixel(0, -1, 3);
  pixel_set want;
  for (int x = 0; x < 200; ++x) want.insert({x, x});  // only the on-screen part of the diagonal
  for (int x = 0; x < 320; ++x) want.insert({x, 50});
  EXPECT_EQ(ink_pixels(), want);
  // The gaps after each bank's 8000 bytes stay untouched.
  for (int at : {8000, 8191, 16192, 16383}) EXPECT_EQ(pc_video.memory[at], 0) << at;
}

// Spans written byte-wise must leave the same memory as the same pixels set one by one,
// over a background of random bytes so partial bytes show any damage to their neighbours.
TEST(PlotSpan, BytewiseSpansMatchThePixelPath) {
  std::mt19937 rng(11);
  // Mode 4 packs four pixels to a byte and mode 6 eight, so the partial bytes at the ends of a
  // span differ. Colours up to 3 are used in both, so the two paths must also reduce a colour
  // alike in mode 6.
  for (int16_t mode : {4, 6}) {
    fresh_surface(mode);
    int width = plot_screen_width();
    std::uniform_int_distribution<int> x(0, width - 1), y(0, 199), c(0, 3);
    for (int i = 0; i < 300; ++i) {
      for (auto& b : pc_video.memory) b = uint8_t(rng());
      std::vector<uint8_t> before(pc_video.memory, pc_video.memory + video_memory_size);
      int x1 = x(rng), x2 = x(rng), y1 = y(rng), y2 = y(rng), colour = c(rng);
      bool vertical = i % 2;
      if (vertical) plot_line(int16_t(x1), int16_t(y1), int16_t(x1), int16_t(y2), int16_t(colour));
      else plot_line(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y1), int16_t(colour));
      std::vector<uint8_t> spans(pc_video.memory, pc_video.memory + video_memory_size);
      // The second path has to start from the same random background, or the untouched bits would
      // differ.
      std::copy(before.begin(), before.end(), pc_video.memory);
      if (vertical)
        for (int yy = std::min(y1, y2); yy <= std::max(y1, y2); ++yy) plot_pixel(int16_t(x1), int16_t(yy), int16_t(colour));
      else
        for (int xx = std::min(x1, x2); xx <= std::max(x1, x2); ++xx) plot_pixel(int16_t(xx), int16_t(y1), int16_t(colour));
      ASSERT_EQ(spans, std::vector<uint8_t>(pc_video.memory, pc_video.memory + video_memory_size))
          << "mode " << mode << (vertical ? " column " : " row ") << x1 << "," << y1 << " to "
          << x2 << "," << y2 << " colour " << colour;
    }
  }
}

TEST(PlotPixel, MemoryLayoutOfModes4And6) {
  // Odd rows live 0x2000 higher, each pair of rows takes 80 bytes, and the leftmost pixel is in
  // the top bits. Pixel (5, 0) in mode 4 is the second pixel of byte 1, so colour 2 gives 0x20.
  // Colour 7 keeps its low two bits and is stored as 3.
  struct { int16_t mode, x, y, colour; int at; uint8_t byte; } cases[] = {
      {4, 0, 0, 3, 0, 0xC0},        {4, 3, 0, 1, 0, 0x01},         {4, 5, 0, 2, 1, 0x20},
      {4, 4, 1, 2, 0x2000 + 1, 0x80}, {4, 0, 2, 1, 80, 0x40},      {4, 319, 199, 3, 0x2000 + 80 * 99 + 79, 0x03},
      {4, 2, 0, 7, 0, 0x0C},        {6, 0, 0, 1, 0, 0x80},         {6, 9, 2, 1, 81, 0x40},
      {6, 639, 199, 1, 0x2000 + 80 * 99 + 79, 0x01}, {6, 7, 1, 1, 0x2000, 0x01},
  };
  for (auto& c : cases) {
    fresh_surface(c.mode);
    plot_pixel(c.x, c.y, c.colour);
    EXPECT_EQ(pc_video.memory[c.at], c.byte) << "mode " << c.mode << " pixel " << c.x << "," << c.y;
    int others = 0;
    // Counts stray bytes; this relies on the mode set having cleared the memory.
    for (int i = 0; i < video_memory_size; ++i) others += i != c.at && pc_video.memory[i];
    EXPECT_EQ(others, 0);
  }
}

TEST(PlotPixel, WriteReplacesOnlyItsOwnPixel) {
  fresh_surface(4);
  pc_video.memory[0] = 0xFF;
  // Pixel 1 holds bits 5 and 4: colour 1 turns 11 into 01, so 0xFF becomes 0xDF, and colour 0 then
  // gives 0xCF. Colour 0 is written like any other colour.
  plot_pixel(1, 0, 1);
  EXPECT_EQ(pc_video.memory[0], 0xDF);
  plot_pixel(1, 0, 0);
  EXPECT_EQ(pc_video.memory[0], 0xCF);
  fresh_surface(6);
  pc_video.memory[0] = 0xFF;
  plot_pixel(2, 0, 0);
  EXPECT_EQ(pc_video.memory[0], 0xDF);
}

TEST(PlotLine, LineToDrawsFromTheNewPointAndKeepsItUntransformed) {
  fresh_surface();
  chart_mapping();
  plot_world(1);
  // World x -30 maps to column 28, and y 1020 and -30 map to rows 6 and 183. The current point
  // stays in world units, so a following plot_line_to would not transform it twice.
  plot_move(-30, 1020);
  plot_line_to(-30, -30, 1);
  EXPECT_EQ(plot_state.cur_x, -30);
  EXPECT_EQ(plot_state.cur_y, -30);
  pixel_set want;
  for (int y = 6; y <= 183; ++y) want.insert({28, y});
  EXPECT_EQ(ink_pixels(), want);
}

TEST(PlotMode, PaletteTableRows) {
  // In these rows the select byte is the background plus 0x10 for odd palettes 1 to 7 and 0x20 for
  // palettes 2 and 3. Palettes 4 to 7 switch mode 4 to mode 5. Numbers outside 0 to 7 get the
  // colours of palette 0, yet 9 still ends in mode 5 while -1 stays in 4.
  struct {
    int16_t mode, palette, background;
    int16_t bios_mode;
    int cga_palette;  // -1: the BIOS palette select is not called
    uint8_t select;
    uint8_t regs[4];
  } rows[] = {
      {4, 0, 1, 4, 0, 0x01, {1, 2, 4, 6}},         {4, 1, 1, 4, 0, 0x11, {1, 0x32, 0x14, 0x3E}},
      {4, 2, 0, 4, 1, 0x20, {0, 3, 5, 7}},         {4, 3, 1, 4, 1, 0x31, {1, 0x1B, 0x3D, 0x3F}},
      {4, 4, 1, 5, -1, 0x01, {1, 3, 4, 7}},        {4, 5, 0, 5, -1, 0x10, {0, 0x1B, 0x14, 0x3F}},
      {4, 6, 2, 5, -1, 0x02, {2, 3, 4, 7}},        {4, 7, 2, 5, -1, 0x12, {2, 0x1B, 0x14, 0x3F}},
      {4, -1, 1, 4, 0, 0x01, {1, 2, 4, 6}},        {4, 9, 1, 5, 0, 0x01, {1, 2, 4, 6}},
      {5, 2, 0, 5, 1, 0x20, {0, 3, 5, 7}},
  };
  for (auto& r : rows) {
    fresh_surface(3);
    // Filled after fresh_surface, whose own mode set would clear it; the zero checks below then
    // prove that plot_set_mode clears the memory.
    for (auto& b : pc_video.memory) b = 0x5A;
    // A marker no row expects from the BIOS call, so finding it afterwards means the palette
    // select was skipped.
    pc_video.cga_palette = 0xEE;
    EXPECT_EQ(plot_set_mode(r.mode, r.palette, r.background), 0);
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " palette " << r.palette);
    EXPECT_EQ(pc_video.mode, r.bios_mode);
    EXPECT_EQ(plot_state.video_mode, r.bios_mode);
    EXPECT_EQ(pc_video.cga_palette, r.cga_palette < 0 ? 0xEE : r.cga_palette);
    EXPECT_EQ(pc_video.color_select, r.select);
    EXPECT_EQ(pc_video.background, r.background);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(pc_video.palette[i], r.regs[i]) << "register " << i;
      EXPECT_EQ(plot_state.palette_shadow[i], r.regs[i]) << "shadow " << i;
    }
    EXPECT_EQ(pc_video.memory[0], 0);
    EXPECT_EQ(pc_video.memory[video_memory_size - 1], 0);
  }
}

TEST(PlotMode, MonochromeAndTextModes) {
  fresh_surface(3);
  // In mode 6 the palette argument is the ink colour, with 0 standing for 7.
  plot_set_mode(6, 0, 0);
  EXPECT_EQ(plot_state.video_mode, 6);
  EXPECT_EQ(pc_video.palette[1], 7);
  EXPECT_EQ(pc_video.color_select, 7);
  plot_set_mode(6, 14, 0);
  EXPECT_EQ(pc_video.palette[1], 14);
  EXPECT_EQ(pc_video.color_select, 14);
  EXPECT_EQ(plot_screen_width(), 640);

  plot_set_mode(4, 2, 0);
  plot_pixel(0, 0, 3);
  plot_set_mode(3, 0, 0);
  EXPECT_EQ(pc_video.mode, 3);
  EXPECT_EQ(pc_video.memory[0], 0);
  plot_pixel(0, 0, 3);  // text mode: the graphics routines draw nothing
  EXPECT_EQ(pc_video.memory[0], 0);

  // A register value beyond 63 is skipped, and the shadow keeps the old value.
  plot_set_mode(4, 2, 0);
  // The call before this one left register 0 at 0, so a 70 cut to six bits would show up as 6.
  plot_set_mode(4, 2, 70);
  EXPECT_EQ(pc_video.palette[0], 0);
  EXPECT_EQ(plot_state.palette_shadow[0], 0);
}

TEST(PlotInit, InstallsRoutinesAndTouchesNothingElse) {
  // fresh_surface() is avoided because it already calls plot_init. The saved_clip of -1 is what
  // makes a first plot_world(0) leave the clip flag alone.
  plot_state = pristine_surface();
  EXPECT_EQ(plot_state.saved_clip, -1);
  EXPECT_EQ(plot_state.palette_shadow[8], 0x38);
  plot_line(0, 0, 10, 10, 3);  // no routines yet: nothing happens, nothing breaks
  // Values set before plot_init, to be found unchanged after it.
  plot_viewport(1, 2, 3, 4);
  plot_state.clip_on = 1;
  plot_init();
  EXPECT_EQ(plot_state.video_segment, 0xB800);
  EXPECT_EQ(plot_state.row_bytes, 80);
  EXPECT_NE(plot_state.device.set_pixel, nullptr);
  EXPECT_EQ(plot_state.clip_on, 1);
  EXPECT_EQ(plot_state.clip_rect[3], 4);
  EXPECT_EQ(plot_state.vx0, 1);
}

}  // namespace
