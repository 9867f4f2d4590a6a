#include "tests/servers/relay/FakeGameServer.h"

#include <gtest/gtest.h>

#include "servers/relay/master/RoomCensus.h"
#include "servers/relay/master/ServerMessages.h"

namespace to_master = orv::relay_server::to_master;

namespace {

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

FakeGameServer::FakeGameServer(const RelayProcess& master, std::string id, std::string key, int32_t sentBefore)
    : id_(std::move(id)), key_(std::move(key)), sequence_(sentBefore) {
  EXPECT_TRUE(client_.Connect(master.MasterEndpoint()));
}

void FakeGameServer::Send(orv::wire::Message message) {
  to_master::SignServerMessage(message, key_, ++sequence_, NowSeconds());
  EXPECT_TRUE(client_.Connection().Send(message, true));
  client_.Connection().Flush();
}

void FakeGameServer::Report() {
  Send(to_master::ReportMessage({.serverId = id_, .address = "127.0.0.1:9", .busyPermille = 0, .rooms = 0,
                                 .players = 0}));
  Serve(std::chrono::milliseconds(2));
}

void FakeGameServer::Arrived(const Reservation& room) {
  Send(to_master::RoomNoticeMessage(
      {.serverId = id_, .room = room.room, .players = 1, .closed = false, .ended = false, .admittedPlayer = ""}));
}

void FakeGameServer::Page(int32_t census, int page, int pages, std::vector<std::string> rooms) {
  Send(to_master::RoomCensusMessage(
      {.serverId = id_, .census = census, .page = page, .pages = pages, .rooms = std::move(rooms)}));
}

void FakeGameServer::Census(int32_t census, const std::vector<std::string>& rooms) {
  for (const auto& page : to_master::CensusPages(id_, census, rooms)) Send(to_master::RoomCensusMessage(page));
}

bool FakeGameServer::WaitForMaster(const RelayProcess& master, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (master.WaitForLog(text, std::chrono::milliseconds(25))) return true;
    Serve(std::chrono::milliseconds(25));
  }
  return false;
}
