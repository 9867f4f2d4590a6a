// The master: places each new room on a game server that takes rooms, hands the player a
// reservation ticket for it, and keeps the game servers' reports and room notices. Players
// and game servers both connect to its port; a game server proves itself by signing its
// messages with the shared key.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "servers/relay/RelayServer.h"
#include "servers/relay/ThrottledRefusals.h"
#include "servers/relay/master/FairRoomBudget.h"
#include "servers/relay/master/RoomPlacement.h"
#include "servers/relay/master/ServerMessages.h"
#include "servers/relay/roles/RoleHandlers.h"

namespace orv::relay_server {

class GameServerRole;

struct MasterPeer final : Peer {
  using Peer::Peer;

  // A game server that proved it holds the shared key.
  bool gameServer = false;
  std::string serverId;
  int roomsOpened = 0;
  int roomsJoined = 0;
};

class MasterRole final : public TabledRole<MasterRole, MasterPeer> {
 public:
  explicit MasterRole(RelayServer& server);

  // With the game server in this process, the master places rooms on it by its load of
  // each moment instead of reports.
  void PlaceOn(const GameServerRole& game) { sameProcessGame_ = &game; }
  // A room notice of the game server in this process.
  void TakeNotice(const to_master::RoomNotice& notice) { placement_.Notice(notice); }

  // The role's operations, each with its handler.
  static std::span<const Operation<MasterRole, MasterPeer>> Operations();

  std::unique_ptr<Peer> NewPeer(RequestThrottle requests, int64_t nowMs) override;
  const char* NotOffered() const override { return "operation not offered by the master"; }
  bool SendsPlayerRequests(const Peer& peer) const override;
  bool Settled(const Peer& peer) const override;
  void Gone(Peer& peer) override;
  void Started() override;
  void Sweep(int64_t nowMs) override;
  void AddRoomFigures(RoomFigures& rooms) const override;

 private:
  static const Operation<MasterRole, MasterPeer> kOperations[];
  // A game server not heard from for this long takes no new rooms.
  static constexpr int64_t kQuietServerMs = 5000;

  void Authenticate(MasterPeer& peer, const Request& request);
  void JoinLobby(MasterPeer& peer, const Request& request);
  void JoinOrCreate(MasterPeer& peer, const Request& request);
  // A game server's hello, report, room notice or census page, refused unless signed with
  // the shared key.
  void ServerMessage(MasterPeer& peer, const Request& request);
  // Proves the shared key to a game server whose signed hello passed.
  void AnswerHello(MasterPeer& peer, const orv::wire::Message& hello, const std::string& serverId);
  // A signed page of a game server's room census.
  void TakeCensusPage(MasterPeer& peer, const orv::wire::Message& message);

  // The load a new room is judged by. With every role here, the master's view of its own
  // game server, which also holds the rooms placed whose players have not arrived yet.
  LoadReport AdmissionLoad(int64_t now);
  // Why the peer may not open a new room now, or nullptr when it may; a refusal is logged.
  const char* NewRoomRefusal(MasterPeer& peer, const std::string& room, int64_t now);
  // Why the peer may be given no place now, or nullptr when it may; a refusal is logged.
  const char* PlaceRefusal(const MasterPeer& peer, uint8_t operation, const std::string& room, int64_t now);
  // The live game servers, for readiness and the metrics.
  void PublishGameServers();

  RelayServer& server_;
  const RelayConfig& config_;
  RoomPlacement placement_;
  FairRoomBudget newRooms_;
  ThrottledRefusals placeRefusals_;
  const GameServerRole* sameProcessGame_ = nullptr;
  // Per game server, the highest sequence number of its messages seen.
  std::unordered_map<std::string, int32_t> lastSequence_;
  // Per game server, the connection its latest report came on: only that one's close
  // forgets the server.
  std::unordered_map<std::string, ConnectionId> linkOf_;
  // Rooms a census found gone, and censuses dropped for a page out of order.
  ThrottledRefusals lostRooms_;
  ThrottledRefusals brokenCensuses_;
};

}  // namespace orv::relay_server
