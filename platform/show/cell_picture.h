// The adapter's picture drawn with braille characters in the terminal's 16 colours.
// Each cell holds 2 x 4 dots, so 160 x 50 cells show 320 x 200 pixels one to one.
#pragma once
#include <string>
#include <vector>

#include "platform/pc/video_picture.h"
#include "platform/pc/video_text.h"

struct cell_fit {
  int dots_w, dots_h;  // size of the picture in dots
  int cols, rows;      // cells it takes, from the top left
};

// The largest size of the picture, in whole dots with the pixels kept square, within
// cols x rows; larger than one dot per pixel only by a whole factor.
cell_fit cell_picture_fit(const video_picture& picture, int cols, int rows);

// Renders the picture fitted into cols x rows cells: one string per cell row, each
// beginning with its own colours and holding no cursor movement. Where the picture
// shrinks, a dot shows the highest pixel value it covers, so ink wins over
// background and a line of value 3 over 2 over 1; a cell shows its dots in the
// colour of its highest value. Without UTF-8 an inked cell shows an ASCII
// character instead: the frame, axes and ticks (values below 3) as '|', '-' and
// '+' by how their dots run on to the next cells, the curve (value 3) with
// strokes of its own ('/', '\', '_', '~', ':', ...) only where no ruled line is. Given the texts written on the picture, each shows as its
// characters in its colour from the cell nearest its start, on the cell row
// that shows the middle of its character cells, its ink taken out of the dots; a text that starts within a character of another's end on its
// line (a value after its caption, a label's digit after its point) follows it
// directly; one that would overwrite another text's characters goes to the
// nearest cell row free there; a text may run on to the right up to cols.
std::vector<std::string> cell_picture_render(const video_picture& picture, int cols, int rows, bool utf8 = true,
                                             const video_text_record* texts = nullptr);

// The SGR colour number (30-37, 90-97) nearest to a colour, as foreground.
int cell_sgr_colour(rgb_colour c);
