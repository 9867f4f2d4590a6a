#include "servers/relay/master/MasterLink.h"

#include "net/wire/RelayProtocol.h"
#include "servers/relay/RelayLog.h"

namespace orv::relay_server {

using orv::transport::ClientConnection;

MasterLink::MasterLink(std::string masterAddress, std::string key, std::string serverId)
    : masterAddress_(std::move(masterAddress)),
      key_(std::move(key)),
      serverId_(std::move(serverId)),
      connection_(orv::wire::relay::kMaxMessageBytes) {}

void MasterLink::Tell(const to_master::RoomNotice& notice, int64_t nowSeconds) {
  if (connection_.IsConnected()) Send(to_master::RoomNoticeMessage(notice), nowSeconds);
}

void MasterLink::SendCensus(const std::vector<std::string>& rooms, int64_t nowSeconds) {
  for (const to_master::RoomCensusPage& page : to_master::CensusPages(serverId_, ++census_, rooms)) {
    Send(to_master::RoomCensusMessage(page), nowSeconds);
  }
}

void MasterLink::Send(orv::wire::Message message, int64_t nowSeconds) {
  to_master::SignServerMessage(message, key_, ++sequence_, nowSeconds);
  connection_.Send(message, true);
  connection_.Flush();
}

void MasterLink::Pump(int64_t nowMs) {
  if (!connection_.IsConnected() && !connecting_ && nowMs >= nextAttempt_) {
    nextAttempt_ = nowMs + kRetryAfterMs;
    connecting_ = connection_.Connect(masterAddress_);
    if (!connecting_) RelayLog(LogKind::Error, "master_unreachable", {{"master", masterAddress_}}, "cannot connect to the master at %s", masterAddress_.c_str());
  }
  ClientConnection::Event event;
  while (connection_.Poll(event)) {
    switch (event.type) {
      case ClientConnection::EventType::Connected:
        connecting_ = false;
        unreachableLogged_ = false;
        nextReport_ = nowMs;
        // The master knows none of this server's rooms on a new connection.
        reportsSinceCensus_ = 0;
        RelayLog(LogKind::Notice, "master_linked", {{"master", masterAddress_}}, "reporting to the master at %s", masterAddress_.c_str());
        break;
      case ClientConnection::EventType::Closed:
        if (!connecting_) {
          RelayLog(LogKind::Error, "master_lost", {{"master", masterAddress_}}, "lost the master at %s; connecting again", masterAddress_.c_str());
        } else if (!unreachableLogged_) {
          RelayLog(LogKind::Error, "master_unanswering", {{"master", masterAddress_}}, "the master at %s does not answer; trying every second", masterAddress_.c_str());
          unreachableLogged_ = true;
        }
        connecting_ = false;
        nextAttempt_ = nowMs + kRetryAfterMs;
        break;
      case ClientConnection::EventType::Received:
        if (event.message.kind == orv::wire::MessageKind::Response && event.message.returnCode != 0) {
          RelayLog(LogKind::Error, "master_refused", "the master refused this game server: %s", event.message.debugMessage.c_str());
        }
        break;
    }
  }
}

}  // namespace orv::relay_server
