// The adapter's picture as a grid of pixel values with the colours they show.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/pc/video.h"

struct rgb_colour {
  uint8_t r, g, b;  // 0..255 each
  bool operator==(const rgb_colour&) const = default;
};

struct video_picture {
  int width = 0;                // pixels per row: 320 (modes 4, 5) or 640 (mode 6)
  int height = 0;               // rows: 200, or 400 in mode 6 (each scan line twice, to keep the shape)
  std::vector<uint8_t> pixels;  // width * height pixel values, row by row
  rgb_colour colours[4] = {};   // what each pixel value shows
  int colour_count = 0;         // 4, or 2 in mode 6
  bool operator==(const video_picture&) const = default;
};

// Decodes the adapter's memory and palette into a picture; an empty one outside modes 4 to 6.
void video_picture_take(const video_adapter& adapter, video_picture& out);

// The colour of an EGA 6-bit value (bits 0-2 blue, green, red at 2/3; bits 3-5 at 1/3).
rgb_colour ega_colour(uint8_t value);

// The colour of one of the 16 CGA colours (6 is brown, not dark yellow).
rgb_colour cga_colour(uint8_t index);
