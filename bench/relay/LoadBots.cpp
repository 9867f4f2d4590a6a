#include "bench/relay/LoadBots.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "servers/relay/io/DatagramBatching.h"
#include "servers/relay/RelayConfig.h"

using namespace orv::relay_server;

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Value;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;

namespace {

constexpr int64_t kSendIntervalUs = 1000000 / kEventsPerSecond;
// Bots serve their sockets at this pace, as a game does once a frame but finer: pumping
// without pause would spend the generator's core on near-empty rounds over all its peers.
// Servers of every kind see the same pace, so it cancels out of the added latency.
constexpr int64_t kPumpIntervalUs = 1000;
constexpr size_t kPlayersPerHost = 1000;
constexpr int64_t kNewSocketAfterUs = 1000000;
// Rooms whose players are with the master at once, each room on a socket of its own.
constexpr size_t kRoomsAtMasterAtOnce = 64;

int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Message Authentication() {
  Message auth;
  auth.code = op::Authenticate;
  auth.parameters = {{key::ApplicationId, Value::String(orv::wire::relay::kApplicationId)},
                     {key::AppVersion, Value::String("1.0")},
                     {key::Region, Value::String("jp")}};
  return auth;
}

Message Entry(uint8_t operation, const std::string& room, const std::string& ticket) {
  Message m;
  m.code = operation;
  m.parameters = {{key::RoomName, Value::String(room)}};
  // A relay from before tickets answers without one, and takes rooms without one.
  if (!ticket.empty()) m.parameters[key::Ticket] = Value::String(ticket);
  return m;
}

const std::string* TextParameter(const Message& m, uint8_t k) {
  const auto found = m.parameters.find(k);
  return found == m.parameters.end() ? nullptr : &found->second.Text();
}

// The port of the master's "host:port" answer; 0 when there is none.
uint16_t PortOf(const std::string* address) {
  if (address == nullptr) return 0;
  const size_t colon = address->rfind(':');
  if (colon == std::string::npos) return 0;
  const int port = std::atoi(address->c_str() + colon + 1);
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

LoadBots::LoadBots(int rooms, const BotTarget& target, int firstRoom)
    : target_(target), firstRoom_(firstRoom), players_(static_cast<size_t>(rooms) * 2), rooms_(static_cast<size_t>(rooms)) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int64_t> offset(0, kSendIntervalUs - 1);
  for (Player& p : players_) p.nextSendUs = offset(random);
}

bool LoadBots::Enter(int timeoutSec, double roomsPerSecond) {
  const int64_t start = NowUs();
  const int64_t deadline = start + timeoutSec * 1000000LL;
  while (NowUs() < deadline && settled_ < players_.size() && !failed_) {
    const int64_t now = NowUs();
    while (roomsStarted_ < rooms_.size() && roomsAtMaster_.size() < kRoomsAtMasterAtOnce &&
           (roomsPerSecond <= 0 ||
            now >= start + static_cast<int64_t>(static_cast<double>(roomsStarted_) * 1e6 / roomsPerSecond))) {
      StartRoom(roomsStarted_++, now);
    }
    Loop(std::min<int64_t>(10000, deadline - now), true);
  }
  return settled_ == players_.size() && !failed_;
}

void LoadBots::Run(int64_t durationUs, bool measuring) {
  measuring_ = measuring;
  Loop(durationUs, false);
}

void LoadBots::Loop(int64_t durationUs, bool entering) {
  const int64_t start = NowUs();
  for (Player& p : players_) p.nextSendUs += start;
  int64_t now = start;
  while (now - start < durationUs && !(entering && (settled_ == players_.size() || failed_))) {
    // Events due are sent at the pump that carries them out: ENet sends nothing between
    // pumps, so waking for each one on its own would only cost the generator's core a
    // sleep per event.
    for (size_t i = 0; i < players_.size(); ++i) {
      Player& p = players_[i];
      if (now >= p.nextSendUs) {
        Send(i, now);
        p.nextSendUs += kSendIntervalUs;
      }
    }
    Pump();
    // Sleeping till the next pump leaves the cores to the servers when they share them,
    // and makes the bots' CPU time their own work.
    const int64_t wake = std::min(now + kPumpIntervalUs, start + durationUs);
    now = NowUs();
    if (wake > now) {
      std::this_thread::sleep_for(std::chrono::microseconds(wake - now));
      now = NowUs();
    }
  }
  for (Player& p : players_) p.nextSendUs -= now;
}

void LoadBots::Drain(int64_t durationUs) {
  const int64_t end = NowUs() + durationUs;
  while (NowUs() < end) Pump();
}

StepResult LoadBots::Result() {
  StepResult r = refusals_;
  for (const Player& p : players_) {
    r.received += p.received;
    r.outOfOrder += p.outOfOrder;
    if (p.received > 0) r.receivedByPort[p.gamePort] += p.received;
  }
  r.sent = sentMeasured_;
  r.disconnects = disconnects_;
  r.failure = failure_;
  if (failure_.empty() && settled_ < players_.size()) {
    r.failure = std::to_string(players_.size() - settled_) + " bots neither seated nor refused in time";
  }
  std::sort(latencies_.begin(), latencies_.end());
  if (!latencies_.empty()) {
    r.p50 = latencies_[latencies_.size() / 2];
    r.p99 = latencies_[latencies_.size() * 99 / 100];
    r.max = latencies_.back();
  }
  return r;
}

ENetPeer* LoadBots::Connect(ENetHost* host, size_t player, uint16_t port) {
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = port;
  ENetPeer* peer = enet_host_connect(host, &address, 1, 0);
  if (peer == nullptr) {
    Fail("no free ENet peer for a bot");
    return nullptr;
  }
  peer->data = reinterpret_cast<void*>(player);
  enet_peer_timeout(peer, 0, 5000, 10000);
  return peer;
}

std::string LoadBots::LobbyName(size_t room) const { return "Bench" + std::to_string(static_cast<size_t>(firstRoom_) + room); }

void LoadBots::StartRoom(size_t room, int64_t now) {
  // The relay holds back what it sends to a socket with a connect awaiting its handshake.
  // A game has a socket of its own, but the bots share theirs: those that start in the
  // same second share one for their game server, so that no socket connects while its
  // bots play, and each room asks the master from a socket of its own.
  if (hosts_.empty() || playersOnHost_ + 2 > kPlayersPerHost || now - hostOpenedUs_ >= kNewSocketAfterUs) {
    auto host = orv::transport::EnetHost::Outgoing(kPlayersPerHost, 4096);
    if (!host) return Fail("no socket for more bots");
    // The generator must outrun the servers it loads, and overflow no sooner than they do.
    orv::relay_server::EnableDatagramBatching(host->get());
    orv::transport::SetSocketBuffers(host->get(), kRelaySocketBufferBytes);
    hosts_.push_back(std::move(host));
    hostOpenedUs_ = now;
    playersOnHost_ = 0;
  }
  playersOnHost_ += 2;
  if (target_.masterPort != 0) {
    rooms_[room].masterSocket = orv::transport::EnetHost::Outgoing(2, 4096);
    if (!rooms_[room].masterSocket) return Fail("no socket for more bots");
    roomsAtMaster_.push_back(room);
  }
  for (size_t player : {2 * room, 2 * room + 1}) {
    Player& p = players_[player];
    p.host = hosts_.size() - 1;
    if (target_.masterPort != 0) {
      p.master = Connect(rooms_[room].masterSocket->get(), player, target_.masterPort);
    } else {
      p.gamePort = target_.echoPorts[room % target_.echoPorts.size()];
      p.peer = Connect(hosts_[p.host]->get(), player, p.gamePort);
    }
  }
}

void LoadBots::CloseMasterSocket(size_t room) {
  Room& r = rooms_[room];
  if (!r.masterSocket) return;
  for (size_t player : {2 * room, 2 * room + 1}) {
    Player& p = players_[player];
    // A game leaves the master once it knows its place.
    if (p.master != nullptr) enet_peer_disconnect_now(p.master, 0);
    p.master = nullptr;
  }
  r.masterSocket.reset();
  std::erase(roomsAtMaster_, room);
}

void LoadBots::Send(size_t index, int64_t now) {
  Player& p = players_[index];
  // A match starts once both players are in the room.
  if (!p.entered || (target_.masterPort != 0 && !players_[index ^ 1].entered)) return;
  const std::vector<uint8_t>& bytes =
      event_.With({.sequence = p.sent, .measured = measuring_, .sentAtUs = static_cast<int32_t>(now & 0x7FFFFFFF)});
  ++p.sent;
  if (measuring_) ++sentMeasured_;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet != nullptr && enet_peer_send(p.peer, 0, packet) != 0) enet_packet_destroy(packet);
}

void LoadBots::Pump() {
  for (auto& host : hosts_) {
    Service(host->get());
    orv::relay_server::FlushDatagrams(host->get());
  }
  for (size_t room : roomsAtMaster_) Service(rooms_[room].masterSocket->get());
  // Closed only now, as the sockets were being served.
  for (size_t room : roomsPlaced_) CloseMasterSocket(room);
  roomsPlaced_.clear();
}

void LoadBots::Service(ENetHost* host) {
  // Each round of ENet's I/O walks every peer of the host twice and reads at most 256
  // datagrams; another round, with its walks, only when this one read all it could.
  constexpr uint32_t kDatagramsPerRound = 256;
  for (int round = 0; round < 16; ++round) {
    const uint32_t receivedBefore = host->totalReceivedPackets;
    ENetEvent event;
    for (int result = enet_host_service(host, &event, 0); result > 0; result = enet_host_check_events(host, &event)) {
      Handle(event);
    }
    if (host->totalReceivedPackets - receivedBefore < kDatagramsPerRound &&
        !orv::relay_server::HasBufferedDatagrams(host)) {
      break;
    }
  }
}

void LoadBots::Handle(const ENetEvent& event) {
  const auto index = reinterpret_cast<size_t>(event.peer->data);
  Player& p = players_[index];
  const bool fromMaster = event.peer == p.master;
  const bool relay = target_.masterPort != 0;
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
      if (!relay) {
        Seat(p);
      } else {
        orv::transport::SendMessage(event.peer, Authentication());
      }
      return;
    case ENET_EVENT_TYPE_DISCONNECT:
      // A refused room's players leaving is not a lost connection.
      if (fromMaster) {
        p.master = nullptr;
        if (!p.hasPlace && !rooms_[index / 2].refused) Fail("the master closed a bot's connection before its answer");
      } else if (!rooms_[index / 2].refused) {
        ++disconnects_;
      }
      return;
    case ENET_EVENT_TYPE_RECEIVE:
      break;
    default:
      return;
  }
  // Match events, nearly all that arrives, are read in place; answers are decoded whole.
  const uint8_t* bytes = event.packet->data;
  const size_t size = event.packet->dataLength;
  const bool scanned = orv::wire::Scan(bytes, size, view_) == orv::wire::DecodeError::None;
  if (scanned && view_.kind != MessageKind::Response) {
    if (!fromMaster && (view_.code == kMatchEventCode || (!relay && view_.code == op::RaiseEvent))) {
      if (const auto numbers = ReadMatchEvent(bytes, view_)) OnMatchEvent(p, *numbers);
    }
    enet_packet_destroy(event.packet);
    return;
  }
  Message m;
  const bool decoded = scanned && orv::wire::Decode(bytes, size, m) == orv::wire::DecodeError::None;
  enet_packet_destroy(event.packet);
  if (!decoded) return;
  if (fromMaster) {
    OnMasterAnswer(index, m);
  } else {
    OnGameAnswer(index, m);
  }
}

void LoadBots::OnMasterAnswer(size_t index, const Message& m) {
  Player& p = players_[index];
  const size_t room = index / 2;
  if (m.code == op::CreateRoom && m.returnCode == rc::ServerFull) return Refuse(room, m, true);
  if (m.returnCode != rc::Ok) {
    Fail("the master answered operation " + std::to_string(m.code) + " with " + std::to_string(m.returnCode) + ": " +
         m.debugMessage);
    return;
  }
  if (m.code == op::Authenticate) {
    p.masterAuthenticated = true;
  } else if (m.code == op::CreateRoom || m.code == op::JoinRoom) {
    const std::string* gameRoom = TextParameter(m, key::RoomName);
    const std::string* ticket = TextParameter(m, key::Ticket);
    p.room = gameRoom != nullptr ? *gameRoom : LobbyName(room);
    p.ticket = ticket != nullptr ? *ticket : "";
    p.gamePort = PortOf(TextParameter(m, key::Address));
    if (p.gamePort == 0) {
      Fail("the master's answer names no game server");
      return;
    }
    p.hasPlace = true;
    if (m.code == op::CreateRoom) rooms_[room].createdAtMaster = true;
  }
  Advance(room);
}

void LoadBots::OnGameAnswer(size_t index, const Message& m) {
  Player& p = players_[index];
  const size_t room = index / 2;
  if (m.code == op::CreateRoom && m.returnCode == rc::ServerFull) return Refuse(room, m, false);
  if (m.code == op::RaiseEvent) {
    ++refusals_.refusedEvents;
    return;
  }
  if (m.returnCode != rc::Ok) {
    Fail("the game server answered operation " + std::to_string(m.code) + " with " + std::to_string(m.returnCode) +
         ": " + m.debugMessage);
    return;
  }
  if (m.code == op::Authenticate) {
    p.authenticated = true;
  } else if (m.code == op::CreateRoom) {
    rooms_[room].createdAtGame = true;
    Seat(p);
  } else if (m.code == op::JoinRoom) {
    Seat(p);
  }
  Advance(room);
}

void LoadBots::Advance(size_t room) {
  Room& r = rooms_[room];
  Player& creator = players_[2 * room];
  Player& joiner = players_[2 * room + 1];
  if (r.refused) return;
  if (creator.masterAuthenticated && !creator.askedMaster) {
    creator.askedMaster = true;
    orv::transport::SendMessage(creator.master, Entry(op::CreateRoom, LobbyName(room), ""));
  }
  if (r.createdAtMaster && joiner.masterAuthenticated && !joiner.askedMaster) {
    joiner.askedMaster = true;
    orv::transport::SendMessage(joiner.master, Entry(op::JoinRoom, LobbyName(room), ""));
  }
  for (size_t player : {2 * room, 2 * room + 1}) {
    Player& p = players_[player];
    if (!p.hasPlace || p.peer != nullptr) continue;
    p.peer = Connect(hosts_[p.host]->get(), player, p.gamePort);
  }
  if (creator.hasPlace && joiner.hasPlace && r.masterSocket) roomsPlaced_.push_back(room);
  if (creator.authenticated && !creator.entrySent) {
    creator.entrySent = true;
    orv::transport::SendMessage(creator.peer, Entry(op::CreateRoom, creator.room, creator.ticket));
  }
  // The joiner goes in once its creator is in the room.
  if (r.createdAtGame && joiner.authenticated && !joiner.entrySent) {
    joiner.entrySent = true;
    orv::transport::SendMessage(joiner.peer, Entry(op::JoinRoom, joiner.room, joiner.ticket));
  }
}

void LoadBots::Fail(const std::string& why) {
  if (failure_.empty()) failure_ = why;
  failed_ = true;
}

void LoadBots::Refuse(size_t room, const Message& answer, bool byMaster) {
  Room& r = rooms_[room];
  if (r.refused) return;
  r.refused = true;
  ++(byMaster ? refusals_.refusedByMaster : refusals_.refusedByGame);
  if (answer.debugMessage.find("faster") != std::string::npos) ++refusals_.refusedForRate;
  settled_ += 2;
  // The pair goes home, as a game does after the server-full box.
  if (r.masterSocket) roomsPlaced_.push_back(room);
  for (size_t player : {2 * room, 2 * room + 1}) {
    if (players_[player].peer != nullptr) enet_peer_disconnect(players_[player].peer, 0);
  }
}

void LoadBots::Seat(Player& p) {
  if (p.entered) return;
  p.entered = true;
  ++settled_;
}

void LoadBots::OnMatchEvent(Player& p, const MatchEventNumbers& event) {
  if (event.sequence != p.expected) ++p.outOfOrder;
  p.expected = event.sequence + 1;
  if (!event.measured) return;
  ++p.received;
  const auto sentAt = static_cast<uint32_t>(event.sentAtUs);
  const auto now = static_cast<uint32_t>(NowUs() & 0x7FFFFFFF);
  latencies_.push_back((now - sentAt) & 0x7FFFFFFF);
}
