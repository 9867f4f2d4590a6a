// A bare relay protocol client for tests: sends requests and waits for what comes back,
// polling its connection with generous time-outs.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "net/transport/ClientConnection.h"
#include "net/wire/RelayProtocol.h"

class ProtocolClient {
 public:
  using Event = orv::transport::ClientConnection::Event;

  // maxMessageBytes bounds what this client sends and takes; a hostile one may want more
  // than the game's limit.
  explicit ProtocolClient(size_t maxMessageBytes = orv::wire::relay::kMaxMessageBytes) : connection_(maxMessageBytes) {}

  bool Connect(const std::string& address);
  // Connects and authenticates with the given id (the relay's default when empty).
  bool ConnectAndAuthenticate(const std::string& address, const std::string& appId = "");
  bool SendRequest(uint8_t operation, orv::wire::Table parameters = {});
  // Sends raw bytes as one reliable packet, bypassing the encoder.
  bool SendRaw(const std::vector<uint8_t>& bytes);
  // The next response to operation (events and other responses before it are kept).
  std::optional<orv::wire::Message> WaitResponse(uint8_t operation);
  std::optional<orv::wire::Message> WaitEvent(uint8_t code);
  // Waits for the connection to close; the cause, or nothing after the time-out.
  std::optional<orv::transport::ClientConnection::CloseCause> WaitClosed();
  // Collects events with code for the given time.
  std::vector<orv::wire::Message> CollectEvents(uint8_t code, std::chrono::milliseconds duration);
  // Collects responses to operation for the given time.
  std::vector<orv::wire::Message> CollectResponses(uint8_t operation, std::chrono::milliseconds duration);
  void Disconnect() { connection_.Disconnect(); }
  orv::transport::ClientConnection& Connection() { return connection_; }

  static constexpr std::chrono::seconds kTimeout{10};

 private:
  bool PumpOnce();
  std::vector<orv::wire::Message> Collect(orv::wire::MessageKind kind, uint8_t code, std::chrono::milliseconds duration);

  orv::transport::ClientConnection connection_;
  std::deque<Event> seen_;
};

// The parameters of a create or join naming room.
orv::wire::Table RoomNameParameters(const std::string& room);

orv::wire::Table AuthenticateParameters(const std::string& appId, const std::string& version = "1.0",
                                        const std::string& region = "jp");

// A place reserved on the master: where to go, the room's name there and the ticket.
struct Reservation {
  int16_t returnCode = -1;
  std::string address;
  std::string room;
  std::string ticket;
};
// Asks the master at 127.0.0.1:masterPort to create or join lobbyRoom, on a connection of
// its own.
Reservation Reserve(uint16_t masterPort, uint8_t operation, const std::string& lobbyRoom);
// The game-server parameters of a join or create with reservation's room and ticket.
orv::wire::Table EntryParameters(const Reservation& reservation);
// Connects client to the reservation's game server and enters the room with operation;
// the answer's return code, or -100 when nothing came back.
int Enter(ProtocolClient& client, const Reservation& reservation, uint8_t operation);
