#pragma once
// A WebSocket over plain TCP or over TLS behind one type, so that the
// sessions have one code path whichever way the server listens.
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <utility>
#include <variant>

namespace asio = boost::asio;
namespace beast = boost::beast;

using tls_stream = beast::ssl_stream<beast::tcp_stream>;
// A certificate and key loaded for new connections; each connection keeps the one it began with.
using tls_context_ptr = std::shared_ptr<asio::ssl::context>;

struct websocket_stream {
  using plain = beast::websocket::stream<beast::tcp_stream>;
  using secure = beast::websocket::stream<tls_stream>;

  explicit websocket_stream(plain ws) : any(std::move(ws)) {}
  websocket_stream(secure ws, tls_context_ptr c) : any(std::move(ws)), context(std::move(c)) {}

  // Calls f with the stream, whichever it is.
  template <class F>
  decltype(auto) with(F&& f) { return std::visit(std::forward<F>(f), any); }

  // The operations the sessions use, as beast's stream has them.
  void binary(bool b) { with([b](auto& ws) { ws.binary(b); }); }
  void text(bool t) { with([t](auto& ws) { ws.text(t); }); }
  bool got_text() { return with([](auto& ws) { return ws.got_text(); }); }
  beast::tcp_stream& lowest() { return with([](auto& ws) -> beast::tcp_stream& { return beast::get_lowest_layer(ws); }); }
  template <class Handler>
  void async_read(beast::flat_buffer& buffer, Handler&& h) {
    with([&](auto& ws) { ws.async_read(buffer, std::forward<Handler>(h)); });
  }
  template <class Buffers, class Handler>
  void async_write(const Buffers& buffers, Handler&& h) {
    with([&](auto& ws) { ws.async_write(buffers, std::forward<Handler>(h)); });
  }
  template <class Handler>
  void async_close(const beast::websocket::close_reason& reason, Handler&& h) {
    with([&](auto& ws) { ws.async_close(reason, std::forward<Handler>(h)); });
  }

  std::variant<plain, secure> any;
  tls_context_ptr context;  // a TLS connection's certificate, kept while it lives
};
