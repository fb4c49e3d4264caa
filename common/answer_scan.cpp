#include "common/answer_scan.h"

#include <cstdlib>

namespace {
// The white space that "%d" and "%lf" skip.
bool is_scan_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

bool answer_scan_int(const char* text, int16_t* value) {
  const char* p = text;
  while (is_scan_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  // Magnitude capped just past the 16-bit range, so long digit runs cannot overflow.
  int32_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > 32768) magnitude = 32768;
  }
  int32_t v = negative ? -magnitude : magnitude;
  if (v > INT16_MAX) v = INT16_MAX;
  *value = int16_t(v);
  return true;
}

bool answer_scan_double(const char* text, double* value) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);  // skips white space like "%lf"
  if (end == text) return false;
  *value = v;
  return true;
}
