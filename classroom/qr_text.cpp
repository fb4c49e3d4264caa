/*
 * Turns a text into a QR code's grid of modules and draws that grid as half blocks, ASCII or SVG.
 * The stored grid has no quiet zone: the outputs add it by reading modules through light(), whose
 * coordinates start at the zone's outer corner. Width 0 marks a failed encoding, and the outputs
 * answer it with an empty string.
 */
#include "classroom/qr_text.h"

#include <qrencode.h>

namespace {

// Whether the module at (x, y) of the code with its quiet zone is light;
// everything outside the code is.
bool light(const qr_code& c, int x, int y) {
  x -= qr_quiet_zone;
  y -= qr_quiet_zone;
  // The bounds tests come first, so dark is not indexed outside the code: with width 21, (4, 4)
  // reads dark[0], while x = 25 is already past the edge.
  return x < 0 || y < 0 || x >= c.width || y >= c.width || !c.dark[size_t(y) * c.width + x];
}

int side(const qr_code& c) { return c.width + 2 * qr_quiet_zone; }

// The half block that shows the two light flags of one character cell.
const char* half_block(bool top, bool bottom) {
  return top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
}

}  // namespace

qr_code qr_encode(const std::string& text) {
  qr_code code;
  QRcode* q = QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                QR_ECLEVEL_M);
  if (!q) return code;
  code.width = q->width;
  // Only the lowest bit of a library byte tells dark from light.
  for (int i = 0; i < q->width * q->width; ++i) code.dark.push_back(q->data[i] & 1);
  QRcode_free(q);
  return code;
}

std::string qr_text_utf8(const qr_code& code, bool colours) {
  if (code.width == 0) return "";
  std::string out;
  for (int y = 0; y < side(code); y += 2) {
    if (colours) out += "\x1b[97;40m";
    // The side is odd, so the last line's y + 1 lies below the zone, where light() answers true.
    for (int x = 0; x < side(code); ++x) out += half_block(light(code, x, y), light(code, x, y + 1));
    out += colours ? "\x1b[0m\n" : "\n";
  }
  return out;
}

std::string qr_text_ascii(const qr_code& code) {
  if (code.width == 0) return "";
  std::string out;
  for (int y = 0; y < side(code); ++y) {
    for (int x = 0; x < side(code); ++x) out += light(code, x, y) ? "##" : "  ";
    out += "\n";
  }
  return out;
}

std::string qr_svg(const qr_code& code) {
  if (code.width == 0) return "";
  const std::string n = std::to_string(side(code));
  std::string path;
  for (int y = 0; y < code.width; ++y)
    for (int x = 0; x < code.width; ++x) {
      if (light(code, x + qr_quiet_zone, y + qr_quiet_zone)) continue;
      int run = 1;
      while (x + run < code.width && !light(code, x + run + qr_quiet_zone, y + qr_quiet_zone)) ++run;
      path += "M" + std::to_string(x + qr_quiet_zone) + " " + std::to_string(y + qr_quiet_zone) + "h" +
              std::to_string(run) + "v1h-" + std::to_string(run) + "z";
      // The loop's own ++x takes the run's last step.
      x += run - 1;
    }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + n + " " + n +
         "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"QR code\">"
         "<rect width=\"" + n + "\" height=\"" + n + "\" fill=\"#fff\"/>"
         "<path d=\"" + path + "\" fill=\"#000\"/></svg>";
}
