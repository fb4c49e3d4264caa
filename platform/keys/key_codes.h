// The PC keyboard: key codes are scan code * 256 + character code.
#pragma once
#include <cstdint>

// Scan codes of a US PC keyboard that the system tests.
constexpr uint8_t scan_esc = 1;
constexpr uint8_t scan_digit1 = 2;  // digits 1..9 are scan codes 2..10, 0 is 11
constexpr uint8_t scan_backspace = 14;
constexpr uint8_t scan_tab = 15;
constexpr uint8_t scan_enter = 28;
constexpr uint8_t scan_h = 35;
constexpr uint8_t scan_space = 57;
constexpr uint8_t scan_f1 = 59;
constexpr uint8_t scan_f2 = 60;
constexpr uint8_t scan_up = 72;
constexpr uint8_t scan_pgup = 73;
constexpr uint8_t scan_left = 75;
constexpr uint8_t scan_right = 77;
constexpr uint8_t scan_down = 80;
constexpr uint8_t scan_pgdn = 81;
constexpr uint8_t scan_del = 83;

constexpr uint16_t key_code(uint8_t scan, uint8_t ch) { return uint16_t(scan << 8 | ch); }
constexpr uint8_t key_scan(uint16_t key) { return uint8_t(key >> 8); }
constexpr uint8_t key_char(uint16_t key) { return uint8_t(key & 0xFF); }

constexpr uint16_t key_esc = key_code(scan_esc, 27);
constexpr uint16_t key_enter = key_code(scan_enter, 13);
constexpr uint16_t key_f1 = key_code(scan_f1, 0);

// The key code that an ASCII character has on a US PC keyboard.
uint16_t key_from_ascii(uint8_t ch);
