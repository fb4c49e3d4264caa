// The adapter's picture as a PNG file, each pixel enlarged to a square block.
#pragma once
#include <cstdio>

#include "platform/pc/video_picture.h"

// Writes p to f as an indexed-colour PNG whose palette is p's colours, each
// pixel as a scale x scale block; no time or text chunks, so one picture
// always gives the same bytes. False when the picture is empty or a write fails.
bool png_write(FILE* f, const video_picture& p, int scale);
