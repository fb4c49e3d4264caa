/*
 * Records texts drawn on the graphics screen, a new one replacing any at the same start.
 */
#include "platform/pc/video_text.h"

video_text_record pc_video_text;

void video_text_note(int16_t x, int16_t top, int advance, int height, const char* text, int length, int colour) {
  auto& items = pc_video_text.items;
  for (size_t i = 0; i < items.size();) {
    if (items[i].x == x && items[i].top == top)
      items.erase(items.begin() + long(i));
    else
      ++i;
  }
  // Reached after the removal, so colour 0 or an empty text only erases.
  if ((colour & 3) == 0 || length <= 0 || advance <= 0) return;
  items.push_back({x, top, uint8_t(advance), uint8_t(height), uint8_t(colour & 3), std::string(text, size_t(length))});
}

void video_text_clear() { pc_video_text.items.clear(); }
