// A game server's connection to its master: reports the server's address and load every
// second, passes on room notices, sends a census of its rooms with every few reports, and
// connects again after a loss. Serviced from the relay's loop; never blocks except to
// resolve the master's name when connecting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/transport/ClientConnection.h"
#include "servers/relay/master/RoomCensus.h"
#include "servers/relay/master/ServerMessages.h"

namespace orv::relay_server {

class MasterLink {
 public:
  static constexpr int64_t kReportEveryMs = 1000;
  static constexpr int64_t kRetryAfterMs = 1000;

  MasterLink(std::string masterAddress, std::string key, std::string serverId);

  // Connects when due, sends a report when due with what report returns and, with every
  // few reports, a census of the room names rooms returns, and takes what the master
  // sent. Call it every round.
  template <typename MakeReport, typename ListRooms>
  void Service(int64_t nowMs, int64_t nowSeconds, MakeReport&& report, ListRooms&& rooms) {
    Pump(nowMs);
    if (connection_.IsConnected() && nowMs >= nextReport_) {
      nextReport_ = nowMs + kReportEveryMs;
      Send(to_master::ReportMessage(report()), nowSeconds);
      if (++reportsSinceCensus_ >= to_master::kCensusEveryReports) {
        reportsSinceCensus_ = 0;
        SendCensus(rooms(), nowSeconds);
      }
    }
  }
  // Signs and queues a room notice. Dropped while the master is not connected: it forgets
  // every room of a server whose connection closed.
  void Tell(const to_master::RoomNotice& notice, int64_t nowSeconds);

 private:
  void Pump(int64_t nowMs);
  void Send(orv::wire::Message message, int64_t nowSeconds);
  // Every page of one census, back to back behind the notices sent before it.
  void SendCensus(const std::vector<std::string>& rooms, int64_t nowSeconds);

  std::string masterAddress_;
  std::string key_;
  std::string serverId_;
  orv::transport::ClientConnection connection_;
  bool connecting_ = false;
  bool unreachableLogged_ = false;  // until it answers again
  int64_t nextAttempt_ = 0;
  int64_t nextReport_ = 0;
  int32_t sequence_ = 0;
  int32_t census_ = 0;
  int reportsSinceCensus_ = 0;
};

}  // namespace orv::relay_server
