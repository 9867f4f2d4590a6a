// The relay server's loop: name server, master and game server roles, each on its own ENet
// host, served from one thread. A process runs all three, or one of them; a master places
// rooms on the game servers that report to it, and when all three run here, on its own.
//
// The loop owns the ports, the connections and the load meter, and knows no role: a
// request goes to the handler its port's role lists for its operation (roles/), and the
// roles reach back for what every role needs (answering, closing, the load, the key).
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/transport/EnetHost.h"
#include "net/wire/WireCodec.h"
#include "servers/relay/Peer.h"
#include "servers/relay/RelayConfig.h"
#include "servers/relay/RelayMetrics.h"
#include "servers/relay/ThrottledRefusals.h"
#include "servers/relay/io/PeerWindow.h"
#include "servers/relay/io/WaitHistogram.h"
#include "servers/relay/load/CgroupCpu.h"
#include "servers/relay/load/LoadMeter.h"
#include "servers/relay/load/ThreadCoreTime.h"
#include "servers/relay/roles/RoleHandlers.h"

namespace orv::relay_server {

// What the process's signal handlers ask of the loop.
struct StopRequests {
  // SIGTERMs: the first drains the relay, the second stops it at once.
  volatile std::sig_atomic_t terminations = 0;
  // SIGINT: stops at once.
  volatile std::sig_atomic_t interrupted = 0;
};

class RelayServer {
 public:
  // metrics, when given, is counted into from the loop and must outlive the server.
  explicit RelayServer(const RelayConfig& config, RelayMetrics* metrics = nullptr);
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
  // Serves until stop asks it to end, then tells every client that the server is shutting
  // down. After the first SIGTERM it drains: new rooms are refused as server full, and it
  // ends once no room is in play, or after --drain-seconds. Blocks for the whole time.
  void Run(const StopRequests& stop);
  // Whether the relay takes new work, for /readyz; safe from any thread.
  bool Ready(std::string& reason) const { return readiness_.Ready(Now(), reason); }

  // ---- What the roles ask of the loop ----
  // The settings, with the ports the process actually opened.
  const RelayConfig& Config() const { return config_; }
  // Shared with the master or the game servers; never logged.
  const std::string& Key() const { return key_; }
  const LoadMeter& Meter() const { return load_; }
  // The connections open on the role's port.
  int Connections(Role role) const { return peersPerRole_[RoleIndex(role)]; }
  // Checks the application id, version and region; answers with answer on success, and
  // with the refusal (logged) otherwise.
  void Authenticate(Peer& peer, const orv::wire::Table& params, orv::wire::Table answer);
  void Answer(Peer& peer, uint8_t operation, int16_t returnCode, const std::string& debug,
              orv::wire::Table params = {});
  // Logs why, and disconnects the peer with reason; the peer stays until ENet reports it gone.
  void Close(Peer& peer, uint32_t reason, const std::string& why);
  // Whether receiver may be sent more now. A client that stopped reading (or reads far
  // slower than it is sent to) would make the relay hold everything meant for it: past
  // --max-queued-kib it is sent nothing more and dropped at the end of the round.
  bool Reading(Peer& receiver);
  Peer* Find(ConnectionId id);
  // The connections of the role's port, for a sweep over them.
  std::vector<Peer*> PeersOf(Role role);
  std::string Tag(const Peer& peer) const;
  // Logs a refused room and the load it was judged by: one line a second for the whole
  // server, with the count of those refused in between, as a flood of refusals may come
  // from many connections.
  // limit is counted in the metrics.
  void LogRoomRefusal(const Peer& peer, const std::string& room, RoomRefusal limit, const char* why, int64_t now,
                      const LoadReport& load);
  static int64_t Now();
  static int64_t NowSeconds();
  // Null when the operator asked for no metrics.
  RelayMetrics* Metrics() const { return metrics_; }
  RelayReadiness& Readiness() { return readiness_; }
  // Since the first SIGTERM: no new rooms.
  bool Draining() const { return draining_; }

 private:
  static constexpr int64_t kLoadWindowUs = 500000;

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
  // Makes the handlers of the roles this process serves, and links a master to the game
  // server beside it. False, logged, when a role cannot start.
  bool MakeRoles();
  void LogListening() const;
  void Sweep(int64_t nowMs);
  // Closes connections that have not authenticated within the time they have.
  void CloseUnauthenticated(int64_t nowMs);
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
  size_t PlayingRooms() const;
  void BeginDrain();
  // Whether the drain is over: no room in play, or its time ran out.
  bool Drained(int64_t nowMs);
  // The rooms' gauges, once a second.
  void PublishRooms();
  void Shutdown();

  // Passes non-event requests through the peer's request limit; false when refused.
  bool AdmitRequest(Peer& peer, uint8_t operation, int64_t now);
  // Drops the connections Reading found full, freeing what was held for them at once.
  void DropNotReading();
  // The bookkeeping of a connection that is gone: its role's part, its count, its entry.
  void Forget(Peer& peer);
  RoleHandlers& HandlersOf(const Peer& peer) { return *roles_[RoleIndex(peer.role)]; }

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
  // Of the roles this process serves; the others stay empty.
  std::unique_ptr<RoleHandlers> roles_[kRoles];
  std::vector<ConnectionId> notReading_;
  ConnectionId nextId_ = 1;
  // Read by the thread that serves, at the end of each load window.
  ThreadCoreTime servingThreadTime_;
  CgroupCpu groupCpu_;
  std::string groupCpuLogged_;
  LoadMeter load_;
  int64_t lastRoomRefusalLogged_ = 0;
  int roomRefusalsUnlogged_ = 0;
  orv::wire::MessageView view_;  // of the message being handled; reused, as it is large
  std::string key_;
  RelayMetrics* metrics_;
  RelayReadiness readiness_;
  bool draining_ = false;
  int64_t drainDeadline_ = 0;
};

}  // namespace orv::relay_server
