// Helpers shared by the plot tests: a fresh surface and the pixels it holds.
#pragma once
#include <cstring>
#include <set>
#include <utility>

#include "platform/pc/video.h"
#include "plot/plot.h"
#include "plot/plot_text.h"

using pixel_set = std::set<std::pair<int, int>>;

// The surface as it is before anything runs, copied once at start-up.
inline const plot_surface& pristine_surface() {
  static const plot_surface pristine = plot_state;
  return pristine;
}

// Resets the surface and the font slots, and switches to a graphics mode.
inline void fresh_surface(int16_t mode = 4, int16_t palette = 2) {
  plot_state = pristine_surface();
  for (font_slot& f : font_slots) f = font_slot{};
  text_x = text_y = 0;
  plot_init();
  plot_set_mode(mode, palette, 0);
}

// Every pixel whose value is not the background.
inline pixel_set ink_pixels() {
  pixel_set s;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < plot_screen_width(); ++x)
      if (plot_get_pixel(x, y) > 0) s.insert({x, y});
  return s;
}
