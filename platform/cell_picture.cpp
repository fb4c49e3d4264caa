#include "platform/cell_picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Braille dot bits by (column, row) within a cell.
constexpr uint8_t braille_bit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

// The source pixels [first, last) that dot d of n covers when size pixels are shown as n dots.
void dot_range(int d, int n, int size, int& first, int& last) {
  first = int(int64_t(d) * size / n);
  last = int(int64_t(d + 1) * size / n);
  if (last <= first) last = first + 1;
}

void append_sgr(std::string& out, int code) {
  char buf[12];
  int n = std::snprintf(buf, sizeof buf, "\x1b[%dm", code);
  out.append(buf, size_t(n));
}

}  // namespace

int cell_sgr_colour(rgb_colour c) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    rgb_colour k = cga_colour(uint8_t(i));
    long dr = c.r - k.r, dg = c.g - k.g, db = c.b - k.b;
    long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  // CGA numbers blue as bit 0 and red as bit 2; SGR the other way round.
  int ansi = ((best & 4) >> 2) | (best & 2) | ((best & 1) << 2);
  return (best & 8 ? 90 : 30) + ansi;
}

cell_fit cell_picture_fit(const video_picture& pic, int cols, int rows) {
  cell_fit f{0, 0, 0, 0};
  if (pic.width <= 0 || pic.height <= 0 || cols <= 0 || rows <= 0) return f;
  int64_t aw = 2 * int64_t(cols), ah = 4 * int64_t(rows);
  if (aw * pic.height <= ah * pic.width) {
    f.dots_w = int(aw);
    f.dots_h = int(aw * pic.height / pic.width);
  } else {
    f.dots_h = int(ah);
    f.dots_w = int(ah * pic.width / pic.height);
  }
  // Enlarged only by whole factors, as the sixel picture is: every pixel then
  // keeps the same number of dots, so lines and letters stay even.
  if (f.dots_w >= pic.width) {
    int64_t factor = std::min(aw / pic.width, ah / pic.height);
    f.dots_w = int(factor * pic.width);
    f.dots_h = int(factor * pic.height);
  }
  f.dots_w = std::max(f.dots_w, 1);
  f.dots_h = std::max(f.dots_h, 1);
  f.cols = (f.dots_w + 1) / 2;
  f.rows = (f.dots_h + 3) / 4;
  return f;
}

std::vector<std::string> cell_picture_render(const video_picture& pic, int cols, int rows, bool utf8) {
  cell_fit f = cell_picture_fit(pic, cols, rows);
  std::vector<std::string> out(size_t(f.rows));
  if (f.rows == 0) return out;

  // Dot values: the highest pixel value under each dot, row of dots by row of dots.
  std::vector<int> col_first(size_t(f.dots_w)), col_last(size_t(f.dots_w));
  for (int d = 0; d < f.dots_w; ++d) dot_range(d, f.dots_w, pic.width, col_first[size_t(d)], col_last[size_t(d)]);
  std::vector<uint8_t> dots(size_t(f.dots_w) * size_t(f.dots_h));
  for (int dy = 0; dy < f.dots_h; ++dy) {
    int y0, y1;
    dot_range(dy, f.dots_h, pic.height, y0, y1);
    for (int dx = 0; dx < f.dots_w; ++dx) {
      uint8_t v = 0;
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = &pic.pixels[size_t(y) * size_t(pic.width)];
        for (int x = col_first[size_t(dx)]; x < col_last[size_t(dx)]; ++x) v = std::max(v, row[x]);
      }
      dots[size_t(dy) * size_t(f.dots_w) + size_t(dx)] = v;
    }
  }

  int fg_code[4];
  for (int i = 0; i < 4; ++i) fg_code[i] = cell_sgr_colour(pic.colours[i]);
  const int bg_code = fg_code[0] + 10;
  for (int cy = 0; cy < f.rows; ++cy) {
    std::string& s = out[size_t(cy)];
    char start[16];
    s.append(start, size_t(std::snprintf(start, sizeof start, "\x1b[0;%dm", bg_code)));  // each row stands alone
    int fg_now = -1;
    for (int cx = 0; cx < f.cols; ++cx) {
      uint8_t mask = 0, top = 0;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) {
          int dx = 2 * cx + i, dy = 4 * cy + j;
          if (dx >= f.dots_w || dy >= f.dots_h) continue;
          uint8_t v = dots[size_t(dy) * size_t(f.dots_w) + size_t(dx)];
          if (v == 0) continue;
          mask = uint8_t(mask | braille_bit[i][j]);
          top = std::max(top, v);
        }
      if (mask == 0) {
        s += ' ';
        continue;
      }
      if (fg_code[top] != fg_now) append_sgr(s, fg_now = fg_code[top]);
      if (!utf8) {
        s += '#';
        continue;
      }
      // U+2800 + mask in UTF-8.
      unsigned cp = 0x2800u + mask;
      s += char(0xE0 | (cp >> 12));
      s += char(0x80 | ((cp >> 6) & 0x3F));
      s += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}
