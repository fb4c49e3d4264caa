/*
 * Keeps the adapter's state in the global pc_video, which the setters change and
 * video_picture_take can decode.
 */
#include "platform/pc/video.h"

#include <cstring>

#include "platform/pc/screen.h"
#include "platform/pc/video_text.h"

video_adapter pc_video = {{}, 3, {0, 1, 2, 3, 4, 5, 6, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}, 0, 0, 0};

void video_set_mode(int16_t mode) {
  // The mode is stored first because video_is_graphics reads it below; palette and colour settings
  // outlive the switch.
  pc_video.mode = mode;
  std::memset(pc_video.memory, 0, sizeof pc_video.memory);
  video_text_clear();
  if (!video_is_graphics()) screen_clear();
}

bool video_is_graphics() { return pc_video.mode >= 4 && pc_video.mode <= 6; }

void video_set_palette_register(int reg, int value) {
  if (reg < 0 || reg > 15 || value < 0 || value > 63) return;
  pc_video.palette[reg] = uint8_t(value);
}

// Only bit 0 counts: 2 selects palette 0.
void video_select_palette(uint8_t id) { pc_video.cga_palette = id & 1; }

void video_set_background(uint8_t colour) { pc_video.background = colour & 0x0F; }

void video_write_color_select(uint8_t value) { pc_video.color_select = value; }
