// A small encoder of the kitty graphics protocol for the adapter's picture:
// the picture scaled by a whole factor, sent as PNG or raw RGB in base64 chunks.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pc/video_picture.h"

enum class kitty_format : uint8_t {
  png,       // PNG, four-colour palette, 2 bits a pixel, deflated (f=100)
  rgb,       // raw 24-bit RGB (f=24)
  rgb_zlib,  // raw 24-bit RGB deflated (f=24, o=z)
};

// Appends the commands that transmit the picture as image id and show it at the
// cursor, each pixel scale x scale, the cursor left where it was, with no reply
// from the terminal. The same id again replaces the picture. (Placed above the
// text: kitty 0.26 leaves erased text standing over a picture placed below it.)
void kitty_encode(std::string& out, const video_picture& picture, int scale, uint32_t id,
                  kitty_format format = kitty_format::png);

// The picture scaled by a whole factor as the bytes of a PNG file.
std::string kitty_png(const video_picture& picture, int scale);

// The command that deletes image id and frees its data, quietly; at most 40 bytes.
std::string kitty_delete(uint32_t id);

// The capability query (a one-pixel image under id, action q), which a kitty
// graphics terminal answers with "ESC _ G i=id;OK ESC \".
std::string kitty_query(uint32_t id);
