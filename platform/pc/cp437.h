// Code page 437, the PC's character set: the glyph of every byte on a modern terminal.
#pragma once
#include <cstddef>
#include <cstdint>

// Unicode code point of the glyph the PC shows for a CP437 byte (0x00 shows blank).
char32_t cp437_to_unicode(uint8_t ch);

// Printable ASCII stand-in for a CP437 byte, for terminals without UTF-8.
char cp437_to_ascii(uint8_t ch);

// Writes the UTF-8 encoding of the byte's glyph into out; returns its length (1 to 3).
size_t cp437_to_utf8(uint8_t ch, char out[4]);

// Takes LC_CTYPE from the environment (once; LC_NUMERIC stays "C") and tells
// whether that character set is UTF-8.
bool cp437_locale_utf8();
