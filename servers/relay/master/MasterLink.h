// A game server's connection to its master: makes sure the master holds the shared key,
// then reports the server's address and load every second, passes on room notices, sends a
// census of its rooms with every few reports, and connects again after a loss. Serviced
// from the relay's loop; never blocks except to resolve the master's name when connecting.
#pragma once

#include <cstdint>
#include <memory>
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
  // How long the master has to prove the key once the connection is open. A master answers
  // the hello in the round it arrives; five seconds also cover a few losses of the hello or
  // the answer, which ENet resends after half a second, then one, then two. A master slower
  // than that would count the game server quiet anyway (5 s without a report).
  static constexpr int64_t kProofWithinMs = 5000;
  // A master that keeps failing to prove the key is logged at once, then at most once a
  // minute: the link tries again every second.
  static constexpr int64_t kUnprovenLogEveryMs = 60000;

  MasterLink(std::string masterAddress, std::string key, std::string serverId);

  // Connects when due, sends a report when due with what report returns and, with every
  // few reports, a census of the room names rooms returns, and takes what the master
  // sent. Call it every round.
  template <typename MakeReport, typename ListRooms>
  void Service(int64_t nowMs, int64_t nowSeconds, MakeReport&& report, ListRooms&& rooms) {
    Pump(nowMs, nowSeconds);
    if (state_ == State::Proven && nowMs >= nextReport_) {
      nextReport_ = nowMs + kReportEveryMs;
      Send(to_master::ReportMessage(report()), nowSeconds);
      if (++reportsSinceCensus_ >= to_master::kCensusEveryReports) {
        reportsSinceCensus_ = 0;
        SendCensus(rooms(), nowSeconds);
      }
    }
  }
  // Signs and queues a room notice. Dropped while no master that proved the key is
  // connected: it forgets every room of a server whose connection closed.
  void Tell(const to_master::RoomNotice& notice, int64_t nowSeconds);

 private:
  enum class State { Idle, Connecting, AwaitingProof, Proven };

  void Pump(int64_t nowMs, int64_t nowSeconds);
  void Take(const orv::transport::ClientConnection::Event& event, int64_t nowMs, int64_t nowSeconds);
  void SendHello(int64_t nowMs, int64_t nowSeconds);
  // Drops the connection of a master that has not proven the key and tries again later.
  void Unproven(const char* why, int64_t nowMs);
  void Send(orv::wire::Message message, int64_t nowSeconds);
  // Every page of one census, back to back behind the notices sent before it.
  void SendCensus(const std::vector<std::string>& rooms, int64_t nowSeconds);

  std::string masterAddress_;
  std::string key_;
  std::string serverId_;
  // Made afresh for each connection, so that one given up on sends nothing more.
  std::unique_ptr<orv::transport::ClientConnection> connection_;
  State state_ = State::Idle;
  bool unreachableLogged_ = false;  // until it answers again
  int64_t nextAttempt_ = 0;
  int64_t nextReport_ = 0;
  int32_t sequence_ = 0;
  std::string challenge_;
  int64_t proofDueAt_ = 0;
  int64_t nextUnprovenLog_ = 0;
  int unprovenUnlogged_ = 0;
  int32_t census_ = 0;
  int reportsSinceCensus_ = 0;
};

}  // namespace orv::relay_server
