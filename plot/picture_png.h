// Writes a picture of palette indices as a PNG file (uncompressed deflate), for looking at
// the graphics screen outside the program.
#pragma once
#include <cstdint>
#include <vector>

struct picture_colour {
  uint8_t r, g, b;
};

// The four colours of the chart's palette: black, cyan, magenta, light grey.
extern const picture_colour chart_colours[4];

// The graphics screen as one palette index per pixel, row by row (320 x 200 or 640 x 200).
std::vector<uint8_t> picture_from_video(int* width, int* height);

// Writes width x height indices into palette; false when the file cannot be written.
bool picture_write_png(const char* path, const std::vector<uint8_t>& indices, int width,
                       int height, const picture_colour* palette, int colours);
