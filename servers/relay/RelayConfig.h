// Settings of one relay process, from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/OptionTable.h"
#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "servers/common/OperationsEndpoint.h"
#include "servers/common/StructuredLog.h"
#include "servers/relay/io/PeerCommandRate.h"
#include "servers/relay/io/PendingConnects.h"
#include "servers/relay/load/LoadMeter.h"

namespace orv::relay_server {

// Which parts of the relay one process runs.
enum class RelayRole { All, Name, Master, Game };

struct RelayConfig {
  RelayRole role = RelayRole::All;
  // Name server: the master's address it gives clients. Game server: where it reports.
  std::string masterAddress;
  std::string keyFile;  // empty: the environment, or a made-up key when all roles run here
  std::string bindHost;            // empty: every interface
  std::string publicHost = "127.0.0.1";  // the host clients are sent to for this process's master or game server
  // The port clients are sent to for this process's game server, when a port forward makes
  // it differ from --game-port; 0: the game port itself.
  uint16_t publicGamePort = 0;
  uint16_t namePort = 5058;
  uint16_t masterPort = 5055;
  uint16_t gamePort = 5056;
  std::string applicationId = orv::wire::relay::kApplicationId;
  std::string applicationVersion = "1.0";
  std::vector<std::string> regions = {"jp"};
  size_t maxMessageBytes = orv::wire::relay::kMaxMessageBytes;
  // What the relay holds for one connection that does not read before dropping it.
  size_t maxQueuedKiB = 1024;
  int eventsPerSecond = 120;
  int eventBurst = 240;
  int maxPeersPerRole = 4000;
  int maxRooms = 2000;
  // Master: the most rooms one game server's room census may name; 0: twice maxRooms.
  int censusRooms = 0;
  int idleSeconds = 60;
  // Time a connection has to authenticate; a game does it at once.
  int authenticateSeconds = 5;
  // Requests other than events, per connection; the burst is twice the rate.
  int requestsPerSecond = 120;
  int roomsPerConnection = 4;
  int roomsPerAddress = 32;
  int roomIdleSeconds = 300;
  AdmissionLimits admission;
  int newRoomsPerSecond = 100;
  int reservationSeconds = 15;
  PendingConnectLimits pendingConnects;
  PeerCommandLimits peerCommands;
  // Receive and send buffer asked for on each port's socket.
  int socketBufferKiB = 16384;
  // How long an acknowledgement may wait for a datagram it can ride in; 0 sends each at once.
  int acknowledgementHoldMs = 16;
  bool quiet = false;  // only errors and the start and stop lines are logged
  bool logLoad = false;  // a line per load window, for tuning the admission limits
  // The operator's HTTP port: metrics, health and readiness; off unless asked for.
  bool serveMetrics = false;
  BindAddress metricsBind;
  LogFormat logFormat = LogFormat::Plain;
  // After SIGTERM, how long the rooms in play may go on before the relay exits: a whole
  // match (184 s from the countdown to the result) with room for its players to meet.
  int drainSeconds = 240;
};

// ENet slots each port opens: a few beyond the connection limit, so that connections over
// it can be refused with a reason instead of being ignored by ENet.
size_t RelaySlotsPerRole(const RelayConfig& config);
// Receive and send buffers of the load benchmark's sockets, and the relay's default:
// thousands of clients can send in the same millisecond, and ENet's 256 KiB would turn a
// moment's burst into losses.
inline constexpr int kRelaySocketBufferBytes = 4 * 1024 * 1024;
// The largest --max-message: a packet that size is cut into fewer than 31 fragments even
// at ENet's least MTU, which the datagram check requires.
inline constexpr size_t kMaxMessageLimit = 16384;

// Master: the most rooms a game server's census may name. Every room of a game server was
// placed by its master, which places at most --max-rooms at once; as many again may be left
// from before the master restarted.
int CensusRoomLimit(const RelayConfig& config);

// The relay's command line: parsing it fills `config`, which must outlive the table.
OptionTable RelayOptionTable(RelayConfig& config);

// The most memory the relay's ENet hosts can hold in received data for these limits: every
// connection slot of the three ports with its waiting data and one packet being
// reassembled, and the ports' socket buffers. Lines for --help.
std::string ReceiveMemoryText(const RelayConfig& config);

}  // namespace orv::relay_server
