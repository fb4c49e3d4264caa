// The built-in bitmap fonts: one byte per glyph row, most significant bit leftmost.
#pragma once
#include <cstdint>

extern const uint8_t* const font8x8;   // 256 glyphs of 8 rows; codes 128-255 are blank
extern const uint8_t* const font8x14;  // the 8 x 8 glyphs stretched to 14 rows
extern const uint8_t* const font8x16;  // the 8 x 8 glyphs doubled to 16 rows
