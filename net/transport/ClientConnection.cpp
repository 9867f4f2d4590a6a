/*
 * Drives a single ENet peer through Idle, Connecting, Connected and Closing, and turns what ENet
 * reports into queued events. Connect and Disconnect start a change; Poll services the host and
 * completes the changes that depend on the other side. Close is the common way back to Idle and
 * queues the Closed event, so pending_ can still hold events once the connection is gone. The ENet
 * host is made on first use and kept for later connections.
 */
#include "net/transport/ClientConnection.h"

#include <vector>

#include "net/transport/EnetHost.h"
#include "net/wire/RelayProtocol.h"

namespace orv::transport {
namespace {

ClientConnection::CloseCause CauseFromServerReason(uint32_t why) {
  switch (why) {
    case wire::relay::reason::ServerFull: return ClientConnection::CloseCause::ServerFull;
    case wire::relay::reason::ProtocolError:
    case wire::relay::reason::Flooding: return ClientConnection::CloseCause::Refused;
    default: return ClientConnection::CloseCause::ByServer;
  }
}

}  // namespace

ClientConnection::ClientConnection(size_t maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

ClientConnection::~ClientConnection() {
  // Close clears peer_, so it is non-null only while an attempt or connection is live. The
  // immediate form is used since no later Poll could finish a graceful close.
  if (peer_ != nullptr) enet_peer_disconnect_now(peer_, wire::relay::reason::ClientLeaving);
}

bool ClientConnection::Connect(const std::string& address) {
  if (state_ != State::Idle) return false;
  Endpoint endpoint;
  if (!ParseEndpoint(address, endpoint)) return false;
  if (!host_) host_ = EnetHost::Outgoing(1, maxMessageBytes_);
  if (!host_) return false;
  ENetAddress resolved{};
  if (!ResolveEndpoint(endpoint, resolved)) {
    // The state stays Idle, so another Connect is possible at once; Poll still hands out this
    // event because it looks at pending_ even when it skips servicing.
    Event event;
    event.type = EventType::Closed;
    event.cause = CloseCause::ConnectFailed;
    pending_.push_back(event);
    return true;
  }
  peer_ = enet_host_connect(host_->get(), &resolved, 1, 0);
  if (peer_ == nullptr) return false;
  // Nobody answering is reported within five seconds.
  enet_peer_timeout(peer_, 0, 3000, 5000);
  state_ = State::Connecting;
  return true;
}

void ClientConnection::Disconnect() {
  if (state_ == State::Connected) {
    // Whatever was sent before (a last block, a leave) still goes out first.
    enet_peer_disconnect_later(peer_, wire::relay::reason::ClientLeaving);
    state_ = State::Closing;
  } else if (state_ == State::Connecting) {
    // Resetting a peer produces no ENet event, so the Closed event has to be queued here.
    enet_peer_reset(peer_);
    Close(CloseCause::Requested);
  }
}

bool ClientConnection::Send(const wire::Message& message, bool reliable) {
  if (state_ != State::Connected) return false;
  std::vector<uint8_t> bytes;
  if (!wire::Encode(message, bytes)) return false;
  return SendEncoded(bytes, reliable);
}

bool ClientConnection::SendEncoded(const std::vector<uint8_t>& bytes, bool reliable) {
  if (state_ != State::Connected) return false;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (packet == nullptr) return false;
  if (enet_peer_send(peer_, 0, packet) != 0) {
    // ENet takes ownership only when the send succeeds; after a failure the packet must be freed
    // here.
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

void ClientConnection::Close(CloseCause cause) {
  peer_ = nullptr;
  state_ = State::Idle;
  Event event;
  event.type = EventType::Closed;
  event.cause = cause;
  pending_.push_back(event);
}

void ClientConnection::Flush() {
  if (host_) enet_host_flush(host_->get());
}

bool ClientConnection::Poll(Event& out) {
  while (pending_.empty() && host_ && state_ != State::Idle) {
    ENetEvent event;
    if (enet_host_service(host_->get(), &event, 0) <= 0) break;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        // A server that stops answering is noticed within ten seconds.
        enet_peer_timeout(peer_, 0, 5000, 10000);
        state_ = State::Connected;
        pending_.push_back(Event{});
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (state_ == State::Connecting) {
          Close(event.data == wire::relay::reason::ServerFull ? CloseCause::ServerFull : CloseCause::ConnectFailed);
        } else if (state_ == State::Closing) {
          Close(CloseCause::Requested);
        } else {
          // ENet reports a timeout with data 0, which tells it apart from a reason sent by the
          // server.
          Close(event.data == 0 ? CloseCause::TimedOut : CauseFromServerReason(event.data));
        }
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        Event received;
        received.type = EventType::Received;
        received.decodeError = wire::Decode(event.packet->data, event.packet->dataLength, received.message,
                                            {maxMessageBytes_, 8});
        enet_packet_destroy(event.packet);
        // Messages that still arrive while closing are dropped.
        if (state_ != State::Connected) break;
        if (received.decodeError != wire::DecodeError::None || received.message.kind == wire::MessageKind::Request) {
          enet_peer_disconnect_now(peer_, wire::relay::reason::ProtocolError);
          const wire::DecodeError why = received.decodeError;
          Close(CloseCause::Malformed);
          // Close has just appended the Closed event, so back() is that event. A well-formed
          // Request also ends up here, with decodeError None.
          pending_.back().decodeError = why;
          break;
        }
        pending_.push_back(std::move(received));
        break;
      }
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }
  // Runs even if the loop was skipped because events were waiting, so queued sends do not depend
  // on the caller draining them first.
  Flush();
  if (pending_.empty()) return false;
  out = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

}  // namespace orv::transport
