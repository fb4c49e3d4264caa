#pragma once
// One client's connection from its accept to its WebSocket: on the TLS port
// the first byte tells a handshake from plain HTTP; then requests and their
// answers, the client's address behind a trusted proxy, and the upgrade.
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "classroom/server_state.h"

// Serves an accepted socket from peer (its address in canonical text), which holds slot.
void connection_serve(server_state& server, asio::ip::tcp::socket socket, const std::string& peer,
                      connection_slot slot);
