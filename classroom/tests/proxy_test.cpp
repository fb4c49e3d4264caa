// Behind a reverse proxy named by --trusted-proxy: its clients counted by the
// addresses it forwards, everyone else's forwarded headers ignored.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "classroom_client.h"

namespace {
// What a new run's first frame says: its key (it started) or why not.
bool run_started(ws_client& client) {
  const auto first = client.read(5s);
  return first && first->text && nlohmann::json::parse(first->data, nullptr, false).contains("session");
}
}  // namespace

TEST(ClassroomProxy, RunsPerAddressCountTheForwardedClientOnlyFromTheTrustedProxy) {
  classroom_server server({"--trusted-proxy", "::ffff:127.0.0.2", "--per-address", "1"});
  const struct {
    const char* source;
    const char* forwarded;
    bool started;
  } cases[] = {
      {"127.0.0.2", "10.0.0.1", true},
      {"127.0.0.2", "10.0.0.2", true},                 // another client of the same proxy
      {"127.0.0.2", "10.0.0.2, 10.0.0.1", false},      // the proxy's own entry is the last
      {"127.0.0.1", "10.0.0.3", true},                 // not the proxy: counted as 127.0.0.1
      {"127.0.0.1", "10.0.0.4", false},
  };
  std::vector<std::unique_ptr<ws_client>> clients;  // the runs stay while the next start
  for (const auto& c : cases) {
    clients.push_back(std::make_unique<ws_client>());
    ws_client& client = *clients.back();
    client.source = c.source;
    client.headers = {{"X-Forwarded-For", c.forwarded}};
    ASSERT_EQ(client.open(server.port, "/ws?program=pctlimit&token=" + server.token), 101) << c.forwarded;
    EXPECT_EQ(run_started(client), c.started) << c.source << " for " << c.forwarded;
  }
}

TEST(ClassroomProxy, ConnectionsPerAddressCountTheForwardedClient) {
  classroom_server server({"--trusted-proxy", "127.0.0.2", "--per-address-connections", "2", "--per-address", "0"});
  const struct {
    const char* forwarded;
    int status;
  } cases[] = {{"10.0.0.1", 101}, {"10.0.0.2", 101}, {"10.0.0.3", 101}, {"10.0.0.1", 101}, {"10.0.0.1", 503}};
  // The proxy's own connections before their requests are not capped as one client's.
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.emplace_back(io);
    waiting.back().open(boost::asio::ip::tcp::v4());
    waiting.back().bind({boost::asio::ip::make_address("127.0.0.2"), 0});
    waiting.back().connect({boost::asio::ip::make_address("127.0.0.1"), server.port});
  }
  std::vector<std::unique_ptr<ws_client>> clients;  // every connection stays open
  for (const auto& c : cases) {
    clients.push_back(std::make_unique<ws_client>());
    clients.back()->source = "127.0.0.2";
    clients.back()->headers = {{"X-Forwarded-For", c.forwarded}};
    EXPECT_EQ(clients.back()->open(server.port, "/ws?program=pctlimit&token=" + server.token), c.status)
        << c.forwarded;
  }
}

TEST(ClassroomProxy, TheCookieIsSecureWhenTheTrustedProxySaysHttps) {
  classroom_server server({"--trusted-proxy", "127.0.0.2"});
  const struct {
    const char* source;
    const char* proto;
    bool secure;
  } cases[] = {{"127.0.0.2", "https", true}, {"127.0.0.2", "http", false}, {"127.0.0.1", "https", false}};
  for (const auto& c : cases) {
    http_answer page =
        http_get(server.port, "/?token=" + server.token, {{"X-Forwarded-Proto", c.proto}}, {c.source, nullptr});
    ASSERT_EQ(page.status, 200) << c.source;
    EXPECT_EQ(page.headers["set-cookie"],
              "pcstats_token=" + server.token + "; HttpOnly; SameSite=Strict" + (c.secure ? "; Secure" : ""))
        << c.source << " " << c.proto;
  }
}
