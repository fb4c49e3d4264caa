/*
 * Keeps a total of connections and a count for each client address, which decide whether another
 * may be taken. slot_take raises both, the slot's destructor lowers both, and slot_move shifts one
 * connection between addresses without changing the total.
 */
#include "classroom/slots.h"

namespace {
// Whether address may hold one connection more.
bool room_for(const server_state& server, const std::string& address) {
  const int per_address = server.options.per_address_connections;
  const auto mine = server.connections_by_address.find(address);
  // A cap of zero or less means no limit; with a cap of 3, a count of 2 has room and 3 has none.
  return per_address <= 0 || mine == server.connections_by_address.end() || mine->second < per_address;
}

void uncount(server_state& server, const std::string& address) {
  auto found = server.connections_by_address.find(address);
  if (found != server.connections_by_address.end() && --found->second <= 0) server.connections_by_address.erase(found);
}
}  // namespace

connection_count::~connection_count() {
  --server.connections;
  uncount(server, address);
}

connection_slot slot_take(server_state& server, int descriptor, const std::string& address, bool per_address) {
  const bool full = server.connections >= server.max_connections || (per_address && !room_for(server, address)) ||
                    descriptor >= long(server.descriptor_limit) - options_spare_descriptors;
  if (full) return nullptr;
  // Counted even when per_address is false, because the destructor uncounts the address
  // regardless.
  ++server.connections_by_address[address];
  ++server.connections;
  return std::make_shared<connection_count>(server, address);
}

bool slot_move(const connection_slot& slot, const std::string& address) {
  if (slot->address == address) return true;
  if (!room_for(slot->server, address)) return false;
  ++slot->server.connections_by_address[address];
  // Must run before the assignment below, while the slot still names its old address.
  uncount(slot->server, slot->address);
  slot->address = address;
  return true;
}
