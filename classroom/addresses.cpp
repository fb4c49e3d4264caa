/*
 * Turns the host a server listens on into hosts that fit in a URL. A wildcard host is expanded by
 * walking the machine's interfaces: addresses become text with a rank, duplicates are dropped and
 * the rest are sorted by rank. The ranks then split the list, so that loopback comes last and the
 * machine's name can stand in when nothing better was found.
 */
#include "classroom/addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {
// An interface's address as a URL host, with how early it comes: IPv4 first, loopback last.
struct found_address {
  // 0 is IPv4, 1 IPv6, 2 IPv4 loopback and 3 IPv6 loopback; addresses_for splits the list at 2.
  int rank;
  std::string host;
};

std::optional<found_address> address_of(const sockaddr* sa, bool v6_too) {
  char text[INET6_ADDRSTRLEN] = "";
  if (sa->sa_family == AF_INET) {
    const in_addr a = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return found_address{(ntohl(a.s_addr) >> 24) == 127 ? 2 : 0, text};
  }
  if (sa->sa_family != AF_INET6 || !v6_too) return std::nullopt;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
  if (IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_V4MAPPED(&a)) return std::nullopt;  // of no use in a URL
  inet_ntop(AF_INET6, &a, text, sizeof text);
  return found_address{IN6_IS_ADDR_LOOPBACK(&a) ? 3 : 1, "[" + std::string(text) + "]"};
}

std::vector<found_address> interface_addresses(bool v6_too) {
  std::vector<found_address> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // getifaddrs leaves this null for an interface without an address, and address_of dereferences
    // it.
    if (!i->ifa_addr) continue;
    auto a = address_of(i->ifa_addr, v6_too);
    if (a && std::none_of(found.begin(), found.end(), [&a](const found_address& f) { return f.host == a->host; }))
      found.push_back(*a);
  }
  freeifaddrs(list);
  std::stable_sort(found.begin(), found.end(), [](const found_address& x, const found_address& y) { return x.rank < y.rank; });
  return found;
}
}  // namespace

std::vector<std::string> addresses_for(const std::string& host) {
  if (host != "0.0.0.0" && host != "::") return {host.find(':') != std::string::npos ? "[" + host + "]" : host};
  std::vector<std::string> hosts;
  const auto found = interface_addresses(host == "::");
  for (const found_address& a : found)
    if (a.rank < 2) hosts.push_back(a.host);
  if (hosts.empty()) {  // no network but loopback: the machine's name, then what there is
    char name[256] = "";
    // The length spares the zeroed last byte, so a cut-off name still ends in a null.
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) hosts.push_back(name);
  }
  for (const found_address& a : found)
    if (a.rank >= 2) hosts.push_back(a.host);
  if (hosts.empty()) hosts.push_back(host == "::" ? "[::1]" : "127.0.0.1");
  return hosts;
}
