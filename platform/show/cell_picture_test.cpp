// The braille rendering: size, colours in the right cells, and ink kept when shrinking.
#include "platform/show/cell_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct shown_cell {
  unsigned dots;  // braille dot bits, 0 for a blank
  int fg, bg;     // SGR colours in force
};

// Reads one rendered row back into cells, as a terminal would lay them out.
std::vector<shown_cell> parse_row(const std::string& s) {
  std::vector<shown_cell> cells;
  int fg = 39, bg = 49;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    if (c == 0x1b) {
      EXPECT_EQ(s[i + 1], '[');
      size_t m = s.find('m', i);
      std::string params = s.substr(i + 2, m - i - 2);
      for (size_t at = 0; at <= params.size();) {
        size_t semi = std::min(params.find(';', at), params.size());
        int code = std::stoi(params.substr(at, semi - at));
        if (code == 0) fg = 39, bg = 49;
        else if (code >= 40) bg = code;
        else fg = code;
        at = semi + 1;
      }
      i = m + 1;
    } else if (c == ' ') {
      cells.push_back({0, fg, bg});
      ++i;
    } else {
      EXPECT_EQ(c, 0xE2);
      unsigned cp = (unsigned(c & 0x0F) << 12) | (unsigned(s[i + 1] & 0x3F) << 6) | unsigned(s[i + 2] & 0x3F);
      EXPECT_GE(cp, 0x2801u);
      EXPECT_LE(cp, 0x28FFu);
      cells.push_back({cp - 0x2800, fg, bg});
      i += 3;
    }
  }
  return cells;
}

// The chart's colours: black, cyan, magenta, light grey.
video_picture blank_picture() {
  video_picture p;
  p.width = 320;
  p.height = 200;
  p.colour_count = 4;
  p.colours[0] = ega_colour(0);
  p.colours[1] = ega_colour(3);
  p.colours[2] = ega_colour(5);
  p.colours[3] = ega_colour(7);
  p.pixels.assign(320 * 200, 0);
  return p;
}

void set(video_picture& p, int x, int y, uint8_t v) { p.pixels[size_t(y) * 320 + size_t(x)] = v; }

TEST(CellPicture, FitsTheLargestSizeThatKeepsPixelsSquare) {
  struct fit_case {
    int cols, rows, dots_w, dots_h, cells_w, cells_h;
  } cases[] = {
      {160, 50, 320, 200, 160, 50},  // one pixel per dot
      {80, 25, 160, 100, 80, 25},    // halved
      {200, 60, 320, 200, 160, 50},  // room for 1.2 times: kept one to one
      {330, 110, 640, 400, 320, 100},  // enlarged by a whole factor
      {40, 50, 80, 50, 40, 13},      // width-bound
      {1, 1, 2, 1, 1, 1},
  };
  video_picture p = blank_picture();
  for (const fit_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    cell_fit f = cell_picture_fit(p, c.cols, c.rows);
    EXPECT_EQ(f.dots_w, c.dots_w);
    EXPECT_EQ(f.dots_h, c.dots_h);
    EXPECT_EQ(f.cols, c.cells_w);
    EXPECT_EQ(f.rows, c.cells_h);
    std::vector<std::string> rows = cell_picture_render(p, c.cols, c.rows);
    ASSERT_EQ(int(rows.size()), c.cells_h);
    EXPECT_EQ(int(parse_row(rows[0]).size()), c.cells_w);
  }
}

TEST(CellPicture, OneToOneShowsEachPixelAsItsDotInItsColour) {
  video_picture p = blank_picture();
  set(p, 0, 0, 1);      // cell (0, 0), dot 1
  set(p, 3, 6, 2);      // cell (1, 1), right column, third row: dot 6
  set(p, 319, 199, 3);  // last cell, dot 8
  set(p, 318, 196, 3);  // last cell, dot 1
  std::vector<std::string> rows = cell_picture_render(p, 160, 50);
  ASSERT_EQ(rows.size(), 50u);
  std::vector<shown_cell> r0 = parse_row(rows[0]), r1 = parse_row(rows[1]), r49 = parse_row(rows[49]);
  EXPECT_EQ(r0[0].dots, 0x01u);
  EXPECT_EQ(r0[0].fg, 36);
  EXPECT_EQ(r1[1].dots, 0x20u);
  EXPECT_EQ(r1[1].fg, 35);
  EXPECT_EQ(r49[159].dots, 0x81u);
  EXPECT_EQ(r49[159].fg, 37);
  // Everything else is blank on the background colour.
  int inked = 0;
  for (const std::string& row : rows)
    for (const shown_cell& c : parse_row(row)) {
      inked += c.dots != 0;
      EXPECT_EQ(c.bg, 40);
    }
  EXPECT_EQ(inked, 3);
}

TEST(CellPicture, ShrunkPictureKeepsOnePixelLinesAndTheHighestColourWins) {
  video_picture p = blank_picture();
  for (int x = 0; x < 320; ++x) set(p, x, 101, 1);  // axis: a one-pixel row
  for (int y = 0; y < 200; ++y) set(p, 201, y, 2);  // text colour: a one-pixel column
  set(p, 40, 101, 3);                               // curve pixel on the axis
  // 80 x 25: two pixels per dot each way.
  std::vector<std::string> rows = cell_picture_render(p, 80, 25);
  ASSERT_EQ(rows.size(), 25u);
  // Pixel row 101 is dot row 50, the third dot row of cell row 12.
  std::vector<shown_cell> r12 = parse_row(rows[12]);
  for (int cx = 0; cx < 80; ++cx) {
    SCOPED_TRACE(cx);
    EXPECT_TRUE(r12[size_t(cx)].dots & 0x24) << "axis dot missing";
  }
  EXPECT_EQ(r12[10].fg, 37);  // curve over axis (pixel 40 -> dot 20 -> cell 10)
  EXPECT_EQ(r12[11].fg, 36);  // axis alone
  EXPECT_EQ(r12[50].fg, 35);  // pixel column 201 -> dot 100 -> cell 50: text over axis
  for (int cy = 0; cy < 25; ++cy) {
    std::vector<shown_cell> r = parse_row(rows[size_t(cy)]);
    EXPECT_TRUE(r[50].dots & 0x47) << "column dot missing in row " << cy;
  }
}

TEST(CellPicture, SgrColoursOfThePaletteValues) {
  struct colour_case {
    uint8_t ega;
    int sgr;
  } cases[] = {{0, 30}, {1, 34}, {2, 32}, {3, 36}, {4, 31}, {5, 35}, {7, 37},
               {0x38, 90}, {0x3B, 96}, {0x3E, 93}, {0x3F, 97}, {0x14, 33}};
  for (const colour_case& c : cases) EXPECT_EQ(cell_sgr_colour(ega_colour(c.ega)), c.sgr) << int(c.ega);
}

// A rendered row without its colour changes; fg_at[i] is the colour of character i.
std::string plain_row(const std::string& s, std::vector<int>* fg_at = nullptr) {
  std::string out;
  int fg = 39;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') {
      size_t m = s.find('m', i);
      std::string params = s.substr(i + 2, m - i - 2);
      size_t semi = params.rfind(';');
      int code = std::stoi(semi == std::string::npos ? params : params.substr(semi + 1));
      if (code >= 30 && code < 40) fg = code;
      i = m + 1;
      continue;
    }
    size_t len = (uint8_t(s[i]) & 0x80) ? 3 : 1;
    out += s.substr(i, len);
    if (fg_at) fg_at->push_back(fg);
    i += len;
  }
  return out;
}

TEST(CellPicture, TextsShowAsCharactersAndLeaveTheDots) {
  video_picture p = blank_picture();
  for (int x = 0; x < 320; ++x) set(p, x, 101, 1);  // axis
  video_text_record texts;
  // "AB" at (100, 50) in colour 2, its glyph boxes inked; "CD" right after it.
  texts.items.push_back({100, 50, 8, 8, 2, "AB"});
  texts.items.push_back({116, 50, 8, 8, 3, "CD"});
  for (int y = 50; y < 58; ++y)
    for (int x = 100; x < 132; ++x) set(p, x, y, x < 116 ? 2 : 3);
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    // 80 x 25: 4 x 8 pixels a cell; the texts' middle row 54 is on cell row 6, x = 100 on column 25.
    std::vector<std::string> rows = cell_picture_render(p, 80, 25, utf8, &texts);
    std::vector<int> fg;
    std::string row6 = plain_row(rows[6], &fg);
    EXPECT_EQ(row6, std::string(25, ' ') + "ABCD" + std::string(51, ' ')) << "ink gone from the dots";
    EXPECT_EQ(fg[25], 35);
    EXPECT_EQ(fg[27], 37);
    std::string axis = plain_row(rows[12]);
    std::string want;
    for (int i = 0; i < 80; ++i) want += utf8 ? "\xe2\xa0\xa4" : "-";  // dots 3 and 6; a stroke across
    EXPECT_EQ(axis, want);
  }
  // Without the record the same pixels are dots.
  EXPECT_NE(plain_row(cell_picture_render(p, 80, 25)[6]).find("\xe2"), std::string::npos);
}

}  // namespace
