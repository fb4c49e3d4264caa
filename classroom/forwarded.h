#pragma once
// The client behind a reverse proxy: X-Forwarded-For and X-Forwarded-Proto
// count only on a connection from an address named by --trusted-proxy.
#include <string>
#include <string_view>
#include <vector>

#include "classroom/replies.h"

// An IPv4 or IPv6 address in one canonical text (an IPv4-mapped IPv6 address
// as its IPv4), so that equal addresses have equal texts; "" when text is none.
std::string forwarded_address(std::string_view text);

// The client's address: from a trusted peer, the last address in its last
// X-Forwarded-For header (the one the proxy added); else, or when that is no
// address, the peer's own. Both addresses in canonical text.
std::string forwarded_client(const std::vector<std::string>& trusted, const std::string& peer,
                             const http_request& request);

// Whether a trusted peer says its client came over https (X-Forwarded-Proto).
bool forwarded_https(const std::vector<std::string>& trusted, const std::string& peer, const http_request& request);
