// A game server as its master sees one, played by a test that holds the shared key: signed
// reports, room notices and census pages on one connection, in the order sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/wire/WireCodec.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

class FakeGameServer {
 public:
  // sentBefore: the messages this game server signed on earlier connections, from which
  // this one goes on numbering, as a game server that connected again does.
  FakeGameServer(const RelayProcess& master, std::string id, std::string key, int32_t sentBefore = 0);

  int32_t Sent() const { return sequence_; }

  void Send(orv::wire::Message message);
  void Report();
  // The room's creator came in.
  void Arrived(const Reservation& room);
  void Page(int32_t census, int page, int pages, std::vector<std::string> rooms);
  void Census(int32_t census, const std::vector<std::string>& rooms);
  // Serves the connection, so that ENet's window lets everything through.
  void Serve(std::chrono::milliseconds duration) { client_.CollectEvents(0, duration); }
  // Waits for text in the master's log, serving the connection meanwhile.
  bool WaitForMaster(const RelayProcess& master, const std::string& text);
  ProtocolClient& Client() { return client_; }

 private:
  std::string id_;
  std::string key_;
  ProtocolClient client_;
  int32_t sequence_ = 0;
};
