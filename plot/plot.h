// The plotting surface: mode switch, viewport, world window, clipping, lines, pixels.
// Pixels go straight into the adapter's video memory (pc_video) in its interleaved layout.
#pragma once
#include <cstdint>

// The CGA routines the surface draws with; filled by plot_init.
struct plot_device {
  void (*set_pixel)(int32_t x, int32_t y, int16_t colour);                // one pixel, clipped
  void (*draw_line)(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);  // device line
  void (*vertical_span)(int32_t x, int32_t top, int32_t bottom, int16_t colour);      // clipped column
  void (*horizontal_span)(int32_t x1, int32_t x2, int32_t y, int16_t colour);         // clipped row
  int32_t (*pixel_address)(int32_t x, int32_t y);  // byte offset of a pixel in video memory
};

// The one global record of the plotting surface.
struct plot_surface {
  int16_t saved_clip;          // clip flag saved by plot_world(1); -1 = nothing saved
  int16_t video_mode;          // mode last set by plot_set_mode
  int16_t clip_on;             // 0 = no clipping, 1 = clip to clip_rect
  int16_t clip_rect[4];        // x0, y0, x1, y1 in device pixels, all edges inclusive
  int16_t cur_x, cur_y;        // current point, in the caller's coordinates
  uint16_t video_segment;      // segment of the video memory (0xB800)
  plot_device device;          // CGA routines
  int16_t row_bytes;           // bytes per scan line (80)
  int16_t vx0, vy0, vx1, vy1;  // viewport, device pixels
  int16_t wx0, wy0, wx1, wy1;  // world window; wx0/wy0 map onto vx0/vy0
  float scale_x, scale_y;      // viewport extent over window extent, single precision
  int16_t world_on;            // 1 = drawing operations take world coordinates
  uint8_t palette_shadow[16];  // values last written to palette registers 0 to 15
};

extern plot_surface plot_state;

void plot_init();  // installs the CGA routines; touches nothing else
int16_t plot_set_mode(int16_t mode, int16_t palette, int16_t background);  // clears; returns 0
void plot_viewport(int16_t x0, int16_t y0, int16_t x1, int16_t y1);   // also sets the clip rect
void plot_clip_rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1);  // sets clip_rect
void plot_window(int16_t x0, int16_t y0, int16_t x1, int16_t y1);     // world window + scales
void plot_world(int16_t on);  // world coordinates (and clipping) on, or back off
void plot_to_device(int16_t x, int16_t y, int16_t* out_x, int16_t* out_y);  // world -> device
void plot_move(int16_t x, int16_t y);                        // sets the current point
void plot_line_to(int16_t x, int16_t y, int16_t colour);     // line to the current point
void plot_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);  // both ends drawn
void plot_pixel(int16_t x, int16_t y, int16_t colour);       // one pixel, transformed and clipped

// Pixel value at device (x, y) in the current graphics mode; -1 off screen or in text mode.
int16_t plot_get_pixel(int32_t x, int32_t y);
int32_t plot_screen_width();  // 320 in modes 4 and 5, 640 in mode 6, 0 otherwise
