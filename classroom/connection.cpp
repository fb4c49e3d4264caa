#include "classroom/connection.h"

#include <array>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <optional>
#include <type_traits>

#include "classroom/forwarded.h"
#include "classroom/instructor.h"
#include "classroom/replies.h"
#include "classroom/session.h"
#include "classroom/slots.h"
#include "classroom/tls.h"
#include "classroom/token.h"
#include "classroom/url.h"

namespace {
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr auto refusal_linger = std::chrono::seconds(2);  // a refused request's rest is read and dropped

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// One HTTP connection, plain or over TLS, until it is upgraded or closed.
template <class Stream>
struct http_connection {
  template <class... Args>
  http_connection(connection_slot held, const std::string& from, Args&&... args)
      : stream(std::forward<Args>(args)...), peer(from), address(from), slot(std::move(held)) {}
  Stream stream;
  tls_context_ptr context;  // over TLS: the certificate it began with
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  http_reply reply;
  std::string peer;     // the address it comes from
  std::string address;  // the client's: the peer's, or the one a trusted proxy forwards
  connection_slot slot;
  bool first = true;          // no request read yet
  bool plain_on_tls = false;  // plain HTTP on the TLS port: told the https address
  std::array<char, 4096> discard{};
};
template <class Stream>
using connection_ptr = std::shared_ptr<http_connection<Stream>>;
using plain_ptr = connection_ptr<beast::tcp_stream>;
using secure_ptr = connection_ptr<tls_stream>;

template <class Stream>
void read_request(server_state& server, const connection_ptr<Stream>& c);

template <class Stream>
void close_now(const connection_ptr<Stream>& c) {
  error_code ignored;
  beast::get_lowest_layer(c->stream).socket().close(ignored);
}

bool known_program(const std::string& name) { return name == "covercal" || name == "pctlimit"; }
// What a WebSocket upgrade asks for: a new run, a reattach, or an instructor's watch.
struct upgrade_ask {
  enum { start, attach, watch } kind = start;
  std::string program, name, key, id;
  bool name_broken = false;
};

upgrade_ask ask_of(const http_request& request) {
  const url_target target = url_split(view(request.target()));
  upgrade_ask ask;
  const auto param = [&](const char* name) { return url_param(target.query, name).value_or(""); };
  if (target.path == "/instructor/watch") {
    ask.kind = upgrade_ask::watch;
    ask.id = param("session");
  } else if (url_param(target.query, "session")) {
    ask.kind = upgrade_ask::attach;
    ask.key = param("session");
  }
  ask.program = param("program");
  ask.name = param("name");
  // A name given that does not decode (a %00, a broken %XX) is refused, not taken as none.
  ask.name_broken = !url_param(target.query, "name") && url_has_param(target.query, "name");
  return ask;
}

std::optional<http_response> origin_refusal(const http_request& request) {
  const auto origin = request.find(http::field::origin);
  if (origin != request.end() && !url_same_origin(view(origin->value()), view(request[http::field::host])))
    return reply_line(request, http::status::forbidden, "This page may not be used from another site.");
  return std::nullopt;
}

// Why an instructor's watch is refused, if it is.
std::optional<http_response> watch_refusal(const server_state& server, const http_request& request) {
  if (!instructor_allowed(server, request))
    return reply_line(request, http::status::forbidden, "Wrong or missing key: open the instructor's address.");
  return origin_refusal(request);
}

// Why GET /ws?program=P&token=T (or ?session=KEY&token=T) is refused, if it is.
std::optional<http_response> upgrade_refusal(const server_state& server, const http_request& request,
                                             const upgrade_ask& ask) {
  const std::string_view path = url_split(view(request.target())).path;
  if (ask.kind == upgrade_ask::watch) return watch_refusal(server, request);
  const auto token = reply_token(request);
  if (path != "/ws") return reply_line(request, http::status::not_found, "No such page.");
  if (!token || !token_matches(*token, server.token))
    return reply_line(request, http::status::forbidden, "Wrong or missing token.");
  if (auto refusal = origin_refusal(request)) return refusal;
  if (ask.kind == upgrade_ask::attach) return std::nullopt;
  if (!known_program(ask.program))
    return reply_line(request, http::status::bad_request, "program must be covercal or pctlimit.");
  if (ask.name_broken || !url_text_ok(ask.name, options_name_max))
    return reply_line(request, http::status::bad_request,
                      "name must be at most " + std::to_string(options_name_max) +
                          " characters of UTF-8 text, with no control, direction or invisible characters.");
  return std::nullopt;
}

void upgraded(server_state& server, websocket_stream ws, const upgrade_ask& ask, const std::string& address,
              connection_slot slot) {
  switch (ask.kind) {
    case upgrade_ask::start: return session_start(server, std::move(ws), ask.program, ask.name, address, slot);
    case upgrade_ask::attach: return session_attach(server, std::move(ws), ask.key, slot);
    case upgrade_ask::watch: return session_watch(server, std::move(ws), ask.id, slot);
  }
}

// The WebSocket's limits: frames of at most 64 KiB; pings keep a live client,
// and one that has vanished without a word is dropped after 30 s.
template <class WebSocket>
void websocket_limits(WebSocket& ws) {
  ws.read_message_max(session_max_frame);
  ws.auto_fragment(false);
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = std::chrono::seconds(30);
  timeout.idle_timeout = std::chrono::seconds(30);
  timeout.keep_alive_pings = true;
  ws.set_option(timeout);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& r) { r.set(http::field::server, "pcstats-classroom"); }));
}

websocket_stream wrapped(websocket_stream::plain ws, const tls_context_ptr&) { return websocket_stream(std::move(ws)); }
websocket_stream wrapped(websocket_stream::secure ws, const tls_context_ptr& context) {
  return websocket_stream(std::move(ws), context);
}

// Closes a connection after a last answer: the sending side first, then
// what the client still sends is read and dropped for a moment, so that the
// answer is not lost to a reset.
void linger_close(const plain_ptr& c) {
  error_code ignored;
  c->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  c->stream.expires_after(refusal_linger);
  c->stream.async_read_some(asio::buffer(c->discard), [c](error_code ec, size_t) {
    if (!ec) return linger_close(c);
    close_now(c);
  });
}

// Over TLS the end is TLS's own (close_notify both ways), within the same moment.
void linger_close(const secure_ptr& c) {
  beast::get_lowest_layer(c->stream).expires_after(refusal_linger);
  c->stream.async_shutdown([c](error_code) { close_now(c); });
}

template <class Stream>
void write_last(const connection_ptr<Stream>& c, http_response response) {
  response.keep_alive(false);
  c->reply = std::move(response);
  http::async_write(c->stream, std::get<http_response>(c->reply), [c](error_code ec, size_t) {
    if (ec) return close_now(c);
    linger_close(c);
  });
}

// GET /ws or /instructor/watch: refused with an HTTP status, or accepted.
template <class Stream>
void upgrade(server_state& server, const connection_ptr<Stream>& c, http_request request) {
  const upgrade_ask ask = ask_of(request);
  if (auto refusal = upgrade_refusal(server, request, ask)) return write_last(c, std::move(*refusal));
  beast::tcp_stream& lowest = beast::get_lowest_layer(c->stream);
  lowest.expires_never();
  // A fixed send buffer: what a client that stops reading holds up in the
  // kernel stays small, and its program soon waits for it (a whole run is 30 KB).
  error_code ignored;
  lowest.socket().set_option(asio::socket_base::send_buffer_size(128 * 1024), ignored);
  auto ws = std::make_shared<websocket::stream<Stream>>(std::move(c->stream));
  websocket_limits(*ws);
  auto held = std::make_shared<http_request>(std::move(request));
  ws->async_accept(*held, [&server, ws, held, ask, address = c->address, slot = c->slot,
                           context = c->context](error_code ec) {
    if (!ec) upgraded(server, wrapped(std::move(*ws), context), ask, address, slot);
  });
  c->slot.reset();  // the WebSocket holds it now
}

// The client's address for this request (behind a trusted proxy, the one it
// forwards), counted as the connection's; false when that address holds as
// many connections as it may.
template <class Stream>
bool take_client(server_state& server, http_connection<Stream>& c, const http_request& request) {
  const std::string client = forwarded_client(server.options.trusted_proxies, c.peer, request);
  if (!slot_move(c.slot, client)) return false;
  c.address = client;
  return true;
}

template <class Stream>
void write_reply(server_state& server, const connection_ptr<Stream>& c) {
  std::visit(
      [&server, &c](auto& response) {
        http::async_write(c->stream, response, [&server, c](error_code ec, size_t) {
          if (ec) return close_now(c);
          if (!reply_keep_alive(c->reply)) return linger_close(c);
          read_request(server, c);
        });
      },
      c->reply);
}

// This machine's address and port as the connection reached them.
template <class Stream>
std::string own_host(const connection_ptr<Stream>& c) {
  error_code ignored;
  const tcp::endpoint own = beast::get_lowest_layer(c->stream).socket().local_endpoint(ignored);
  const std::string host = own.address().to_string();
  return (own.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(own.port());
}

template <class Stream>
void answer(server_state& server, const connection_ptr<Stream>& c) {
  http_request request = c->parser->release();
  if (c->plain_on_tls) return write_last(c, reply_use_https(request, own_host(c)));
  if (!take_client(server, *c, request))
    return write_last(c, reply_line(request, http::status::service_unavailable,
                                    "Too many connections from your address."));
  if (websocket::is_upgrade(request)) return upgrade(server, c, std::move(request));
  const bool secure = std::is_same_v<Stream, tls_stream> ||
                      forwarded_https(server.options.trusted_proxies, c->peer, request);
  c->reply = reply_to(server, request, secure);
  write_reply(server, c);
}

// The parser's refusals get their status; a client gone, a clean end between
// requests or the time limit close the connection without a word.
std::optional<http::status> refusal_status(error_code ec) {
  if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  if (ec.category() == make_error_code(http::error::bad_method).category()) return http::status::bad_request;
  return std::nullopt;
}

template <class Stream>
void read_request(server_state& server, const connection_ptr<Stream>& c) {
  c->parser.emplace();
  c->parser->header_limit(16 * 1024);
  c->parser->body_limit(16 * 1024);
  const classroom_options& o = server.options;
  beast::get_lowest_layer(c->stream).expires_after(std::chrono::seconds(c->first ? o.request_seconds : o.keepalive_seconds));
  c->first = false;
  http::async_read(c->stream, c->buffer, *c->parser, [&server, c](error_code ec, size_t) {
    if (ec) {
      if (auto status = refusal_status(ec)) return write_last(c, reply_refused(*status));
      return close_now(c);
    }
    answer(server, c);
  });
}

// A connection on the TLS port before its first byte is in.
struct tls_port_start {
  tls_port_start(tcp::socket socket, const std::string& from, connection_slot held)
      : stream(std::move(socket)), peer(from), slot(std::move(held)) {}
  beast::tcp_stream stream;
  std::string peer;
  connection_slot slot;
  unsigned char first = 0;
};

// The handshake, with the first byte already read, under the request's time limit.
void handshake(server_state& server, const std::shared_ptr<tls_port_start>& s) {
  auto c = std::make_shared<http_connection<tls_stream>>(std::move(s->slot), s->peer, std::move(s->stream), *server.tls);
  c->context = server.tls;
  c->stream.async_handshake(asio::ssl::stream_base::server, asio::buffer(&s->first, 1),
                            [&server, c, s](error_code ec, size_t) {
                              if (ec) return close_now(c);
                              read_request(server, c);
                            });
}

// The first byte: a TLS handshake goes on as one; anything else is read as
// plain HTTP and told the https address.
void sort_first_byte(server_state& server, tcp::socket socket, const std::string& peer, connection_slot slot) {
  auto s = std::make_shared<tls_port_start>(std::move(socket), peer, std::move(slot));
  s->stream.expires_after(std::chrono::seconds(server.options.request_seconds));
  s->stream.async_read_some(asio::buffer(&s->first, 1), [&server, s](error_code ec, size_t n) {
    if (ec || n != 1) return;  // closed with s
    if (tls_handshake_byte(s->first)) return handshake(server, s);
    auto c = std::make_shared<http_connection<beast::tcp_stream>>(std::move(s->slot), s->peer, std::move(s->stream));
    c->plain_on_tls = true;
    c->buffer.commit(asio::buffer_copy(c->buffer.prepare(1), asio::buffer(&s->first, 1)));
    read_request(server, c);
  });
}
}  // namespace

void connection_serve(server_state& server, tcp::socket socket, const std::string& peer, connection_slot slot) {
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);  // typed keys and their echo are tiny frames
  if (server.tls) return sort_first_byte(server, std::move(socket), peer, std::move(slot));
  read_request(server, std::make_shared<http_connection<beast::tcp_stream>>(std::move(slot), peer, std::move(socket)));
}
