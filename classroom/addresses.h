#pragma once
// The addresses to hand out for the host the server listens on.
#include <string>
#include <vector>

// Hosts as they stand in a URL: for 0.0.0.0 the machine's IPv4 addresses, for
// :: its IPv4 then global IPv6 ones (in brackets), loopback ones last; the
// machine's name when it has none; any other host as it is (IPv6 in brackets).
std::vector<std::string> addresses_for(const std::string& host);
