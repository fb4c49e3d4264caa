/*
 * Reads two list-valued request headers, taking elements off the front with next_element until the
 * list is empty. The pieces are views into the caller's text, so nothing is copied, and malformed
 * elements are not reported.
 */
#include "classroom/encoding.h"

#include <optional>

namespace {
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Setting bit 0x20 folds ASCII capitals to small letters: 'G' (0x47) becomes 'g' (0x67).
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// The next comma-separated element of a list, taken off its front.
std::string_view next_element(std::string_view* list) {
  const size_t comma = list->find(',');
  const std::string_view element = list->substr(0, comma);
  // Without a comma the whole list is consumed, which is what ends the callers' loops. "gzip, br"
  // yields "gzip" and leaves " br".
  list->remove_prefix(comma == std::string_view::npos ? list->size() : comma + 1);
  return trim(element);
}

// A q-value of 0 ("0", "0.", "0.000") refuses the coding; any other value,
// or none, accepts it.
bool q_accepts(std::string_view params) {
  while (!params.empty()) {
    const size_t semi = params.find(';');
    const std::string_view param = trim(params.substr(0, semi));
    params.remove_prefix(semi == std::string_view::npos ? params.size() : semi + 1);
    if (param.size() < 2 || !same_letters(param.substr(0, 2), "q=")) continue;
    const std::string_view q = trim(param.substr(2));
    // The first q decides. "0.000" has only zeros and dots and refuses; "0.5" stops the search at
    // 5 and accepts, as does an empty value.
    return !(q.size() >= 1 && q[0] == '0' && q.find_first_not_of("0.", 1) == std::string_view::npos);
  }
  return true;
}
}  // namespace

bool encoding_takes_gzip(std::string_view accept_encoding) {
  std::optional<bool> gzip, any;
  while (!accept_encoding.empty()) {
    const std::string_view element = next_element(&accept_encoding);
    const size_t semi = element.find(';');
    const std::string_view coding = trim(element.substr(0, semi));
    const bool accepts = q_accepts(semi == std::string_view::npos ? std::string_view() : element.substr(semi + 1));
    // Either name is enough: "gzip;q=0, x-gzip" accepts.
    if (same_letters(coding, "gzip") || same_letters(coding, "x-gzip")) gzip = gzip.value_or(false) || accepts;
    if (coding == "*") any = accepts;
  }
  // An explicit gzip outweighs "*": "gzip;q=0, *" gives false, while "br, *" gives true.
  return gzip.value_or(any.value_or(false));
}

bool encoding_matches_etag(std::string_view if_none_match, std::string_view etag) {
  if (trim(if_none_match) == "*") return true;
  while (!if_none_match.empty()) {
    std::string_view tag = next_element(&if_none_match);
    // The weak mark is taken off the header's tag only, so etag must be passed without "W/" to
    // match.
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}
