// The client's address and scheme behind a trusted proxy.
#include "classroom/forwarded.h"

#include <gtest/gtest.h>

namespace {
http_request request_with(const std::vector<std::pair<std::string, std::string>>& headers) {
  http_request request{http::verb::get, "/", 11};
  // insert keeps an earlier field of the same name, where set would replace it; the case with two
  // X-Forwarded-For headers needs both.
  for (const auto& [name, value] : headers) request.insert(name, value);
  return request;
}
}  // namespace

// Covers mapped IPv4, shortened and lower-cased IPv6, and texts that must give "": a partial
// address, one with a port and a host name.
TEST(Forwarded, AddressesInOneTextForEachAddress) {
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"127.0.0.2", "127.0.0.2"},      {"::ffff:127.0.0.2", "127.0.0.2"}, {"0:0:0:0:0:0:0:1", "::1"},
      {"2001:DB8::0:1", "2001:db8::1"}, {"", ""},                         {"1.2.3", ""},
      {"10.0.0.1:80", ""},              {"school.example", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(forwarded_address(c.text), c.canonical) << c.text;
}

TEST(Forwarded, TheClientIsTheLastForwardedAddressFromATrustedPeerAlone) {
  // Written in canonical text, because the comparison with the peer is by string.
  const std::vector<std::string> trusted = {"127.0.0.2", "::1"};
  const struct {
    std::string peer;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string client;
  } cases[] = {
      {"127.0.0.2", {{"X-Forwarded-For", "10.0.0.1"}}, "10.0.0.1"},
      {"::1", {{"x-forwarded-for", "10.0.0.1"}}, "10.0.0.1"},
      {"127.0.0.2", {{"X-Forwarded-For", "10.9.9.9, 10.0.0.1"}}, "10.0.0.1"},
      {"127.0.0.2", {{"X-Forwarded-For", "10.9.9.9"}, {"X-Forwarded-For", "10.0.0.2 "}}, "10.0.0.2"},
      {"127.0.0.2", {{"X-Forwarded-For", " ::FFFF:10.0.0.3"}}, "10.0.0.3"},
      {"127.0.0.2", {{"X-Forwarded-For", "10.0.0.1, unknown"}}, "127.0.0.2"},
      {"127.0.0.2", {}, "127.0.0.2"},
      {"127.0.0.1", {{"X-Forwarded-For", "10.0.0.1"}}, "127.0.0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(forwarded_client(trusted, c.peer, request_with(c.headers)), c.client) << c.peer;
}

TEST(Forwarded, HttpsOnlyWhenATrustedPeerSaysSo) {
  const std::vector<std::string> trusted = {"127.0.0.2"};
  const struct {
    std::string peer, proto;
    bool https;
  } cases[] = {
      {"127.0.0.2", "https", true}, {"127.0.0.2", "HTTPS", true}, {"127.0.0.2", "http", false},
      {"127.0.0.2", "", false},     {"127.0.0.1", "https", false},
  };
  for (const auto& c : cases) {
    // An empty proto stands for a request without the header, not for a header with an empty
    // value.
    const http_request request = c.proto.empty() ? request_with({}) : request_with({{"X-Forwarded-Proto", c.proto}});
    EXPECT_EQ(forwarded_https(trusted, c.peer, request), c.https) << c.peer << " " << c.proto;
  }
}
