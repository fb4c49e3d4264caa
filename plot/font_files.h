// Font files, read by the ending of their (capitalised) name. All numbers are little-endian.
//
//  "FY", "FYI"  16-byte header, each byte XOR-ed with fy_key[i % 8] (font_files.cpp):
//               'F' 'Y', first_code, last_glyph, cell_width, cell_height, ascent (signed),
//               proportional (0/1), extra_spacing, line_advance, space_advance, 0,
//               glyph data offset (signed 32 bits). A proportional font's widths
//               (last_glyph + 1 bytes) follow the header; the glyphs lie at the offset.
//  "SET"        4-byte header: first_code, glyph count - 1, cell_height (1-32), ascent;
//               then the glyphs, 8 pixels wide, one byte per row.
//  "ESI"        8-byte header: 'E' 'S' 'I' 0x1A, cell_width, cell_height, ascent, first_code;
//               then the glyphs to the end of the file, which must hold whole glyphs (1-256).
//  "GEN"        8-byte header: 'G' 'N', first_code, glyph count (1-96), cell_width,
//               cell_height, ascent, extra_spacing; a proportional font: count widths
//               (1 to cell_width each), then the glyphs.
// Glyphs are stored as in font_slot: rows of (cell_width + 7) / 8 bytes, MSB leftmost.
// Without a field of their own, space_advance is cell_width and line_advance 0.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "plot/plot_text.h"

// Reader results besides 0 (success).
constexpr int16_t font_unknown_suffix = -4;  // the name ends in no known suffix
constexpr int16_t font_short_header = -5;    // the file ends inside the header
constexpr int16_t font_bad_header = -6;      // magic or a header value is wrong
constexpr int16_t font_no_memory = -7;       // the glyphs cannot be stored
constexpr int16_t font_bad_seek = -8;        // a seek in the file failed
constexpr int16_t font_short_glyphs = -9;    // the file ends inside the glyph data
constexpr int16_t font_short_widths = -10;   // the file ends inside the width table

// Reads the font in an open file, choosing the reader by the ending of upper_name.
// On success fills slot (bitmap into storage); on failure leaves slot untouched.
int16_t font_read_file(FILE* file, const char* upper_name, font_slot& slot,
                       std::vector<uint8_t>& storage);
