/*
 * Checks the font readers from end to end: small fonts are composed as byte vectors, written to a
 * scratch directory and loaded through plot_font_load. The tests then compare slot fields, drawn
 * pixels, pen movement or the error code. The sample fonts are shared constants, and the error
 * cases cut or alter them so that a particular check is reached.
 */
#include "plot/font_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plot/plot_test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

// Writes a font file into a scratch directory and returns its path.
std::string fixture(const std::string& name, const bytes& content) {
  // The directory is made once, on the first call, and its name holds the process id so that
  // parallel runs do not overwrite each other's files.
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("plot_fonts_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  std::string path = (dir / name).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bytes scramble(bytes header) {
  // The reader's key is local to font_files.cpp, so this copy has to be kept equal to it.
  const uint8_t key[8] = {0x5A, 0xC3, 0x1F, 0x96, 0x3C, 0xE1, 0x78, 0x2D};
  for (size_t i = 0; i < header.size(); ++i) header[i] ^= key[i % 8];
  return header;
}

// Two glyphs, 10 x 3: an L-shaped mark and a full bar; rows of two bytes.
const bytes glyphs_10x3 = {0x80, 0x00, 0x80, 0x00, 0xFF, 0xC0,
                           0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0};

bytes fy_header(uint8_t proportional, int32_t offset) {
  // Describes two glyphs from 'A', 10 x 3 with ascent 2. The offset is stored low byte first; a
  // proportional font passes 18, which is the 16 header bytes plus 2 widths.
  return scramble({'F', 'Y', 'A', 1, 10, 3, 2, proportional, 1, 4, 6, 0, uint8_t(offset),
                   uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(uint32_t(offset) >> 24)});
}

// One byte per row here: the glyph for '0' is C0 40 and the one for '1' is FF 81.
const bytes set_font = bytes{'0', 1, 2, 1} + bytes{0xC0, 0x40, 0xFF, 0x81};
const bytes esi_font = bytes{'E', 'S', 'I', 0x1A, 10, 3, 2, 'A'} + glyphs_10x3;
const bytes gen_font = bytes{'G', 'N', 'A', 2, 10, 3, 2, 1, 4, 10} + glyphs_10x3;
const bytes fy_font = fy_header(0, 16) + glyphs_10x3;

TEST(FontFiles, EachFormatLoadsAndDraws) {
  struct { const char* name; bytes content; uint8_t first, last, width, height, proportional; } cases[] = {
      {"a.fy", fy_font, 'A', 1, 10, 3, 0},
      {"a.FYI", fy_header(1, 18) + bytes{4, 10} + glyphs_10x3, 'A', 1, 10, 3, 1},
      {"a.set", set_font, '0', 1, 8, 2, 0},
      {"a.esi", esi_font, 'A', 1, 10, 3, 0},
      {"a.gen", gen_font, 'A', 1, 10, 3, 1},
  };
  for (auto& c : cases) {
    fresh_surface();
    std::string path = fixture(c.name, c.content);
    std::string name = path;
    ASSERT_EQ(plot_font_load(2, name.c_str()), 0) << c.name;
    // The fixture names are mostly lower case while suffixes are matched in capitals, so the
    // loader has to capitalise a copy.
    EXPECT_EQ(name, path);  // the caller's name is not changed
    const font_slot& f = font_slots[2];
    EXPECT_EQ(f.first_code, c.first) << c.name;
    EXPECT_EQ(f.last_glyph, c.last) << c.name;
    EXPECT_EQ(f.cell_width, c.width) << c.name;
    EXPECT_EQ(f.cell_height, c.height) << c.name;
    EXPECT_EQ(f.proportional, c.proportional) << c.name;
    EXPECT_EQ(plot_font_check(), -1);
    // The second glyph: a box edge in the SET font, a full bar of its width in the others.
    EXPECT_EQ(plot_char(2, uint8_t(c.first + 1), 40, 50, 3, 0), 1) << c.name;
    // The top row lies at y - ascent: 50 - 1 = 49 for the SET font and 50 - 2 = 48 for the others.
    pixel_set want;
    if (c.width == 8) {
      for (int k = 0; k < 8; ++k) want.insert({40 + k, 49});
      want.insert({{40, 50}, {47, 50}});
    } else {
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 10; ++k) want.insert({40 + k, 48 + r});
    }
    EXPECT_EQ(ink_pixels(), want) << c.name;
    // The codes just below and just above the two glyphs must both be refused.
    EXPECT_EQ(plot_char(2, uint8_t(c.first - 1), 40, 50, 3, 0), -1) << c.name;
    EXPECT_EQ(plot_char(2, uint8_t(c.first + 2), 40, 50, 3, 0), -1) << c.name;
  }
}

TEST(FontFiles, ProportionalWidthsMoveThePen) {
  fresh_surface();
  ASSERT_EQ(plot_font_load(0, fixture("p.gen", gen_font).c_str()), 0);
  plot_text_pos(10, 20);
  // 'A' moves the pen by 4 + 1 and 'B' by 10 + 1, but the blank gets no extra spacing; the pen
  // ends at 41.
  plot_text(0, "AB A", 0, 1, 0);
  // widths 4 and 10, extra spacing 1, blank = cell width 10
  EXPECT_EQ(text_x, 10 + 5 + 11 + 10 + 5);
}

TEST(FontFiles, ReaderErrorCodes) {
  // Apart from its one defect an entry is kept plausible, so that no earlier check answers for it:
  // "tall.set" carries all 2 x 40 glyph bytes, and "count.gen" all 97 widths. In "partial.esi" the
  // 13 data bytes are no multiple of the 6-byte glyph.
  struct { const char* name; bytes content; int16_t code; } cases[] = {
      {"noext.bin", fy_font, -4},
      {"short.fy", bytes(fy_font.begin(), fy_font.begin() + 9), -5},
      {"magic.fy", scramble({'F', 'X', 'A', 1, 10, 3, 2, 0, 0, 0, 0, 0, 16, 0, 0, 0}) + glyphs_10x3, -6},
      {"seek.fy", fy_header(0, -5) + glyphs_10x3, -8},
      {"glyphs.fy", fy_header(0, 16) + bytes(glyphs_10x3.begin(), glyphs_10x3.end() - 1), -9},
      {"widths.fyi", fy_header(1, 18) + bytes{4}, -10},
      {"short.set", {'0', 1, 2}, -5},
      {"tall.set", bytes{'0', 1, 40, 1} + bytes(80, 0), -6},
      {"glyphs.set", bytes{'0', 1, 2, 1} + bytes{1, 2, 3}, -9},
      {"short.esi", {'E', 'S', 'I'}, -5},
      {"magic.esi", bytes{'E', 'S', 'X', 0x1A, 10, 3, 2, 'A'} + glyphs_10x3, -6},
      {"partial.esi", esi_font + bytes{1}, -9},
      {"empty.esi", bytes(esi_font.begin(), esi_font.begin() + 8), -9},
      {"short.gen", {'G', 'N', 'A'}, -5},
      {"count.gen", bytes{'G', 'N', 'A', 97, 10, 3, 2, 1} + bytes(97, 1), -6},
      {"widths.gen", bytes{'G', 'N', 'A', 2, 10, 3, 2, 1, 4}, -10},
      {"width0.gen", bytes{'G', 'N', 'A', 2, 10, 3, 2, 1, 0, 10} + glyphs_10x3, -6},
      {"glyphs.gen", bytes{'G', 'N', 'A', 2, 10, 3, 2, 1, 4, 10} + bytes{0}, -9},
  };
  for (auto& c : cases) {
    fresh_surface();
    EXPECT_EQ(plot_font_load(1, fixture(c.name, c.content).c_str()), c.code) << c.name;
    EXPECT_EQ(plot_font_check(), 0) << c.name;  // a failed load leaves the slot free
  }
}

}  // namespace
