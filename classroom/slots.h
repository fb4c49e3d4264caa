#pragma once
// Places among the connections: counted in all and for each client address,
// so that no client holds more than the caps let it.
#include <string>

#include "classroom/server_state.h"

// A connection's place; its counts go when it is destroyed.
struct connection_count {
  connection_count(server_state& s, std::string a) : server(s), address(std::move(a)) {}
  ~connection_count();
  server_state& server;
  std::string address;  // the client's, as it is counted now
};

// A place for a connection from address on descriptor, or nothing when the
// server holds as many as it may, in all or (with per_address) from that
// address, or when fewer descriptors are left than it keeps in reserve.
connection_slot slot_take(server_state& server, int descriptor, const std::string& address, bool per_address);

// Counts slot under address from now on; false, with slot left as it was,
// when that address holds as many connections as it may.
bool slot_move(const connection_slot& slot, const std::string& address);
