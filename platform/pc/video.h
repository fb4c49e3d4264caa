// The colour graphics adapter: 16 KB video memory, video mode, palette registers.
#pragma once
#include <cstdint>

constexpr int video_memory_size = 16384;

struct video_adapter {
  uint8_t memory[video_memory_size];  // interleaved scan lines, two banks of 8 KB
  int16_t mode;                       // BIOS video mode last set (3 = 80x25 colour text)
  uint8_t palette[16];                // palette registers (EGA 6-bit colour values)
  uint8_t color_select;               // value last written to the colour-select register
  uint8_t cga_palette;                // BIOS palette select (0 or 1)
  uint8_t background;                 // background and border colour
};

extern video_adapter pc_video;

// Sets a BIOS video mode: clears video memory; text modes clear the text screen.
void video_set_mode(int16_t mode);
bool video_is_graphics();  // modes 4, 5 and 6
void video_set_palette_register(int reg, int value);  // skipped unless 0..15 and 0..63
void video_select_palette(uint8_t id);
void video_set_background(uint8_t colour);
void video_write_color_select(uint8_t value);
