// Numbers read from a typed answer, as "%d" and "%lf" would, without undefined behaviour.
#pragma once
#include <cstdint>

// Scans white space, an optional sign and decimal digits into value, saturating
// at -32768 / 32767; returns false and leaves value alone when no digit follows.
bool answer_scan_int(const char* text, int16_t* value);

// Scans a floating-point number into value; returns false and leaves value
// alone when the answer does not start with one.
bool answer_scan_double(const char* text, double* value);
