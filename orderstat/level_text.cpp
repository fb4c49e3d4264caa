/*
 * Turns words from the command line into checked numbers, with a reason in words when it cannot.
 * Both parsers trim blanks and tabs first, let strtod or strtoll read the whole rest, and only
 * then test the range. The reasons quote the text as it was given, before trimming, and the value
 * is for use only after a true return.
 */
#include "orderstat/level_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// strtod over the whole text, nothing left over.
bool whole_double(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno != ERANGE && std::isfinite(value);
}
}  // namespace

bool level_parse(const std::string& text, double& value, std::string& why) {
  std::string body = trimmed(text);
  const bool percent_sign = !body.empty() && body.back() == '%';
  if (percent_sign) body = trimmed(body.substr(0, body.size() - 1));
  double plain = 0.0;
  // strtod also accepts hexadecimal, nan and inf; these letters occur in such spellings and in no
  // decimal number.
  if (!whole_double(body, plain) || body.find_first_of("xXnNiI") != std::string::npos) {
    why = "'" + text + "' is not a number";
    return false;
  }
  // A bare 1 stays the proportion 1.0 and is refused below, while 95 becomes "95e-2", that is
  // 0.95.
  if (percent_sign || plain > 1.0) {
    // Percent: shifting the decimal point in the text keeps 99.9% the same double as 0.999.
    if (body.find_first_of("eE") != std::string::npos || !whole_double(body + "e-2", value))
      value = plain / 100.0;
  } else {
    value = plain;
  }
  if (!(value > 0.0 && value < 1.0)) {
    why = "'" + text + "' must lie strictly between 0 and 1, or 0% and 100%";
    if (!percent_sign && plain == 1.0) why += " (for one percent write 1% or 0.01)";
    return false;
  }
  return true;
}

bool count_parse(const std::string& text, int64_t least, int64_t most, int64_t none_value,
                 int64_t& value, std::string& why) {
  const std::string body = trimmed(text);
  if (none_value != -1 && body == "none") {
    value = none_value;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const long long parsed = body.empty() ? 0 : std::strtoll(body.c_str(), &end, 10);
  // An empty body leaves `end` null, so it must be tested first.
  if (body.empty() || *end != '\0' || errno == ERANGE) {
    why = "'" + text + "' is not a whole number";
    return false;
  }
  if (parsed < least || parsed > most) {
    why = "'" + text + "' must lie from " + std::to_string(least) + " to " + std::to_string(most);
    return false;
  }
  value = parsed;
  return true;
}
