// A QR code of a text (the trainees' address), for the terminal and for a web page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The modules of a QR code, without its quiet zone.
struct qr_code {
  int width = 0;              // modules per side; 0 when the text did not fit
  std::vector<uint8_t> dark;  // width * width, row by row: 1 dark, 0 light
};

// The quiet zone drawn around the code by each output, in modules.
constexpr int qr_quiet_zone = 4;

// Encodes text in byte mode with error correction level M (libqrencode).
qr_code qr_encode(const std::string& text);

// The code as terminal lines of UTF-8 half blocks, two module rows a line, the
// quiet zone included. Light modules are the glyphs' ink, so the code is dark
// on light on a terminal with light text on dark; with colours, each line
// sets white on black itself (SGR) and ends with a reset, for any terminal.
std::string qr_text_utf8(const qr_code& code, bool colours);

// The same for a terminal without UTF-8: a line per module row, "##" for a
// light module and two blanks for a dark one.
std::string qr_text_ascii(const qr_code& code);

// The code as an inline SVG element: a white square, one black path of the
// dark modules in module units, sharp edges; "" for an empty code.
std::string qr_svg(const qr_code& code);
