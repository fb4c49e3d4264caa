/*
 * Turns a font file into a font_slot plus the glyph bytes that it points to. font_read_file picks
 * a reader by the suffix of the name; the reader checks the header, lets set_cell derive the cell
 * geometry and reads_glyphs size its buffer from that. Results are built in local objects and
 * handed to the caller only after a reader returns 0, so a failed load changes neither slot nor
 * storage.
 */
#include "plot/font_files.h"

#include <cstring>
#include <new>
#include <string_view>

namespace {

// Unscrambles the FY header; chosen once, kept so old files stay readable.
constexpr uint8_t fy_key[8] = {0x5A, 0xC3, 0x1F, 0x96, 0x3C, 0xE1, 0x78, 0x2D};

bool read_bytes(FILE* file, uint8_t* to, size_t n) { return std::fread(to, 1, n, file) == n; }

// Cell geometry shared by every reader; false when the sizes cannot make a font.
bool set_cell(font_slot& f, int first_code, int glyph_count, int width, int height, int ascent) {
  // The count stops at 256 because last_glyph keeps count - 1 in one byte.
  if (glyph_count < 1 || glyph_count > 256 || width < 1 || height < 1) return false;
  // Clearing first leaves fields that a format does not carry, such as line_advance, at 0.
  f = font_slot{};
  f.first_code = uint8_t(first_code);
  f.last_glyph = uint8_t(glyph_count - 1);
  f.cell_width = uint8_t(width);
  f.cell_height = uint8_t(height);
  f.ascent = int8_t(ascent);
  // Rows are rounded up to whole bytes: a 10 x 3 cell takes (10 + 7) / 8 = 2 bytes a row and 6 a
  // glyph.
  f.glyph_row_bytes = uint16_t((width + 7) / 8);
  f.glyph_bytes = uint16_t(f.glyph_row_bytes * height);
  f.space_advance = uint8_t(width);
  return true;
}

// Reads the glyphs of f from the file's position into storage.
int16_t read_glyphs(FILE* file, const font_slot& f, std::vector<uint8_t>& storage) {
  size_t size = size_t(f.glyph_bytes) * (f.last_glyph + 1u);
  try {
    storage.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return font_no_memory;
  }
  return read_bytes(file, storage.data(), size) ? 0 : font_short_glyphs;
}

int16_t read_widths(FILE* file, font_slot& f) {
  // The widths are read from the current position, so this must run straight after the header.
  if (!read_bytes(file, f.widths, f.last_glyph + 1u)) return font_short_widths;
  for (int g = 0; g <= f.last_glyph; ++g)
    if (f.widths[g] < 1 || f.widths[g] > f.cell_width) return font_bad_header;
  return 0;
}

int16_t read_fy(FILE* file, font_slot& f, std::vector<uint8_t>& storage) {
  uint8_t h[16];
  if (!read_bytes(file, h, sizeof h)) return font_short_header;
  for (size_t i = 0; i < sizeof h; ++i) h[i] ^= fy_key[i % 8];
  if (h[0] != 'F' || h[1] != 'Y' || h[7] > 1) return font_bad_header;
  if (!set_cell(f, h[2], h[3] + 1, h[4], h[5], int8_t(h[6]))) return font_bad_header;
  f.proportional = h[7];
  f.extra_spacing = h[8];
  f.line_advance = h[9];
  f.space_advance = h[10];
  // The bytes are joined as unsigned values because shifting a high byte into the sign bit of an
  // int is unsafe to rely on; an offset below 0 then makes the seek fail.
  int32_t offset = int32_t(uint32_t(h[12]) | uint32_t(h[13]) << 8 | uint32_t(h[14]) << 16 |
                           uint32_t(h[15]) << 24);
  if (f.proportional) {
    // Tested before read_widths stores last_glyph + 1 bytes in f.widths, so at most 96 are
    // written.
    if (f.last_glyph >= 96) return font_bad_header;
    if (int16_t rc = read_widths(file, f)) return rc;
  }
  if (std::fseek(file, long(offset), SEEK_SET) != 0) return font_bad_seek;
  return read_glyphs(file, f, storage);
}

int16_t read_set(FILE* file, font_slot& f, std::vector<uint8_t>& storage) {
  uint8_t h[4];
  if (!read_bytes(file, h, sizeof h)) return font_short_header;
  if (h[2] > 32 || !set_cell(f, h[0], h[1] + 1, 8, h[2], int8_t(h[3]))) return font_bad_header;
  return read_glyphs(file, f, storage);
}

int16_t read_esi(FILE* file, font_slot& f, std::vector<uint8_t>& storage) {
  uint8_t h[8];
  if (!read_bytes(file, h, sizeof h)) return font_short_header;
  // The count of 1 is provisional: glyph_bytes must be known before the file size can give the
  // real count.
  if (std::memcmp(h, "ESI\x1A", 4) != 0 || !set_cell(f, h[7], 1, h[4], h[5], int8_t(h[6])))
    return font_bad_header;
  // The glyph count is what the rest of the file holds.
  if (std::fseek(file, 0, SEEK_END) != 0) return font_bad_seek;
  long size = std::ftell(file);
  if (size < 0 || std::fseek(file, long(sizeof h), SEEK_SET) != 0) return font_bad_seek;
  long data = size - long(sizeof h);
  // With 6-byte glyphs, 12 bytes of data give last_glyph 1, while 13 bytes or none are refused.
  if (data < f.glyph_bytes || data % f.glyph_bytes != 0) return font_short_glyphs;
  if (data / f.glyph_bytes > 256) return font_bad_header;
  f.last_glyph = uint8_t(data / f.glyph_bytes - 1);
  return read_glyphs(file, f, storage);
}

int16_t read_gen(FILE* file, font_slot& f, std::vector<uint8_t>& storage) {
  uint8_t h[8];
  if (!read_bytes(file, h, sizeof h)) return font_short_header;
  if (h[0] != 'G' || h[1] != 'N' || h[3] > 96 || !set_cell(f, h[2], h[3], h[4], h[5], int8_t(h[6])))
    return font_bad_header;
  f.proportional = 1;
  f.extra_spacing = h[7];
  if (int16_t rc = read_widths(file, f)) return rc;
  return read_glyphs(file, f, storage);
}

bool ends_with(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace

int16_t font_read_file(FILE* file, const char* upper_name, font_slot& slot,
                       std::vector<uint8_t>& storage) {
  std::string_view name(upper_name);
  int16_t (*reader)(FILE*, font_slot&, std::vector<uint8_t>&) = nullptr;
  // Matching is case-sensitive, hence the capitalised name; "FYI" needs its own test because it
  // does not end in "FY".
  if (ends_with(name, "FY") || ends_with(name, "FYI")) reader = read_fy;
  else if (ends_with(name, "SET")) reader = read_set;
  else if (ends_with(name, "ESI")) reader = read_esi;
  else if (ends_with(name, "GEN")) reader = read_gen;
  if (!reader) return font_unknown_suffix;

  font_slot f{};
  std::vector<uint8_t> glyphs;
  int16_t rc = reader(file, f, glyphs);
  if (rc != 0) return rc;
  storage.swap(glyphs);
  // Set only after the swap, since the pointer must refer to the caller's storage; the slot is
  // usable only while that vector is neither resized nor destroyed.
  f.bitmap = storage.data();
  slot = f;
  return 0;
}
