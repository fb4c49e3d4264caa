#pragma once
// The parts of a request target and cookie header that the server reads.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Request target split at the first '?'.
struct url_target {
  std::string_view path;   // still percent-encoded
  std::string_view query;  // without the '?'
};

url_target url_split(std::string_view target);

// Percent-decoding; in a query '+' is a space. Nothing for a broken %XX or a NUL.
std::optional<std::string> url_decode(std::string_view text, bool in_query);

// Decoded path segments between '/'; nothing when one does not decode.
std::optional<std::vector<std::string>> url_segments(std::string_view path);

// Decoded value of the first NAME=VALUE in a query string.
std::optional<std::string> url_param(std::string_view query, std::string_view name);

// Whether the query has a NAME=VALUE for name, decodable or not.
bool url_has_param(std::string_view query, std::string_view name);

// Value of a cookie in a Cookie header ("a=1; b=2").
std::optional<std::string> url_cookie(std::string_view header, std::string_view name);

// A plain file name that may be served: 1 to 255 of A-Z a-z 0-9 . _ -, not
// starting with '.', so never "..", a hidden file or a path.
bool url_plain_name(std::string_view name);

// True when an Origin header names the host the client asked for in Host:
// "http://" or "https://" followed by exactly that host and port.
bool url_same_origin(std::string_view origin, std::string_view host);

// True for valid UTF-8 of at most max_chars characters (code points) with no
// control character (C0, DEL or C1) and none that hides or reorders text
// (U+200B-200F, U+2028-2029, U+202A-202E, U+2066-2069, U+FEFF): a name as a person would type it.
bool url_text_ok(std::string_view text, size_t max_chars);
