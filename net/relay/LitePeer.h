// The relay client peer: one connection at a time to a relay server role (name server,
// master or game server) over ENet. Nothing blocks except connect, which resolves the host
// name; every listener callback runs inside service. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#include "net/relay/PhotonListener.h"

namespace orv::transport {
class ClientConnection;
}

namespace ConnectionProtocol {
inline constexpr uint8_t UDP = 0;
}

class LitePeer {
 public:
  // Bound to listener (which must outlive the peer); not connected. Only UDP exists.
  explicit LitePeer(PhotonListener& listener, uint8_t connectionProtocol = ConnectionProtocol::UDP);
  ~LitePeer();
  LitePeer(const LitePeer&) = delete;
  LitePeer& operator=(const LitePeer&) = delete;

  // Starts connecting to "host:port". True when the attempt has started: status 1024
  // follows on success, another status on failure (1023 when the host does not resolve
  // or nobody answers). False, with nothing started, while a connection exists or is
  // closing, or when the address is not host:port.
  bool connect(const JString& serverAddress);
  // Closes the connection; status 1025 follows. Does nothing without a connection.
  void disconnect();
  // Sends what is queued and, if dispatchIncomingCommands, delivers what arrived to the
  // listener. Call it often (every frame).
  void service(bool dispatchIncomingCommands = true);

  // Sends an operation request on channel 0 (the only one). False when not connected,
  // when encryption or another channel is asked for, or when the request cannot be encoded.
  bool opCustom(const OperationRequest& request, bool sendReliable, uint8_t channelId = 0, bool encrypt = false);
  // Raises an event for the other players in the room: they receive eventCode with data
  // under key 245. Caching, target lists and groups are not offered.
  bool opRaiseEvent(bool reliable, const Object& data, uint8_t eventCode, uint8_t channelId = 0);
  // Leaves the current room.
  bool opLeave();

  bool IsConnected() const;

 private:
  PhotonListener& listener_;
  std::unique_ptr<orv::transport::ClientConnection> connection_;
};
