#pragma once
// One WebSocket of a session, a trainee's or an instructor's watch: frames
// written in order from a queue whose size its owner watches.
#include <boost/beast/core/flat_buffer.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "classroom/server_state.h"

// A frame on its way to the client.
struct link_frame {
  bool text;
  std::string data;
};

struct session_link : std::enable_shared_from_this<session_link> {
  session_link(websocket_stream w, connection_slot s) : ws(std::move(w)), slot(std::move(s)) {}
  websocket_stream ws;
  connection_slot slot;                // its place among the connections, until it is closed
  beast::flat_buffer input;            // one frame from the client
  std::deque<link_frame> queue;        // frames not yet written
  size_t queued = 0;                   // bytes in queue
  bool writing = false;
  bool closing = false;                // a close frame goes after the queue
  bool gone = false;                   // the connection is closed
  int close_code = 1000;
  std::function<void()> on_written;    // after each frame is written (room in the queue)
  std::function<void()> on_gone;       // once, when the connection is closed
};
using link_ptr = std::shared_ptr<session_link>;

// Queues one frame.
void link_send(const link_ptr& link, bool text, std::string data);

// Sends what is queued, then a close frame with code, then closes the connection.
void link_close(const link_ptr& link, int code);

// Closes the connection now, whatever is queued.
void link_drop(const link_ptr& link);
