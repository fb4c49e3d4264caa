/*
 * Writes frames to one WebSocket one at a time: link_send and link_close change the link's state
 * and call write_next, which does nothing while a write is in flight and is called again after
 * each successful one. Once link_drop has set gone, no further write starts.
 */
#include "classroom/session_link.h"

#include <boost/beast/websocket.hpp>

namespace {
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;

void write_next(const link_ptr& link) {
  if (link->writing || link->gone) return;
  if (link->queue.empty()) {
    if (!link->closing) return;
    link->writing = true;  // nothing more is written after the close frame
    const websocket::close_reason reason(static_cast<websocket::close_code>(link->close_code));
    link->ws.async_close(reason, [link](error_code) { link_drop(link); });
    return;
  }
  link->writing = true;
  link->ws.text(link->queue.front().text);
  // The buffer points into the front frame, so that frame is popped only after the write ends;
  // later push_backs do not move a deque's elements.
  link->ws.async_write(asio::buffer(link->queue.front().data), [link](error_code ec, size_t) {
    link->writing = false;
    link->queued -= link->queue.front().data.size();
    link->queue.pop_front();
    if (ec) return link_drop(link);
    if (link->on_written) link->on_written();
    write_next(link);
  });
}
}  // namespace

void link_send(const link_ptr& link, bool text, std::string data) {
  if (link->gone || link->closing) return;
  link->queued += data.size();
  link->queue.push_back({text, std::move(data)});
  write_next(link);
}

void link_close(const link_ptr& link, int code) {
  if (link->gone || link->closing) return;
  link->closing = true;
  link->close_code = code;
  write_next(link);
}

void link_drop(const link_ptr& link) {
  if (link->gone) return;
  // Set first, so that a link_drop called from on_gone returns at once.
  link->gone = true;
  error_code ignored;
  link->ws.lowest().socket().close(ignored);
  link->slot.reset();
  auto on_gone = std::move(link->on_gone);
  link->on_written = nullptr;
  if (on_gone) on_gone();
}
