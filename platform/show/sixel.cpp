#include "platform/show/sixel.h"

#include <cstdint>
#include <cstdio>

namespace {

void append_int(std::string& out, int v) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%d", v);
  out.append(buf, size_t(n));
}

// A run of one sixel character: repeats of four or more use "!count".
void append_run(std::string& out, char ch, int count) {
  if (count >= 4) {
    out += '!';
    append_int(out, count);
    out += ch;
  } else {
    out.append(size_t(count), ch);
  }
}

int percent(uint8_t v) { return (v * 100 + 127) / 255; }

}  // namespace

void sixel_encode(std::string& out, const video_picture& pic, int scale, int y0, int y1) {
  if (scale < 1 || pic.width <= 0 || y1 <= y0) return;
  const int out_w = pic.width * scale;
  // P2 = 1: dots given as 0 keep what is under them; every dot has exactly one colour,
  // so the image is opaque anyway. Raster attributes ask for square dots.
  out += "\x1bP0;1;0q\"1;1;";
  append_int(out, out_w);
  out += ';';
  append_int(out, y1 - y0);
  for (int c = 0; c < pic.colour_count; ++c) {
    out += '#';
    append_int(out, c);
    out += ";2;";
    append_int(out, percent(pic.colours[c].r));
    out += ';';
    append_int(out, percent(pic.colours[c].g));
    out += ';';
    append_int(out, percent(pic.colours[c].b));
  }
  // Per band: the six bits of each source column for each colour.
  std::string bits[4];
  for (int band = y0; band < y1; band += 6) {
    if (band > y0) out += '-';
    for (auto& b : bits) b.assign(size_t(pic.width), 0);
    bool present[4] = {};
    for (int i = 0; i < 6 && band + i < y1; ++i) {
      int src = (band + i) / scale;  // rows below the picture are background
      const uint8_t* row = src < pic.height ? &pic.pixels[size_t(src) * size_t(pic.width)] : nullptr;
      for (int x = 0; x < pic.width; ++x) {
        int c = row ? row[x] & 3 : 0;
        bits[c][size_t(x)] = char(bits[c][size_t(x)] | (1 << i));
        present[c] = true;
      }
    }
    bool first = true;
    for (int c = 0; c < pic.colour_count; ++c) {
      if (!present[c]) continue;
      if (!first) out += '$';
      first = false;
      out += '#';
      append_int(out, c);
      // Trailing empty columns need not be sent.
      int end = pic.width;
      while (end > 0 && bits[c][size_t(end - 1)] == 0) --end;
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && bits[c][size_t(x + run)] == bits[c][size_t(x)]) ++run;
        append_run(out, char('?' + bits[c][size_t(x)]), run * scale);
        x += run;
      }
    }
  }
  out += "\x1b\\";
}
