/*
 * Draws the chart into the adapter's memory and reads the pixels back, checking frame, labels,
 * panel, curve and closing against fixed coordinates. Each test starts with fresh_chart, because
 * the adapter, plot_state and interval_state are shared by the whole process; chart_setup must
 * follow before a level is shown. Expected lettering is built from font8x8 by text_ink, so it does
 * not depend on the chart's own text drawing. The last test compares the full picture with a kept
 * text file and writes a PNG of the differences when they disagree.
 */
#include "covercal/chart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "covercal/coverage.h"
#include "plot/font8x8.h"
#include "platform/pc/video_picture.h"
#include "plot/png_file.h"
#include "plot/plot_test_support.h"

namespace {

// Makes the pristine_surface() call during static initialisation, before a test here has changed
// plot_state.
const bool pristine_taken = (pristine_surface(), true);

void set_interval(int16_t n, int16_t r, int16_t s) {
  interval_state = interval_record{};
  interval_state.sizsam = n;
  interval_state.lower = r;
  interval_state.upper = s;
  interval_state.order_gap = int16_t(s - r);
}

// A fresh program state: the surface as at start-up, in text mode, fonts unloaded.
void fresh_chart(int16_t n = 50, int16_t r = 0, int16_t s = 50) {
  fresh_surface(3);
  plot_state = pristine_surface();
  set_interval(n, r, s);
}

// The driver's calls for all seven levels; confidences given, or computed when null.
void run_levels(const double* confidences) {
  for (int16_t i = 0; i < content_level_count; ++i) {
    chart_show_level(i);
    // The comma expression computes the level first and then reads the result from interval_state;
    // with given confidences nothing is computed.
    double c = confidences ? confidences[i] : (coverage_confidence(i), interval_state.current_confidence);
    chart_show_result(i, c);
    chart_prompt(i);
  }
  chart_finish();
}

// A picture to look at beside a failure, pixel for pixel.
void write_png(const std::string& path, const video_picture& p) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f && !png_write(f, p, 1)) ADD_FAILURE() << "could not write " << path;
  if (f) fclose(f);
}

// Pixels of text drawn with the 8 x 8 font, reference point (x, y), blanks skipped.
pixel_set text_ink(int x, int y, const std::string& text) {
  // y is not the top of the cell: glyph rows run from y - 6 to y + 1, so y = 16 covers rows 10 to
  // 17. The high bit of a font byte is the leftmost pixel.
  pixel_set s;
  for (size_t i = 0; i < text.size(); ++i)
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k)
        if (font8x8[uint8_t(text[i]) * 8 + r] & (0x80 >> k)) s.insert({x + 8 * int(i) + k, y - 6 + r});
  return s;
}

// The cells of a text field hold exactly its glyphs in the colour, nothing else.
void expect_field(int x, int y, const std::string& text, int colour, size_t cells = 0) {
  // cells widens the check past the text: with an empty text and 14 cells, a strip of 112 x 8
  // pixels must be all background, which shows that an old value was fully erased.
  pixel_set ink = text_ink(x, y, text);
  cells = std::max(cells, text.size());
  for (int py = y - 6; py < y + 2; ++py)
    for (int px = x; px < x + 8 * int(cells); ++px)
      ASSERT_EQ(plot_get_pixel(px, py), ink.count({px, py}) ? colour : 0)
          << "\"" << text << "\" at " << px << "," << py;
}

TEST(Chart, SetupDrawsFrameTicksAndLabels) {
  fresh_chart();
  chart_setup();
  EXPECT_EQ(plot_state.video_mode, 4);
  EXPECT_EQ(plot_state.world_on, 0);
  EXPECT_EQ(plot_state.clip_on, 0);
  for (int x = 28; x <= 188; ++x) {
    EXPECT_EQ(plot_get_pixel(x, 6), 1) << x;
    EXPECT_EQ(plot_get_pixel(x, 183), 1) << x;
  }
  for (int y = 6; y <= 183; ++y) {
    EXPECT_EQ(plot_get_pixel(28, y), 1) << y;
    EXPECT_EQ(plot_get_pixel(188, y), 1) << y;
  }
  EXPECT_EQ(plot_get_pixel(27, 6), 0);
  EXPECT_EQ(plot_get_pixel(189, 183), 0);
  // Confidence 0 lies on row 178 and 1 on row 10, so 0.2 falls 33.6 rows up, at tick 144.
  for (int row : {178, 144, 110, 77, 43}) {
    for (int x = 28; x <= 32; ++x) EXPECT_EQ(plot_get_pixel(x, row), 1) << x << "," << row;
    EXPECT_EQ(plot_get_pixel(33, row), 0) << row;
  }
  for (int col : {32, 63, 93, 124, 154}) {
    for (int y = 178; y <= 183; ++y) EXPECT_EQ(plot_get_pixel(col, y), 1) << col << "," << y;
    EXPECT_EQ(plot_get_pixel(col, 177), 0) << col;
  }
  EXPECT_EQ(plot_get_pixel(185, 182), 0);  // no tick at 1000

  // Labels: left of the frame and below it, the only ink there.
  pixel_set labels;
  const char digits[] = "02468";
  // Each label is a point with its digit 6 pixels to the right, 26 and 32 for the first one below
  // the frame. The 8-pixel cells overlap, so the ink is merged into one set.
  int rows[] = {179, 146, 112, 78, 45}, points[] = {26, 57, 87, 118, 148}, cols[] = {32, 63, 93, 124, 154};
  for (int k = 0; k < 5; ++k) {
    for (auto& s : {text_ink(11, rows[k], "."), text_ink(17, rows[k], std::string(1, digits[k])),
                    text_ink(points[k], 193, "."), text_ink(cols[k], 193, std::string(1, digits[k]))})
      labels.insert(s.begin(), s.end());
  }
  // The scan stops before x = 200, where the panel's text begins. Comparing whole sets fails on a
  // missing label pixel as well as on stray ink.
  pixel_set outside;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if ((x < 28 || y > 183) && plot_get_pixel(x, y)) {
        EXPECT_EQ(plot_get_pixel(x, y), 1);
        outside.insert({x, y});
      }
  EXPECT_EQ(outside, labels);
}

TEST(Chart, SetupDrawsThePanel) {
  // Numbers of three, one and two digits show the padding to six places, and being different they
  // reveal swapped fields.
  fresh_chart(123, 7, 99);
  chart_setup();
  expect_field(200, 16, "Tolerance", 1);
  expect_field(200, 30, "Interval...", 1);
  expect_field(200, 50, "Content vs", 2);
  expect_field(200, 64, "Confidence", 2);
  expect_field(200, 92, "sizsam=   123", 3);
  expect_field(200, 102, "lower =     7", 3);
  expect_field(200, 112, "upper =    99", 3);
  expect_field(200, 140, "CONT.=", 2, 13);  // the value fields are still empty
  expect_field(200, 156, "CONF.=", 2, 13);
  expect_field(200, 190, "", 0, 15);
}

TEST(Chart, CurvePointsAndValueFields) {
  fresh_chart();
  chart_setup();
  // Given values put the points on known rows: 1.0 at 10, 0.5 halfway at 94, 0.0 at 178. 0.0004
  // must print as 0.0% and land on the same row as 0.0.
  const double confidences[] = {1.0, 1.0, 1.0, 1.0, 0.5, 0.0, 0.0004};
  struct { int16_t world_x; int col, row; const char *level, *conf; } points[] = {
      {200, 63, 10, " 20.0%", "100.0%"}, {400, 93, 10, " 40.0%", "100.0%"},
      {600, 124, 10, " 60.0%", "100.0%"}, {800, 154, 10, " 80.0%", "100.0%"},
      {899, 170, 94, " 90.0%", " 50.0%"}, {949, 177, 178, " 95.0%", "  0.0%"},
      {990, 183, 178, " 99.0%", "  0.0%"},
  };
  for (int16_t i = 0; i < 7; ++i) {
    chart_show_level(i);
    expect_field(248, 140, points[i].level, 2);
    expect_field(248, 156, "", 0, 6);  // the old confidence is erased before the computation
    expect_field(200, 190, "", 0, 14);  // and so is the key prompt
    chart_show_result(i, confidences[i]);
    expect_field(248, 156, points[i].conf, 2);
    EXPECT_EQ(plot_state.cur_x, points[i].world_x) << i;
    EXPECT_EQ(plot_get_pixel(points[i].col, points[i].row), 3) << "level " << i;
    EXPECT_EQ(plot_state.world_on, 1);  // the segment leaves world coordinates on
    chart_prompt(i);
    EXPECT_EQ(plot_state.world_on, 0);
    // The seventh level gets no prompt; chart_finish writes the closing one in the same place.
    if (i < 6) expect_field(200, 190, "press a KEY...", 3);
    else expect_field(200, 190, "", 0, 14);
  }
  // The first four confidences are all 1.0, so the curve must be unbroken from content 0 to 80%,
  // columns 32 to 154.
  for (int x = 32; x <= 154; ++x) EXPECT_EQ(plot_get_pixel(x, 10), 3) << x;  // along the top
  EXPECT_EQ(plot_get_pixel(32, 10), 3);  // the curve starts at content 0, confidence 1
  chart_finish();
  expect_field(200, 190, "any KEY...EXIT", 3);
}

TEST(Chart, CloseReturnsToClearedTextMode) {
  fresh_chart();
  chart_setup();
  run_levels(nullptr);
  chart_close();
  EXPECT_EQ(pc_video.mode, 3);
  EXPECT_EQ(plot_state.video_mode, 3);
  for (uint8_t b : pc_video.memory) ASSERT_EQ(b, 0);
}

// The whole picture at the last key wait for n = 50, r = 0, s = 50, against the kept one.
TEST(Chart, WholePictureMatchesTheKeptOne) {
  const std::string kept = std::string(TEST_SOURCE_DIR) + "/tests/data/chart_n50_r0_s50.txt";
  fresh_chart();
  chart_setup();
  run_levels(nullptr);
  video_picture taken;
  video_picture_take(pc_video, taken);
  const std::vector<uint8_t>& picture = taken.pixels;
  const int w = taken.width, h = taken.height;
  ASSERT_EQ(w, 320);

  // Setting this variable, even to nothing, replaces the kept picture with what the chart draws
  // now. The test is then skipped, not passed, as nothing was compared.
  if (std::getenv("CHART_PICTURE_WRITE")) {
    std::ofstream out(kept);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) out << char('0' + picture[size_t(y) * w + x]);
      out << '\n';
    }
    const std::string png = std::string(TEST_BINARY_DIR) + "/chart_n50_r0_s50.png";
    write_png(png, taken);
    GTEST_SKIP() << "wrote " << kept << " and " << png << "; look at the picture before keeping it";
  }

  std::ifstream in(kept);
  ASSERT_TRUE(in) << "missing " << kept;
  std::vector<uint8_t> want;
  std::string line;
  // One digit per pixel, its colour index; getline drops the line ends, so want has the same
  // row-by-row layout as picture.
  while (std::getline(in, line))
    for (char c : line) want.push_back(uint8_t(c - '0'));
  ASSERT_EQ(want.size(), picture.size());

  // Differences in red over the expected picture, dimmed.
  video_picture diff = taken;
  diff.colours[1] = {80, 80, 80};
  diff.colours[2] = {255, 0, 0};
  diff.colour_count = 3;
  int count = 0, first = -1;
  for (size_t i = 0; i < picture.size(); ++i) {
    diff.pixels[i] = want[i] ? 1 : 0;
    if (picture[i] != want[i]) {
      diff.pixels[i] = 2;
      // An index in row order: 3210 in a picture 320 wide is reported as (10, 10).
      if (first < 0) first = int(i);
      ++count;
    }
  }
  if (count) {
    const std::string png = std::string(TEST_BINARY_DIR) + "/chart_n50_r0_s50_diff.png";
    write_png(png, diff);
    ADD_FAILURE() << count << " pixels differ, the first at (" << first % w << ", " << first / w
                  << "): expected " << int(want[size_t(first)]) << ", drawn "
                  << int(picture[size_t(first)]) << "; differences shown in red in " << png;
  }
}

}  // namespace
