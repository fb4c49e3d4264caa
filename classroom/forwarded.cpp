/*
 * Decides which client address and scheme a request counts as having. The connection's peer is
 * first compared with the trusted list as plain text, so both must already be in canonical form.
 * Only then is a forwarding header read, trimmed and interpreted; otherwise the peer's own address
 * stands and https is false.
 */
#include "classroom/forwarded.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace {
bool trusted_peer(const std::vector<std::string>& trusted, const std::string& peer) {
  return std::find(trusted.begin(), trusted.end(), peer) != trusted.end();
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of the last header named name, "" when there is none.
std::string_view last_value(const http_request& request, std::string_view name) {
  // The view points into the request's own header storage, so it is valid only while the request
  // lives unchanged.
  std::string_view last;
  for (const auto& field : request)
    if (beast::iequals(field.name_string(), name)) last = {field.value().data(), field.value().size()};
  return last;
}
}  // namespace

std::string forwarded_address(std::string_view text) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return {};
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  return address.to_string();
}

std::string forwarded_client(const std::vector<std::string>& trusted, const std::string& peer,
                             const http_request& request) {
  if (!trusted_peer(trusted, peer)) return peer;
  const std::string_view list = last_value(request, "X-Forwarded-For");
  const size_t comma = list.rfind(',');
  const std::string client = forwarded_address(trimmed(comma == list.npos ? list : list.substr(comma + 1)));
  return client.empty() ? peer : client;
}

bool forwarded_https(const std::vector<std::string>& trusted, const std::string& peer, const http_request& request) {
  return trusted_peer(trusted, peer) && beast::iequals(trimmed(last_value(request, "X-Forwarded-Proto")), "https");
}
