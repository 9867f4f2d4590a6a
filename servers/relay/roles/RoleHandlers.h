// One role of the relay as the loop sees it: a small table from operation to handler, the
// peers the role keeps, and what it does when they come and go and once a second. The
// loop finds a request's handler by (role of the port it came in on, operation); it knows
// nothing else of any role.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "net/wire/WireCodec.h"
#include "servers/relay/Peer.h"
#include "servers/relay/RelayMetrics.h"
#include "servers/relay/load/LoadMeter.h"

namespace orv::relay_server {

// Who may send an operation, and how it reaches its handler.
enum class Access {
  // An event from a peer that authenticated: handed over scanned, never decoded, and
  // outside the request limit, as events are nearly all the traffic.
  Event,
  // A game server's signed message to its master: its handler checks the signature.
  GameServer,
  // Served before authentication: authentication itself.
  Anyone,
  // Served to a peer that authenticated.
  Authenticated,
};

// A request as its handler gets it. message is decoded for every access but Event.
struct Request {
  uint8_t code;
  const orv::wire::MessageView& view;
  const uint8_t* bytes;
  const orv::wire::Message& message;
};

// One line of a role's table.
template <typename RoleType, typename PeerType>
struct Operation {
  uint8_t code;
  Access access;
  void (RoleType::*handle)(PeerType& peer, const Request& request);
};

// Whether no two lines of a table share a code: FindOperation serves only the first of
// them, so a second would never be reached. Each role's table is checked at compile time.
template <typename RoleType, typename PeerType, size_t N>
constexpr bool EachCodeOnce(const Operation<RoleType, PeerType> (&table)[N]) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (table[i].code == table[j].code) return false;
    }
  }
  return true;
}

template <typename RoleType, typename PeerType>
const Operation<RoleType, PeerType>* FindOperation(std::span<const Operation<RoleType, PeerType>> table,
                                                   uint8_t code) {
  for (const auto& operation : table) {
    if (operation.code == code) return &operation;
  }
  return nullptr;
}

class RoleHandlers {
 public:
  virtual ~RoleHandlers() = default;

  // A new connection's peer, of the role's own kind; the loop fills in the common fields.
  virtual std::unique_ptr<Peer> NewPeer(RequestThrottle requests, int64_t nowMs) = 0;
  // How the role takes operation code, or nullptr when it offers no such operation.
  virtual const Access* AccessOf(uint8_t code) const = 0;
  // Hands request to the handler of its code, which AccessOf found.
  virtual void Handle(Peer& peer, const Request& request) = 0;
  // The answer's text for an operation the role does not offer.
  virtual const char* NotOffered() const = 0;
  // False for a peer that must send nothing but its own kind of messages (a game server
  // on the master's port); it is closed when it sends a player's request.
  virtual bool SendsPlayerRequests(const Peer&) const { return true; }
  // A peer where it belongs (in a room, or a game server); any other peer is closed after
  // the idle time.
  virtual bool Settled(const Peer&) const { return false; }
  // The relay is closing the peer's connection.
  virtual void Closing(Peer&) {}
  // The peer's connection is gone; the peer is deleted after this.
  virtual void Gone(Peer&) {}

  // Once the ports are open and every role is made.
  virtual void Started() {}
  // Every round, before the ports are served.
  virtual void Round(int64_t) {}
  // Once a second.
  virtual void Sweep(int64_t) {}
  // Adds the role's rooms to the process's measured load.
  virtual void AddRooms(LoadReport&) const {}
  // Rooms whose players all arrived.
  virtual size_t PlayingRooms() const { return 0; }
  // Adds the role's rooms to the figures the operator sees.
  virtual void AddRoomFigures(RoomFigures&) const {}
  // The relay began to drain.
  virtual void Draining() {}
  // After each load window.
  virtual void LoadWindowClosed() {}
  // What the start line says of this role's links to other processes; empty for none.
  virtual std::string StartNote() const { return {}; }
};

// A role whose operations are the lines of RoleType::Operations(), each handler taking the
// role's own kind of peer.
template <typename RoleType, typename PeerType>
class TabledRole : public RoleHandlers {
 public:
  const Access* AccessOf(uint8_t code) const final {
    const auto* operation = FindOperation(RoleType::Operations(), code);
    return operation == nullptr ? nullptr : &operation->access;
  }
  void Handle(Peer& peer, const Request& request) final {
    const auto* operation = FindOperation(RoleType::Operations(), request.code);
    (static_cast<RoleType*>(this)->*operation->handle)(static_cast<PeerType&>(peer), request);
  }
};

}  // namespace orv::relay_server
