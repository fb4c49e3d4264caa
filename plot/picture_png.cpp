/*
 * Copies the graphics screen into palette indices and encodes such indices as a PNG. The whole
 * file is assembled in memory: rows get a filter byte, zlib_stored wraps them without compression,
 * and chunk adds length and checksum. Only then is the output file opened.
 */
#include "plot/picture_png.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "plot/plot.h"

const picture_colour chart_colours[4] = {{0, 0, 0}, {0, 170, 170}, {170, 0, 170}, {170, 170, 170}};

std::vector<uint8_t> picture_from_video(int* width, int* height) {
  *width = plot_screen_width();
  *height = *width ? 200 : 0;
  // In a text mode the width is 0, which makes the height 0 and the result empty.
  std::vector<uint8_t> out(size_t(*width) * *height);
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x) out[size_t(y) * *width + x] = uint8_t(plot_get_pixel(x, y));
  return out;
}

namespace {

uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The subtraction gives a mask of all ones when the low bit is set and 0 otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  // The length counts the data alone, whereas the checksum also covers the four type bytes.
  put32(png, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, crc32(body.data(), body.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  do {
    // A stored block has a 16-bit length. A 640 x 200 picture has 641 x 200 = 128200 raw bytes and
    // so needs blocks of 65535 and 62665; only the last carries the final flag.
    size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    at += n;
  } while (at < raw.size());
  // The Adler-32 checksum of the raw bytes, not of the blocks, closes the stream.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, b << 16 | a);
  return z;
}

}  // namespace

bool picture_write_png(const char* path, const std::vector<uint8_t>& indices, int width,
                       int height, const picture_colour* palette, int colours) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, uint32_t(width));
  put32(header, uint32_t(height));
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices
  chunk(png, "IHDR", header);
  std::vector<uint8_t> plte;
  for (int i = 0; i < colours; ++i) plte.insert(plte.end(), {palette[i].r, palette[i].g, palette[i].b});
  chunk(png, "PLTE", plte);
  std::vector<uint8_t> raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    // The caller must supply at least width x height indices, because the row ranges are not
    // checked.
    raw.insert(raw.end(), indices.begin() + long(y) * width, indices.begin() + long(y + 1) * width);
  }
  chunk(png, "IDAT", zlib_stored(raw));
  chunk(png, "IEND", {});
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "wb"), std::fclose);
  return f && std::fwrite(png.data(), 1, png.size(), f.get()) == png.size();
}
