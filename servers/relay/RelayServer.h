// The relay server: name server, master and game server roles, each on its own ENet host,
// served from one thread. A process runs all three, or one of them; a master places rooms
// on the game servers that report to it, and when all three run here, on its own.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/transport/EnetHost.h"
#include "net/wire/WireCodec.h"
#include "servers/relay/AdmissionProjection.h"
#include "servers/relay/FairRoomBudget.h"
#include "servers/relay/LoadMeter.h"
#include "servers/relay/MasterLink.h"
#include "servers/relay/PeerWindow.h"
#include "servers/relay/RateLimiter.h"
#include "servers/relay/RelayConfig.h"
#include "servers/relay/RequestThrottle.h"
#include "servers/relay/ReservationTicket.h"
#include "servers/relay/RoomPlacement.h"
#include "servers/relay/RoomRegistry.h"
#include "servers/relay/ServerMessages.h"
#include "servers/relay/ThrottledRefusals.h"
#include "servers/relay/WaitHistogram.h"

class RelayServer {
 public:
  explicit RelayServer(const RelayConfig& config);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Opens the ports of the roles this process runs and loads the shared key. False, with
  // the reason logged, if a port cannot be opened or the key is missing.
  bool Open();
  // The process's own load, as a game server reports it: measured, and projected with the
  // rooms it took that the meter does not show whole yet (those still waiting for players,
  // and those whose players all arrived since the last window began).
  LoadReport Load() const;
  // Serves until stop becomes non-zero, then tells every client that the server is
  // shutting down. Blocks for the whole time.
  void Run(const volatile std::sig_atomic_t& stop);

 private:
  enum class Role { Name = 0, Master = 1, Game = 2 };
  static constexpr int kRoles = 3;
  static constexpr int64_t kLoadWindowUs = 500000;
  // A game server not heard from for this long takes no new rooms.
  static constexpr int64_t kQuietServerMs = 5000;

  struct Peer {
    ConnectionId id = 0;
    Role role = Role::Name;
    ENetPeer* enet = nullptr;
    std::string address;
    std::string host;  // the address without its port, shared by a machine's connections
    int64_t connectedAt = 0;
    bool authenticated = false;
    bool inRoom = false;
    bool held = false;
    bool closing = false;
    // Sent nothing more: it stopped reading, and is dropped at the end of the round.
    bool dropping = false;
    int actor = 0;
    // On the master: a game server that proved it holds the shared key.
    bool gameServer = false;
    std::string serverId = {};
    // On the game server: the player id of the ticket this peer came in with.
    std::string player = {};
    // The other players in this peer's room, kept in step with the registry on every join
    // and leave, so that forwarding an event needs no lookups.
    std::vector<Peer*> roomMates = {};
    RequestThrottle events;
    RequestThrottle requests;
    int roomsOpened = 0;
    // When this peer last sent anything: a room whose players all went quiet is closed.
    int64_t lastHeardAt = 0;
    // When a refused event of this peer was last logged; a hostile player's refusals cost
    // the log at most one line a second.
    int64_t lastRefusalLogged = 0;
  };

  // Marks in readable the hosts with input, waiting up to timeoutMs for some; does not
  // wait when datagrams already read from the kernel are waiting.
  void WaitForInput(ENetSocketSet& readable, int timeoutMs);
  void ServiceHost(Role role);
  // Sends everything queued for the host's clients.
  void Flush(ENetHost* host);
  void OnConnect(Role role, ENetPeer* enet);
  void OnDisconnect(ENetPeer* enet, uint32_t data);
  void OnReceive(Peer& peer, const ENetPacket& packet);
  bool Serves(Role role) const;
  bool LoadKey();
  void LogListening() const;
  void Sweep(int64_t nowMs);
  // Closes the rooms whose players all stayed silent for the room idle time.
  void CloseIdleRooms(int64_t nowMs);
  // Closes the connections whose datagrams broke ENet's protocol.
  void CloseDatagramOffenders(ENetHost* host);
  // Logs what the datagram checks of each port refused since the last call.
  void LogDatagramRefusals();
  // Asks for the configured socket buffers on the role's port, and logs what it got.
  void SizeBuffers(Role role);
  // Logs the datagrams each port's full receive buffer lost since the last call.
  void LogBufferDrops();
  // After each load window: the CPU limit the relay found when it changes, and with
  // --log-load every window's figures.
  void LogLoadWindow();
  void Shutdown();

  // Passes non-event requests through the peer's request limit; false when refused.
  bool AdmitRequest(Peer& peer, uint8_t operation, int64_t now);
  void Authenticate(Peer& peer, const orv::wire::Table& params);
  // The load a new room is judged by. With every role here, the master's view of its own
  // game server, which also holds the rooms placed whose players have not arrived yet.
  LoadReport AdmissionLoad(int64_t now);
  // Why the peer may not open a new room now, or nullptr when it may; a refusal is logged.
  const char* NewRoomRefusal(Peer& peer, const std::string& room, int64_t now);
  // Logs a refused room and the load it was judged by: one line a second for the whole
  // server, with the count of those refused in between, as a flood of refusals may come
  // from many connections.
  void LogRoomRefusal(const Peer& peer, const std::string& room, const char* why, int64_t now,
                      const LoadReport& load);
  void MasterJoinOrCreate(Peer& peer, uint8_t operation, const orv::wire::Table& params);
  // A game server's report or room notice, refused unless signed with the shared key.
  void ServerMessage(Peer& peer, const orv::wire::Message& message);
  // What this process's game server tells its master about a room, after a change.
  void TellMaster(const std::string& room, const std::string& admittedPlayer);
  orv::relay::server::ServerReport OwnReport() const;
  void GameJoinOrCreate(Peer& peer, uint8_t operation, const orv::wire::Table& params);
  // Forwards the event whose request, in bytes, view_ describes.
  void RaiseEvent(Peer& peer, const uint8_t* bytes);
  // Answers a raised event that is not forwarded, and logs it (rate-limited).
  void RefuseEvent(Peer& peer, const char* why, int64_t now);
  void LeaveRoom(Peer& peer);
  void Deliver(const GameEntryResult& result);
  void TellLeft(const LeaveResult& left);
  // Takes a game-server peer out of its room (or its held place) and tells who stays.
  void Vacate(Peer& peer);
  void RefreshRoomMates(ConnectionId id);

  // Whether receiver may be sent more now. A client that stopped reading (or reads far
  // slower than it is sent to) would make the relay hold everything meant for it: past
  // --max-queued-kib it is sent nothing more and dropped at the end of the round.
  bool Reading(Peer& receiver);
  // Drops the connections Reading found full, freeing what was held for them at once.
  void DropNotReading();
  // The bookkeeping of a connection that is gone: its room, its role's count, its entry.
  void Forget(Peer& peer);

  void Answer(Peer& peer, uint8_t operation, int16_t returnCode, const std::string& debug,
              orv::wire::Table params = {});
  void Close(Peer& peer, uint32_t reason, const std::string& why);
  // Close without its own log line, for refusals a flood repeats (ThrottledRefusals).
  void Shut(Peer& peer, uint32_t reason);
  // Closes connections that have not authenticated within the time they have.
  void CloseUnauthenticated(int64_t nowMs);
  Peer* Find(ConnectionId id);
  std::string Tag(const Peer& peer) const;
  int64_t Now() const;
  static int64_t NowSeconds();

  RelayConfig config_;
  // Where the hosts' batched reads count how long each datagram waited; it outlives them.
  WaitHistogram datagramWaits_;
  std::unique_ptr<orv::transport::EnetHost> hosts_[kRoles];
  // Destroyed before the hosts, showing ENet their whole peer tables again.
  std::unique_ptr<PeerWindow> peerWindows_[kRoles];
  int peersPerRole_[kRoles] = {0, 0, 0};
  ThrottledRefusals unauthenticated_;
  uint64_t bufferDropsSeen_[kRoles] = {0, 0, 0};
  std::unordered_map<ConnectionId, std::unique_ptr<Peer>> peers_;
  std::vector<ConnectionId> notReading_;
  ConnectionId nextId_ = 1;
  RoomRegistry rooms_;
  // Read by the thread that serves, at the end of each load window.
  ThreadCoreTime servingThreadTime_;
  CgroupCpu groupCpu_;
  std::string groupCpuLogged_;
  LoadMeter load_;
  AdmissionProjection projection_;
  FairRoomBudget newRooms_;
  int64_t lastRoomRefusalLogged_ = 0;
  int roomRefusalsUnlogged_ = 0;
  orv::wire::MessageView view_;  // of the message being handled; reused, as it is large
  std::string key_;  // shared with the master or the game servers; never logged
  std::string serverId_;  // this game server's id in tickets and reports
  RoomPlacement placement_;
  std::unique_ptr<TicketGate> gate_;
  std::unique_ptr<MasterLink> masterLink_;
  // Per game server, the highest sequence number of its messages seen.
  std::unordered_map<std::string, int32_t> lastSequence_;
  std::vector<uint8_t> encoded_;  // reused for every forwarded event
};
