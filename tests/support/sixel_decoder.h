// A small decoder of the sixel images the graphics display sends, for tests:
// DCS params q, raster attributes, colour definitions and selection, repeats,
// graphics carriage return and new line, ST.
#pragma once
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct sixel_rgb {
  int r, g, b;  // percent, as sent
  bool operator==(const sixel_rgb&) const = default;
};

struct sixel_image {
  int width = 0, height = 0;              // from the raster attributes
  std::vector<std::vector<int>> dots;     // [y][x] colour register, -1 where nothing was drawn
  std::map<int, sixel_rgb> registers;     // colour definitions
  bool terminated = false;                // ended with ST
  std::string error;                      // first thing not understood, empty if none
  size_t end = 0;                         // offset just past the image in the input
  int at(int x, int y) const {
    if (y < 0 || size_t(y) >= dots.size() || x < 0 || size_t(x) >= dots[size_t(y)].size()) return -1;
    return dots[size_t(y)][size_t(x)];
  }
};

inline int sixel_number(std::string_view s, size_t& i) {
  int v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
  return v;
}

// Decodes the image whose DCS starts at offset start.
inline sixel_image sixel_decode(std::string_view s, size_t start = 0) {
  sixel_image d;
  if (s.substr(start, 2) != "\x1bP") {
    d.error = "no DCS";
    return d;
  }
  size_t i = s.find('q', start);
  if (i == std::string_view::npos) {
    d.error = "no q";
    return d;
  }
  ++i;
  int x = 0, band = 0, colour = 0;
  auto paint = [&](int bits, int count) {
    for (int k = 0; k < count; ++k, ++x)
      for (int b = 0; b < 6; ++b) {
        if (!(bits & (1 << b))) continue;
        size_t y = size_t(band * 6 + b);
        if (d.dots.size() <= y) d.dots.resize(y + 1);
        if (d.dots[y].size() <= size_t(x)) d.dots[y].resize(size_t(x) + 1, -1);
        d.dots[y][size_t(x)] = colour;
      }
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\x1b') {
      d.terminated = s.substr(i, 2) == "\x1b\\";
      d.end = i + 2;
      return d;
    } else if (c == '"') {
      ++i;
      sixel_number(s, i), ++i;
      sixel_number(s, i), ++i;
      d.width = sixel_number(s, i), ++i;
      d.height = sixel_number(s, i);
    } else if (c == '#') {
      ++i;
      colour = sixel_number(s, i);
      if (i < s.size() && s[i] == ';') {
        ++i;
        if (sixel_number(s, i) != 2 && d.error.empty()) d.error = "colour space not RGB";
        sixel_rgb rgb{};
        ++i, rgb.r = sixel_number(s, i);
        ++i, rgb.g = sixel_number(s, i);
        ++i, rgb.b = sixel_number(s, i);
        d.registers[colour] = rgb;
      }
    } else if (c == '!') {
      ++i;
      int count = sixel_number(s, i);
      if (i < s.size()) paint(s[i] - '?', count);
      ++i;
    } else if (c == '$') {
      x = 0, ++i;
    } else if (c == '-') {
      x = 0, ++band, ++i;
    } else if (c >= '?' && c <= '~') {
      paint(c - '?', 1);
      ++i;
    } else {
      if (d.error.empty()) d.error = "unexpected byte " + std::to_string(int(c)) + " at " + std::to_string(i);
      ++i;
    }
  }
  d.end = s.size();
  return d;
}
