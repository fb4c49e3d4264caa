/*
 * Checks the QR outputs by reading each one back into modules and comparing them with the grid
 * that qr_encode returned. expected_light builds the wanted picture, quiet zone included, straight
 * from the dark flags, so a wrong offset in the drawing code shows up as a difference. The same
 * three texts, one of them with non-ASCII characters, go through the encoding, half block, ASCII
 * and SVG tests.
 */
#include "classroom/qr_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string texts[] = {
    "http://192.168.1.20:8080/",
    "https://classroom.example.org:8443/?token=Zq3xY-8b_Kd0f9LmN2pR7sT1vW4yA6cE",
    "http://[fe80::1]:8080/ Zoë 李",
};

// The light flags of the code with its quiet zone, as each output should show it.
std::vector<std::vector<bool>> expected_light(const qr_code& c) {
  const int n = c.width + 2 * qr_quiet_zone;
  // Starting all light leaves the border of the quiet zone true; the loop below overwrites only
  // the code inside it.
  std::vector<std::vector<bool>> light(n, std::vector<bool>(n, true));
  for (int y = 0; y < c.width; ++y)
    for (int x = 0; x < c.width; ++x) light[y + qr_quiet_zone][x + qr_quiet_zone] = !c.dark[y * c.width + x];
  return light;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline yields no extra empty line after a final newline, so the count equals the number of
  // lines drawn.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(QrText, EncodesWithItsWidth) {
  for (const std::string& t : texts) {
    const qr_code c = qr_encode(t);
    // The smallest QR code has 21 modules a side and each version adds 4, so 21, 25 and 29 all
    // leave no remainder after subtracting 17.
    ASSERT_GE(c.width, 21) << t;
    EXPECT_EQ((c.width - 17) % 4, 0) << "a QR version's side";
    EXPECT_EQ(c.dark.size(), size_t(c.width * c.width));
    EXPECT_EQ(c.dark[0], 1) << "the finder pattern's corner";
  }
  // 3000 bytes are more than the largest QR version holds in byte mode at level M, so this takes
  // the failure path.
  const qr_code too_long = qr_encode(std::string(3000, 'x'));
  EXPECT_EQ(too_long.width, 0);
  EXPECT_EQ(qr_text_utf8(too_long, false), "");
  EXPECT_EQ(qr_svg(too_long), "");
}

// Every module read back from the half blocks, with and without colours.
TEST(QrText, HalfBlocksShowEveryModule) {
  for (const std::string& t : texts)
    for (bool colours : {false, true}) {
      const qr_code c = qr_encode(t);
      const auto light = expected_light(c);
      const int n = int(light.size());
      const std::vector<std::string> lines = lines_of(qr_text_utf8(c, colours));
      // Two module rows share a line and n is odd, so the division rounds up: 29 rows give 15
      // lines.
      ASSERT_EQ(int(lines.size()), (n + 1) / 2) << t;
      for (int row = 0; row < int(lines.size()); ++row) {
        std::string line = lines[row];
        if (colours) {
          ASSERT_EQ(line.rfind("\x1b[97;40m", 0), 0u);
          ASSERT_EQ(line.substr(line.size() - 4), "\x1b[0m");
          // The colour sequence is 8 bytes and the reset 4, so 12 bytes go in all.
          line = line.substr(8, line.size() - 12);
        }
        std::vector<std::pair<bool, bool>> cells;
        for (size_t at = 0; at < line.size();) {
          // A half block is three bytes in UTF-8 and a blank is one, so the position moves on by
          // the glyph's own size.
          const std::string glyph = line[at] == ' ' ? " " : line.substr(at, 3);
          at += glyph.size();
          ASSERT_TRUE(glyph == " " || glyph == "\u2580" || glyph == "\u2584" || glyph == "\u2588") << glyph;
          cells.push_back({glyph == "\u2580" || glyph == "\u2588", glyph == "\u2584" || glyph == "\u2588"});
        }
        ASSERT_EQ(int(cells.size()), n);
        for (int x = 0; x < n; ++x) {
          ASSERT_EQ(cells[x].first, light[2 * row][x]) << t << " at " << x << "," << 2 * row;
          const bool below = 2 * row + 1 < n ? light[2 * row + 1][x] : true;  // past the last row: light
          ASSERT_EQ(cells[x].second, below) << t << " at " << x << "," << 2 * row + 1;
        }
      }
    }
}

TEST(QrText, AsciiShowsEveryModule) {
  for (const std::string& t : texts) {
    const qr_code c = qr_encode(t);
    const auto light = expected_light(c);
    const std::vector<std::string> lines = lines_of(qr_text_ascii(c));
    ASSERT_EQ(lines.size(), light.size());
    for (size_t y = 0; y < lines.size(); ++y) {
      ASSERT_EQ(lines[y].size(), 2 * light.size());
      for (size_t x = 0; x < light.size(); ++x)
        ASSERT_EQ(lines[y].substr(2 * x, 2), light[y][x] ? "##" : "  ") << t << " at " << x << "," << y;
    }
  }
}

// The SVG's path read back as unit squares: exactly the dark modules.
TEST(QrText, SvgShowsEveryModule) {
  for (const std::string& t : texts) {
    const qr_code c = qr_encode(t);
    const auto light = expected_light(c);
    const int n = int(light.size());
    const std::string svg = qr_svg(c);
    const std::string size = std::to_string(n);
    EXPECT_NE(svg.find("viewBox=\"0 0 " + size + " " + size + "\""), std::string::npos);
    EXPECT_NE(svg.find("<rect width=\"" + size + "\" height=\"" + size + "\" fill=\"#fff\"/>"), std::string::npos);
    std::smatch d;
    ASSERT_TRUE(std::regex_search(svg, d, std::regex("<path d=\"([^\"]*)\" fill=\"#000\"/>")));
    // Each run turns its squares from light to dark, so overlapping runs fail at once and missing
    // or surplus ones fail in the final comparison.
    std::vector<std::vector<bool>> drawn_light(n, std::vector<bool>(n, true));
    const std::string path = d[1];
    const std::regex run("M(\\d+) (\\d+)h(\\d+)v1h-(\\d+)z");
    size_t covered = 0;
    for (auto it = std::sregex_iterator(path.begin(), path.end(), run); it != std::sregex_iterator(); ++it) {
      const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), len = std::stoi((*it)[3]);
      // The stroke back must be as long as the stroke forward, or the shape is no rectangle.
      ASSERT_EQ(len, std::stoi((*it)[4]));
      for (int k = 0; k < len; ++k) {
        ASSERT_TRUE(drawn_light[y][x + k]) << "drawn twice";
        drawn_light[y][x + k] = false;
      }
      // The regex iterator silently skips text that does not match; summing the matched lengths
      // exposes such gaps.
      covered += it->length();
    }
    EXPECT_EQ(covered, path.size()) << "nothing in the path but runs";
    EXPECT_EQ(drawn_light, light) << t;
  }
}

}  // namespace
