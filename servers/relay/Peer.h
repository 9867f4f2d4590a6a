// A connection to one of the relay's ports, as the loop keeps it whatever the port's role.
// Each role's peers extend it with what that role alone keeps (roles/).
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <string>

#include "servers/relay/load/RequestThrottle.h"
#include "servers/relay/rooms/RoomRegistry.h"

namespace orv::relay_server {

// The relay's ports; each serves one role, with its own ENet host.
enum class Role { Name = 0, Master = 1, Game = 2 };
inline constexpr int kRoles = 3;
inline constexpr const char* kRoleNames[kRoles] = {"name", "master", "game"};

inline int RoleIndex(Role role) { return static_cast<int>(role); }

// A connection refused this many times its limit in a second is flooding, and closed.
inline constexpr int kFloodFactor = 10;

struct Peer {
  explicit Peer(RequestThrottle requestLimit) : requests(requestLimit) {}
  virtual ~Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  ConnectionId id = 0;
  Role role = Role::Name;
  ENetPeer* enet = nullptr;
  std::string address;
  std::string host;  // the address without its port, shared by a machine's connections
  int64_t connectedAt = 0;
  bool authenticated = false;
  bool closing = false;
  // Sent nothing more: it stopped reading, and is dropped at the end of the round.
  bool dropping = false;
  // Requests other than events.
  RequestThrottle requests;
  // When this peer last sent anything: a room whose players all went quiet is closed.
  int64_t lastHeardAt = 0;
};

}  // namespace orv::relay_server
