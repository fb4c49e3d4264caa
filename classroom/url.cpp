/*
 * Takes apart request targets and Cookie headers and judges names and origins. url_segments and
 * url_param cut at their separators first and decode each piece afterwards with url_decode, so an
 * encoded %2F or %26 stays data. The query and cookie scanners look at one piece up to the
 * separator, then drop it from the front of their view. url_text_ok walks a name by code points,
 * with utf8_next reading them and name_char_ok judging them.
 */
#include "classroom/url.h"

#include <cctype>
#include <utility>

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strips blanks only; a tab stays part of the text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
}  // namespace

// Both parts are views into target, which must outlive them. "/a?b?c" gives "/a" and "b?c";
// without a '?' the query is empty.
url_target url_split(std::string_view target) {
  const size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {target, {}};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

std::optional<std::string> url_decode(std::string_view text, bool in_query) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2 and i + 2 is 2, so it is refused
      // before text[2] is read.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = char(high * 16 + low);
      i += 2;
    } else if (c == '+' && in_query) {
      c = ' ';
    }
    // Tested after decoding, so a raw NUL and %00 are both refused.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

// Each '/' after the first ends a segment, so "/" gives one empty segment and "/a//b" gives "a",
// "" and "b". A decoded segment may be ".." or hold a '/', both of which url_plain_name refuses.
std::optional<std::vector<std::string>> url_segments(std::string_view path) {
  std::vector<std::string> out;
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  while (true) {
    const size_t slash = path.find('/');
    auto segment = url_decode(path.substr(0, slash), false);
    if (!segment) return std::nullopt;
    out.push_back(std::move(*segment));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

// The name is compared without decoding, and the first match decides: if its value does not
// decode, the result is nothing even when a later pair would. A name without '=' counts as an
// empty value.
std::optional<std::string> url_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name)
      return url_decode(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1), true);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string> url_cookie(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t semi = header.find(';');
    const std::string_view pair = trim(header.substr(0, semi));
    const size_t equals = pair.find('=');
    // A piece without '=' is passed over, and the value is returned as it stands, with no
    // percent-decoding.
    if (equals != std::string_view::npos && trim(pair.substr(0, equals)) == name)
      return std::string(trim(pair.substr(equals + 1)));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

bool url_plain_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (char c : name) {
    // Spelled-out ASCII ranges do not depend on the locale, and bytes of 0x80 and up fall outside
    // them.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

bool url_same_origin(std::string_view origin, std::string_view host) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.substr(0, scheme.size()) != scheme) continue;
    const std::string_view rest = origin.substr(scheme.size());
    if (rest.empty() || rest.size() != host.size()) return false;
    for (size_t i = 0; i < rest.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(rest[i])) != std::tolower(static_cast<unsigned char>(host[i])))
        return false;
    return true;
  }
  return false;
}

namespace {
// The code point at text[*i] (advancing *i past it), or -1 for bytes that are not UTF-8.
long utf8_next(std::string_view text, size_t* i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(*i);
  const int extra = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : -1;
  // The last continuation byte must lie inside the text: with extra 2 at index 0, size 2 is
  // refused and size 3 passes. For a single byte the added 1 makes the bound hold at the last
  // index.
  if (extra < 0 || *i + size_t(extra) >= text.size() + (extra == 0 ? 1 : 0)) return -1;
  // The mask keeps the lead byte's payload, 5, 4 or 3 bits for 1, 2 or 3 extra bytes. E6 9D 8E
  // starts as 6, becomes 0x19D, then 0x674E.
  long code = extra == 0 ? lead : lead & (0x3f >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((byte(*i + k) & 0xc0) != 0x80) return -1;
    code = (code << 6) | (byte(*i + k) & 0x3f);
  }
  static const long lowest[] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, such as C0 AF, which decodes to 0x2F, below the 0x80 that two bytes
  // must reach. *i has not moved on any failure, so a caller must stop at -1.
  if (code < lowest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return -1;
  *i += size_t(extra) + 1;
  return code;
}

// Code points refused in a name besides the controls: direction marks,
// embeddings, overrides and isolates, zero-width characters, line and
// paragraph separators and the BOM, which can hide or reorder what a name shows.
constexpr std::pair<long, long> invisible_ranges[] = {
    {0x200b, 0x200f}, {0x2028, 0x2029}, {0x202a, 0x202e}, {0x2066, 0x2069}, {0xfeff, 0xfeff},
};

// Whether a code point may stand in a name: not a control nor one of the invisible ones.
bool name_char_ok(long code) {
  if (code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f)) return false;
  for (const auto& [first, last] : invisible_ranges)
    if (code >= first && code <= last) return false;
  return true;
}
}  // namespace

bool url_text_ok(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++chars) {
    const long code = utf8_next(text, &i);
    // A -1 from utf8_next is below 0x20 and so is refused here, which ends a loop that would
    // otherwise stay at the same byte. Empty text passes.
    if (!name_char_ok(code) || chars >= max_chars) return false;
  }
  return true;
}

bool url_has_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The size test comes first so that pair[name.size()] exists. Unlike in url_param, a bare name
    // without '=' does not count.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}
