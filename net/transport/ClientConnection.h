// One outgoing relay connection at a time, over ENet, seen as a stream of events:
// connected, closed (with why) and messages. Used by the game's relay peer and by the
// benchmark bots. Nothing blocks except Connect, which resolves the host name. Not
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/wire/WireCodec.h"

typedef struct _ENetPeer ENetPeer;

namespace orv::transport {

class EnetHost;

class ClientConnection {
 public:
  enum class CloseCause {
    Requested,      // Disconnect was called
    ConnectFailed,  // the address did not resolve or nobody answered
    TimedOut,       // the server stopped answering
    ByServer,       // the server closed it: shutdown, idle
    ServerFull,     // the server holds as many connections as it may
    Refused,        // the server refused what this side sent (malformed, flood)
    Malformed,      // the server sent a malformed or oversize message; closed here
  };
  enum class EventType { Connected, Closed, Received };
  struct Event {
    EventType type = EventType::Connected;
    CloseCause cause = CloseCause::Requested;
    wire::DecodeError decodeError = wire::DecodeError::None;  // for Malformed
    wire::Message message;                                    // for Received
  };

  explicit ClientConnection(size_t maxMessageBytes);
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Starts connecting to "host:port". False (nothing started) while a connection exists
  // or is closing, when the address is not host:port, or when no socket can be made. A
  // host that does not resolve gives a Closed(ConnectFailed) event instead.
  bool Connect(const std::string& address);
  // Closes the connection; a Closed(Requested) event follows. Nothing without one.
  void Disconnect();
  // Queues a message. False when not connected or the message cannot be encoded.
  bool Send(const wire::Message& message, bool reliable);
  // Queues bytes as one message exactly as given (a message encoded once and sent many
  // times). False when not connected.
  bool SendEncoded(const std::vector<uint8_t>& bytes, bool reliable);
  // Sends what is queued, then takes the next event. False when there is none.
  bool Poll(Event& out);
  // Sends what is queued without taking anything in.
  void Flush();
  bool IsConnected() const { return state_ == State::Connected; }

 private:
  enum class State { Idle, Connecting, Connected, Closing };

  void Close(CloseCause cause);

  size_t maxMessageBytes_;
  std::unique_ptr<EnetHost> host_;
  ENetPeer* peer_ = nullptr;
  State state_ = State::Idle;
  std::deque<Event> pending_;
};

}  // namespace orv::transport
