/*
 * Checks png_write by encoding small computed pictures into temporary files and reading the
 * results back. One test decodes the bytes with libpng's simplified read API and compares each
 * enlarged pixel with its source; another walks the raw chunks to pin down their order and the bit
 * depth. The last covers output that cannot be written and a picture with nothing in it.
 */
#include "plot/png_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using file_ptr = std::unique_ptr<FILE, int (*)(FILE*)>;

// A picture whose pixel values vary along both axes, with distinct colours.
video_picture test_picture(int width, int height, int colours) {
  video_picture p;
  p.width = width;
  p.height = height;
  p.colour_count = colours;
  // With 4 colours, pixel (4, 2) gets (1 + 14 + 8) % 4 = 3; the x * y term makes rows differ by
  // more than a shift.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(uint8_t((x / 3 + y * 7 + x * y) % colours));
  const rgb_colour palette[4] = {{0, 0, 0}, {0, 170, 170}, {170, 0, 170}, {170, 170, 170}};
  for (int i = 0; i < 4; ++i) p.colours[i] = palette[i];
  if (colours == 2) p.colours[1] = {255, 255, 85};
  return p;
}

std::string png_bytes(const video_picture& p, int scale) {
  file_ptr f(tmpfile(), fclose);
  EXPECT_TRUE(png_write(f.get(), p, scale));
  // The position after writing is the file's length, so it must be taken before the rewind.
  std::string bytes(size_t(ftell(f.get())), '\0');
  rewind(f.get());
  EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
  return bytes;
}

// The chunk types of a PNG file, in order.
std::vector<std::string> chunk_types(const std::string& png) {
  std::vector<std::string> types;
  // Chunks start after the 8-byte signature. Each has a big-endian length, a type, the data and a
  // CRC, 12 bytes besides the data: a 13-byte IHDR at 8 puts the next chunk at 33.
  for (size_t at = 8; at + 8 <= png.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(png.data() + at);
    const size_t length = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
    types.push_back(png.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

TEST(PngFile, DecodesToThePictureEnlarged) {
  // Widths 17 and 9 x 3 = 27 leave the last byte of a packed row partly filled.
  struct { int width, height, colours, scale; } cases[] = {
      {320, 200, 4, 2}, {320, 200, 4, 3}, {17, 5, 4, 1}, {640, 400, 2, 1}, {9, 4, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " scale " + std::to_string(c.scale));
    const video_picture p = test_picture(c.width, c.height, c.colours);
    const std::string png = png_bytes(p, c.scale);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    // Must be checked before the next line replaces the file's format with the one wanted for
    // decoding.
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);  // indexed colour
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, png_uint_32(c.width * c.scale));
    ASSERT_EQ(image.height, png_uint_32(c.height * c.scale));
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    for (size_t y = 0; y < image.height; ++y)
      for (size_t x = 0; x < image.width; ++x) {
        const rgb_colour want = p.colours[p.pixels[(y / c.scale) * c.width + x / c.scale]];
        const uint8_t* got = &rgb[(y * image.width + x) * 3];
        ASSERT_EQ((rgb_colour{got[0], got[1], got[2]}), want) << "at " << x << "," << y;
      }
  }
}

TEST(PngFile, SameBytesEveryTimeAndNoTimeOrTextChunks) {
  const video_picture p = test_picture(320, 200, 4);
  const std::string png = png_bytes(p, 2);
  EXPECT_EQ(png_bytes(p, 2), png);
  const std::vector<std::string> types = chunk_types(png);
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(types[0], "IHDR");
  EXPECT_EQ(types[1], "PLTE");
  EXPECT_EQ(types.back(), "IEND");
  for (size_t i = 2; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT") << i;
  // Signature 8, length and type 8, width and height 8: the bit depth is byte 24.
  EXPECT_EQ(png[24], 2) << "two bits per pixel for four colours";
}

TEST(PngFile, FailsOnAFullDiskAndOnAnEmptyPicture) {
  file_ptr full(fopen("/dev/full", "w"), fclose);
  ASSERT_TRUE(full);
  // Opening /dev/full succeeds but writing to it fails, possibly not until buffered bytes are
  // flushed.
  EXPECT_FALSE(png_write(full.get(), test_picture(320, 200, 4), 2));
  file_ptr f(tmpfile(), fclose);
  EXPECT_FALSE(png_write(f.get(), video_picture{}, 2));
  // The refusal must come before any byte is written.
  EXPECT_EQ(ftell(f.get()), 0);
}

}  // namespace
