#include "platform/show/cell_picture.h"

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

// The dot that shows pixel y (or x) when size pixels are shown as n dots: the
// last one whose range of dot_range starts at or before it.
int dot_of(int y, int n, int size) { return int(((int64_t(y) + 1) * n - 1) / size); }

void append_sgr(std::string& out, int code) {
  char buf[12];
  int n = std::snprintf(buf, sizeof buf, "\x1b[%dm", code);
  out.append(buf, size_t(n));
}

// Picture rows per scan line: mode 6 shows each scan line twice.
int scan_rows(const video_picture& pic) { return pic.height >= 400 ? 2 : 1; }

// What one cell shows: braille dots in the colour of value, or a text character.
struct shown {
  uint8_t mask = 0;   // braille dot bits
  uint8_t value = 0;  // pixel value whose colour the cell shows
  char ch = 0;        // a text character, 0 for dots
  uint8_t curve = 0;  // the dots of the highest value, 3: the curve, drawn over the rest
  uint8_t ruled = 0;  // pixel value of the other dots (frame, axes, ticks); 0 none
};

// A cell's curve dots as one ASCII character: a stroke across, down or aslant,
// never one of the ruled lines' characters.
char ascii_curve(uint8_t mask) {
  int count = 0, rows_used = 0, cols_used = 0, row_sum[2] = {0, 0}, col_count[2] = {0, 0}, low_row = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j)
      if (mask & braille_bit[i][j]) {
        ++count, row_sum[i] += j, ++col_count[i];
        rows_used |= 1 << j, cols_used |= 1 << i;
        low_row = std::max(low_row, j);
      }
  int row_count = __builtin_popcount(unsigned(rows_used));
  if (count >= 7) return '#';
  if (cols_used != 3) return row_count >= 2 ? ':' : low_row >= 2 ? '.' : '\'';
  if (row_count == 1) return low_row >= 2 ? '_' : '~';
  // Both columns, several rows: which way the stroke leans.
  int left = row_sum[0] * col_count[1], right = row_sum[1] * col_count[0];
  if (left < right) return '\\';
  if (left > right) return '/';
  return row_count >= 3 ? ':' : '~';
}

// Ruled lines (frame, axes, ticks) in ASCII: '|' where the ink runs on to the
// cell above or below, '-' where it runs on sideways, '+' where both meet.
char ascii_ruled(const std::vector<uint8_t>& masks, int width, int rows, int cx, int cy) {
  auto at = [&](int x, int y) -> uint8_t {
    return x < 0 || y < 0 || x >= width || y >= rows ? 0 : masks[size_t(y) * size_t(width) + size_t(x)];
  };
  const uint8_t m = at(cx, cy);
  bool up = false, down = false, left = false, right = false;
  for (int i = 0; i < 2; ++i) {
    up = up || ((m & braille_bit[i][0]) && (at(cx, cy - 1) & braille_bit[i][3]));
    down = down || ((m & braille_bit[i][3]) && (at(cx, cy + 1) & braille_bit[i][0]));
  }
  for (int j = 0; j < 4; ++j) {
    left = left || ((m & braille_bit[0][j]) && (at(cx - 1, cy) & braille_bit[1][j]));
    right = right || ((m & braille_bit[1][j]) && (at(cx + 1, cy) & braille_bit[0][j]));
  }
  // Inside the cell: a stroke down one column (a tick on the axis in the same
  // cell), or across one row where other rows hold one column only.
  int in_col[2] = {0, 0}, full_rows = 0, half_rows = 0;
  for (int j = 0; j < 4; ++j) {
    bool a = m & braille_bit[0][j], b = m & braille_bit[1][j];
    in_col[0] += a, in_col[1] += b;
    full_rows += a && b;
    half_rows += a != b;
  }
  const bool down_stroke = std::max(in_col[0], in_col[1]) >= 2 && in_col[0] != in_col[1];
  const bool across_stroke = full_rows > 0 && half_rows > 0;
  const bool vertical = up || down || down_stroke, across = left || right || across_stroke;
  if (vertical && across) return '+';
  if (vertical) return '|';
  if (across) return '-';
  return std::max(in_col[0], in_col[1]) >= 2 ? '|' : '-';
}

// The pixel row a text stands on: the middle of its character cells, or the
// row just below it when that is where a line beside the text runs (an axis
// label is centred on its tick to within a pixel either way).
int text_middle_row(const video_text_item& t, const video_picture& pic, const std::vector<uint8_t>& ink) {
  const int mid = (2 * int(t.top) + t.height) * scan_rows(pic) / 2;
  const int x0 = std::max(0, t.x + int(t.advance) * int(t.text.size()));
  const int x1 = std::min(pic.width, x0 + 2 * int(t.advance));
  auto ink_beside = [&](int y) {
    int n = 0;
    if (y < 0 || y >= pic.height) return 0;
    for (int x = x0; x < x1; ++x) n += ink[size_t(y) * size_t(pic.width) + size_t(x)] != 0;
    return n;
  };
  return ink_beside(mid + scan_rows(pic)) > ink_beside(mid) ? mid + scan_rows(pic) : mid;
}

// Lays the texts over the cells: from the cell nearest each text's start, on the
// cell row whose dots show the middle row of its character cells (so a label
// stands on the row of the tick it is centred on) or on the row of a text its
// cells overlap in height, or right after the text it continues.
void place_texts(const video_text_record& texts, const video_picture& pic, const std::vector<uint8_t>& ink,
                 const cell_fit& f, int width, std::vector<shown>& cells) {
  struct placed {
    int row, top, height, x0, x1, col_end;
  };
  std::vector<placed> done;
  for (const video_text_item& t : texts.items) {
    int x1 = t.x + int(t.advance) * int(t.text.size());
    const int mid = text_middle_row(t, pic, ink);
    if (mid < 0 || mid >= pic.height) continue;
    int row = dot_of(mid, f.dots_h, pic.height) / 4;
    int col = int((2 * int64_t(t.x) * f.dots_w + 2 * int64_t(pic.width)) / (4 * int64_t(pic.width)));
    if (row >= f.rows || t.x < 0 || col >= width) continue;
    // A text that starts less than a character after another on its line (a value
    // after its caption, a label's digit after its point) follows it directly.
    bool follows = false;
    for (const placed& p : done) {
      if (p.top == t.top && p.x0 < t.x && t.x < p.x1 + int(t.advance)) {
        row = p.row;
        col = p.col_end;
        follows = true;
      }
      // Texts whose character cells overlap in height (the key prompt beside the
      // axis labels) are one line of text: they share a cell row at every size.
      if (!follows && p.top != t.top && t.top < p.top + p.height && p.top < t.top + int(t.height)) row = p.row;
    }
    // Lines closer than a cell row (the parameters on a small terminal) would
    // overwrite each other: the later one goes to the nearest row free there.
    int end = std::min(width, col + int(t.text.size()));
    auto free_at = [&](int r) {
      for (int c = col; c < end; ++c)
        if (cells[size_t(r) * size_t(width) + size_t(c)].ch) return false;
      return true;
    };
    if (!follows && !free_at(row))
      for (int d = 1; d < f.rows; ++d) {
        if (row + d < f.rows && free_at(row + d)) {
          row += d;
          break;
        }
        if (row - d >= 0 && free_at(row - d)) {
          row -= d;
          break;
        }
      }
    for (size_t k = 0; k < t.text.size() && col + int(k) < width; ++k) {
      char ch = t.text[k];
      shown& c = cells[size_t(row) * size_t(width) + size_t(col) + k];
      c.ch = ch >= 0x20 && ch < 0x7F ? ch : '?';
      c.value = t.colour;
      c.mask = 0;
    }
    done.push_back({row, t.top, int(t.height), t.x, x1, col + int(t.text.size())});
  }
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

std::vector<std::string> cell_picture_render(const video_picture& pic, int cols, int rows, bool utf8,
                                             const video_text_record* texts) {
  cell_fit f = cell_picture_fit(pic, cols, rows);
  std::vector<std::string> out(size_t(f.rows));
  if (f.rows == 0) return out;

  // The ink of the texts is shown as characters, so it leaves the dots.
  const std::vector<uint8_t>* source = &pic.pixels;
  std::vector<uint8_t> without_text;
  if (texts && !texts->items.empty()) {
    without_text = pic.pixels;
    for (const video_text_item& t : texts->items) {
      int x1 = std::min(pic.width, t.x + int(t.advance) * int(t.text.size()));
      int y1 = std::min(pic.height, (t.top + int(t.height)) * scan_rows(pic));
      for (int y = std::max(0, t.top * scan_rows(pic)); y < y1; ++y)
        for (int x = std::max(0, int(t.x)); x < x1; ++x) {
          uint8_t& v = without_text[size_t(y) * size_t(pic.width) + size_t(x)];
          if (v == t.colour) v = 0;
        }
    }
    source = &without_text;
  }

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
        const uint8_t* row = &(*source)[size_t(y) * size_t(pic.width)];
        for (int x = col_first[size_t(dx)]; x < col_last[size_t(dx)]; ++x) v = std::max(v, row[x]);
      }
      dots[size_t(dy) * size_t(f.dots_w) + size_t(dx)] = v;
    }
  }

  // Each cell: its dots and their colour, or a text character.
  const int width = std::max(f.cols, cols);
  std::vector<shown> cells(size_t(width) * size_t(f.rows));
  for (int cy = 0; cy < f.rows; ++cy)
    for (int cx = 0; cx < f.cols; ++cx) {
      shown& c = cells[size_t(cy) * size_t(width) + size_t(cx)];
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) {
          int dx = 2 * cx + i, dy = 4 * cy + j;
          if (dx >= f.dots_w || dy >= f.dots_h) continue;
          uint8_t v = dots[size_t(dy) * size_t(f.dots_w) + size_t(dx)];
          if (v == 0) continue;
          c.mask = uint8_t(c.mask | braille_bit[i][j]);
          c.value = std::max(c.value, v);
          if (v == 3) c.curve = uint8_t(c.curve | braille_bit[i][j]);
          else c.ruled = std::max(c.ruled, v);
        }
    }
  if (texts) place_texts(*texts, pic, *source, f, width, cells);
  // Without UTF-8 the ruled lines are drawn by how their dots run on to the
  // next cells, and the curve never takes the place of a ruled line's character.
  std::vector<uint8_t> ruled_masks;
  if (!utf8) {
    ruled_masks.resize(cells.size());
    for (size_t i = 0; i < cells.size(); ++i)
      ruled_masks[i] = cells[i].ch ? 0 : uint8_t(cells[i].mask & ~cells[i].curve);
  }

  int fg_code[4];
  for (int i = 0; i < 4; ++i) fg_code[i] = cell_sgr_colour(pic.colours[i]);
  const int bg_code = fg_code[0] + 10;
  for (int cy = 0; cy < f.rows; ++cy) {
    std::string& s = out[size_t(cy)];
    char start[16];
    s.append(start, size_t(std::snprintf(start, sizeof start, "\x1b[0;%dm", bg_code)));  // each row stands alone
    // A row is as wide as the picture, or up to the last text character beyond it.
    int end = f.cols;
    for (int cx = f.cols; cx < width; ++cx)
      if (cells[size_t(cy) * size_t(width) + size_t(cx)].ch) end = cx + 1;
    int fg_now = -1;
    for (int cx = 0; cx < end; ++cx) {
      const shown& c = cells[size_t(cy) * size_t(width) + size_t(cx)];
      if (c.ch) {
        if (c.ch != ' ' && fg_code[c.value] != fg_now) append_sgr(s, fg_now = fg_code[c.value]);
        s += c.ch;
        continue;
      }
      if (c.mask == 0) {
        s += ' ';
        continue;
      }
      if (!utf8) {
        const bool ruled = ruled_masks[size_t(cy) * size_t(width) + size_t(cx)] != 0;
        const int value = ruled ? c.ruled : 3;
        if (fg_code[value] != fg_now) append_sgr(s, fg_now = fg_code[value]);
        s += ruled ? ascii_ruled(ruled_masks, width, f.rows, cx, cy) : ascii_curve(c.curve);
        continue;
      }
      if (fg_code[c.value] != fg_now) append_sgr(s, fg_now = fg_code[c.value]);
      // U+2800 + mask in UTF-8.
      unsigned cp = 0x2800u + c.mask;
      s += char(0xE0 | (cp >> 12));
      s += char(0x80 | ((cp >> 6) & 0x3F));
      s += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}
