#include "plot/png_file.h"

#include <png.h>

#include <vector>

namespace {

// libpng's messages stay off standard error: the caller reports one line.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

int bit_depth(int colours) { return colours <= 2 ? 1 : colours <= 4 ? 2 : 8; }

// One byte per output pixel, the picture's rows and columns each repeated scale times.
std::vector<png_byte> enlarged(const video_picture& p, int scale) {
  const size_t width = size_t(p.width) * scale;
  std::vector<png_byte> out(width * size_t(p.height) * scale);
  for (size_t y = 0; y < size_t(p.height) * scale; ++y)
    for (size_t x = 0; x < width; ++x) out[y * width + x] = p.pixels[(y / scale) * p.width + x / scale];
  return out;
}

// The calls that may fail; libpng returns here through png_fail.
bool write_image(png_structp png, png_infop info, FILE* f, const video_picture& p, int scale,
                 png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(p.width * scale), png_uint_32(p.height * scale),
               bit_depth(p.colour_count), PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4];
  for (int i = 0; i < p.colour_count; ++i) palette[i] = {p.colours[i].r, p.colours[i].g, p.colours[i].b};
  png_set_PLTE(png, info, palette, p.colour_count);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // the usual choice for palette images
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_set_packing(png);  // rows hold a byte per pixel, the file a few bits
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool png_write(FILE* f, const video_picture& p, int scale) {
  if (p.width <= 0 || p.height <= 0 || p.colour_count < 1 || p.colour_count > 4 || scale < 1) return false;
  std::vector<png_byte> pixels = enlarged(p, scale);
  std::vector<png_bytep> rows(size_t(p.height) * scale);
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * size_t(p.width) * scale;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool written = info && write_image(png, info, f, p, scale, rows.data());
  png_destroy_write_struct(&png, &info);
  return written && fflush(f) == 0 && !ferror(f);
}
