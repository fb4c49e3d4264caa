// A small sixel encoder for the adapter's picture: palette, six-row bands, repeats.
#pragma once
#include <string>

#include "platform/pc/video_picture.h"

// Appends one sixel image (DCS ... ST) showing output rows [y0, y1) of the picture
// scaled by a whole factor: each pixel becomes scale x scale dots; rows below the
// scaled picture are background (padding to a whole cell row). Every dot is
// painted, so the image covers whatever was under it. The image starts at the
// cursor; the cursor is the caller's business.
void sixel_encode(std::string& out, const video_picture& picture, int scale, int y0, int y1);
