// The game server: admits players who bring a reservation ticket into the rooms the master
// placed here, forwards their events to their room mates, and tells the master how loaded
// it is and what becomes of its rooms (over the network, or directly when the master runs
// in this process).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "servers/relay/RelayServer.h"
#include "servers/relay/load/AdmissionProjection.h"
#include "servers/relay/master/MasterLink.h"
#include "servers/relay/master/ReservationTicket.h"
#include "servers/relay/master/ServerMessages.h"
#include "servers/relay/roles/RoleHandlers.h"
#include "servers/relay/rooms/RoomRegistry.h"

namespace orv::relay_server {

class MasterRole;

struct GamePeer final : Peer {
  GamePeer(RequestThrottle requestLimit, RequestThrottle eventLimit) : Peer(requestLimit), events(eventLimit) {}

  bool inRoom = false;
  // Waits in a room for its creator.
  bool held = false;
  int actor = 0;
  // The player id of the ticket this peer came in with.
  std::string player;
  // The other players in this peer's room, kept in step with the registry on every join
  // and leave, so that forwarding an event needs no lookups.
  std::vector<GamePeer*> roomMates;
  RequestThrottle events;
  // When a refused entry or event of this peer was last logged; a hostile player's
  // refusals cost the log at most one line a second.
  int64_t lastRefusalLogged = 0;
};

class GameServerRole final : public TabledRole<GameServerRole, GamePeer> {
 public:
  explicit GameServerRole(RelayServer& server);

  // Draws the id this game server goes by in tickets and reports. False, logged, when the
  // system's random generator fails.
  bool DrawServerId();
  const std::string& ServerId() const { return serverId_; }
  // With the master in this process, room notices go to it directly.
  void ReportTo(MasterRole& master) { sameProcessMaster_ = &master; }
  // What this game server tells its master of its address and load.
  to_master::ServerReport OwnReport() const;

  // The role's operations, each with its handler.
  static std::span<const Operation<GameServerRole, GamePeer>> Operations();

  std::unique_ptr<Peer> NewPeer(RequestThrottle requests, int64_t nowMs) override;
  const char* NotOffered() const override { return "operation not offered by the game server"; }
  bool Settled(const Peer& peer) const override;
  void Closing(Peer& peer) override;
  void Gone(Peer& peer) override;
  void Started() override;
  void Round(int64_t nowMs) override;
  void Sweep(int64_t nowMs) override;
  void AddRooms(LoadReport& load) const override;
  size_t PlayingRooms() const override { return rooms_.FullRooms(); }
  void LoadWindowClosed() override;
  void AddRoomFigures(RoomFigures& rooms) const override;
  void Draining() override;
  std::string StartNote() const override;

 private:
  static const Operation<GameServerRole, GamePeer> kOperations[];

  void Authenticate(GamePeer& peer, const Request& request);
  void JoinOrCreate(GamePeer& peer, const Request& request);
  // Forwards the event, from its scanned bytes, to the sender's room mates.
  void RaiseEvent(GamePeer& peer, const Request& request);
  void Leave(GamePeer& peer, const Request& request);

  // Answers a raised event that is not forwarded, and logs it (rate-limited).
  void RefuseEvent(GamePeer& peer, EventRefusal refusal, const char* why, int64_t now);
  void Deliver(const GameEntryResult& result);
  void TellLeft(const LeaveResult& left);
  // Takes a peer out of its room (or its held place) and tells who stays.
  void Vacate(GamePeer& peer);
  void RefreshRoomMates(ConnectionId id);
  GamePeer* Find(ConnectionId id);
  // What this game server tells its master about a room, after a change.
  void TellMaster(const std::string& room, const std::string& admittedPlayer);
  // Closes the rooms whose players all stayed silent for the room idle time.
  void CloseIdleRooms(int64_t nowMs);

  RelayServer& server_;
  const RelayConfig& config_;
  RoomRegistry rooms_;
  AdmissionProjection projection_;
  std::string serverId_;
  std::unique_ptr<TicketGate> gate_;
  // Towards a master in another process; empty when the master runs here.
  std::unique_ptr<MasterLink> masterLink_;
  MasterRole* sameProcessMaster_ = nullptr;
};

}  // namespace orv::relay_server
