#include "bench/relay/MatchmakingSquat.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "net/transport/ClientConnection.h"
#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "tests/servers/relay/LossyLink.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

using orv::transport::ClientConnection;
using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Table;
using orv::wire::Value;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;

using Clock = std::chrono::steady_clock;

int64_t NowUs() { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count(); }

Message Request(uint8_t operation, Table parameters) {
  Message message;
  message.kind = MessageKind::Request;
  message.code = operation;
  message.parameters = std::move(parameters);
  return message;
}

Message Authentication() {
  return Request(op::Authenticate, {{key::ApplicationId, Value::String(orv::wire::relay::kApplicationId)},
                                    {key::AppVersion, Value::String("1.0")},
                                    {key::Region, Value::String("jp")}});
}

Table RoomParameters(const std::string& room, const std::string& ticket = {}) {
  Table parameters{{key::RoomName, Value::String(room)}};
  if (!ticket.empty()) parameters[key::Ticket] = Value::String(ticket);
  return parameters;
}

std::string Loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// One player's walk, stepped without blocking: the master, its rooms in order, the ticket,
// the game server, then the opponent.
class WalkingPlayer {
 public:
  WalkingPlayer(uint16_t masterPort, const LossyLink* link) : link_(link), master_(kMaxBytes), game_(kMaxBytes) {
    master_.Connect(Loopback(link_ ? link_->PortFor(masterPort) : masterPort));
  }
  bool InRoom() const { return state_ == State::InRoom; }
  bool Failed() const { return state_ == State::Failed; }
  bool Matched() const { return InRoom() && joined_ >= (creator_ ? 2 : 1); }
  std::optional<double> TransitMs() const {
    if (!InRoom()) return std::nullopt;
    return static_cast<double>(inRoomUs_ - ticketUs_) / 1000;
  }

  void Step() {
    ClientConnection::Event event;
    while (master_.Poll(event)) OnMaster(event);
    while (game_.Poll(event)) OnGame(event);
  }

 private:
  static constexpr size_t kMaxBytes = orv::wire::relay::kMaxMessageBytes;
  enum class State { Master, Travelling, GameServer, InRoom, Failed };

  std::string RoomName() const { return "Room" + std::to_string(room_); }

  void OnMaster(const ClientConnection::Event& event) {
    if (state_ != State::Master) return;
    if (event.type == ClientConnection::EventType::Connected) {
      master_.Send(Authentication(), true);
      return;
    }
    if (event.type == ClientConnection::EventType::Closed || event.message.kind != MessageKind::Response) {
      if (event.type == ClientConnection::EventType::Closed) state_ = State::Failed;
      return;
    }
    const Message& answer = event.message;
    if (answer.code == op::Authenticate) {
      if (answer.returnCode != rc::Ok) {
        state_ = State::Failed;
        return;
      }
      master_.Send(Request(op::JoinRoom, RoomParameters(RoomName())), true);
      return;
    }
    if (answer.returnCode == rc::Ok) {
      creator_ = answer.code == op::CreateRoom;
      gameRoom_ = answer.parameters.at(key::RoomName).Text();
      ticket_ = answer.parameters.at(key::Ticket).Text();
      const std::string& address = answer.parameters.at(key::Address).Text();
      const uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
      ticketUs_ = NowUs();
      state_ = State::Travelling;
      master_.Disconnect();
      game_.Connect(Loopback(link_ ? link_->PortFor(port) : port));
    } else if (answer.code == op::JoinRoom && answer.returnCode == rc::NoSuchRoom) {
      master_.Send(Request(op::CreateRoom, RoomParameters(RoomName())), true);
    } else if (answer.code == op::JoinRoom && answer.returnCode == rc::RoomFull) {
      ++room_;
      master_.Send(Request(op::JoinRoom, RoomParameters(RoomName())), true);
    } else if (answer.code == op::CreateRoom && answer.returnCode == rc::RoomExists) {
      master_.Send(Request(op::JoinRoom, RoomParameters(RoomName())), true);
    } else {
      state_ = State::Failed;
    }
  }

  void OnGame(const ClientConnection::Event& event) {
    if (event.type == ClientConnection::EventType::Connected) {
      game_.Send(Authentication(), true);
      state_ = State::GameServer;
      return;
    }
    if (event.type == ClientConnection::EventType::Closed) {
      state_ = State::Failed;
      return;
    }
    const Message& message = event.message;
    if (message.kind == MessageKind::Event && message.code == orv::wire::relay::event::PlayerJoined) {
      ++joined_;
      return;
    }
    if (message.kind != MessageKind::Response) return;
    if (message.returnCode != rc::Ok) {
      state_ = State::Failed;
    } else if (message.code == op::Authenticate) {
      game_.Send(Request(creator_ ? op::CreateRoom : op::JoinRoom, RoomParameters(gameRoom_, ticket_)), true);
    } else if (message.code == op::JoinRoom || message.code == op::CreateRoom) {
      inRoomUs_ = NowUs();
      state_ = State::InRoom;
    }
  }

  const LossyLink* link_;
  ClientConnection master_, game_;
  State state_ = State::Master;
  int room_ = 0;
  bool creator_ = false;
  std::string gameRoom_, ticket_;
  int joined_ = 0;
  int64_t ticketUs_ = 0, inRoomUs_ = 0;
};

// Walks the rooms on one master connection about 24 times a second, keeping every place
// and starting over at Room0 where the walk ends; never goes to the game server.
class RoomSquatter {
 public:
  explicit RoomSquatter(uint16_t masterPort)
      : connection_(orv::wire::relay::kMaxMessageBytes), thread_([this, masterPort] { Walk(masterPort); }) {}
  ~RoomSquatter() {
    stop_ = true;
    thread_.join();
  }
  int Given() const { return given_; }

 private:
  std::optional<Message> Answer(uint8_t operation) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    ClientConnection::Event event;
    while (!stop_ && Clock::now() < deadline) {
      if (!connection_.Poll(event)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (event.type == ClientConnection::EventType::Closed) return std::nullopt;
      if (event.type == ClientConnection::EventType::Connected) {
        connection_.Send(Authentication(), true);
      } else if (event.message.kind == MessageKind::Response && event.message.code == operation) {
        return event.message;
      }
    }
    return std::nullopt;
  }
  void Walk(uint16_t masterPort) {
    if (!connection_.Connect(Loopback(masterPort)) || !Answer(op::Authenticate)) return;
    int room = 0;
    while (!stop_) {
      connection_.Send(Request(op::JoinRoom, RoomParameters("Room" + std::to_string(room))), true);
      const std::optional<Message> answer = Answer(op::JoinRoom);
      if (!answer) return;
      if (answer->returnCode == rc::Ok) ++given_;
      room = answer->returnCode == rc::Ok || answer->returnCode == rc::RoomFull ? room + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(42));
    }
  }

  ClientConnection connection_;
  std::atomic<bool> stop_{false};
  std::atomic<int> given_{0};
  std::thread thread_;
};

void StepFor(std::vector<std::unique_ptr<WalkingPlayer>>& players, std::chrono::milliseconds duration,
             const WalkingPlayer* until = nullptr) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) {
    for (auto& player : players) player->Step();
    if (until != nullptr && (until->InRoom() || until->Failed())) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

SquatRun RunSquat(const SquatOptions& options) {
  SquatRun run;
  RelayProcess relay({}, options.relayBinary);
  if (!relay.Started()) return run;
  run.started = true;
  std::unique_ptr<LossyLink> link;
  if (options.oneWayDelayMs > 0) {
    link = std::make_unique<LossyLink>(std::vector<uint16_t>{relay.MasterPort(), relay.GamePort()},
                                       options.oneWayDelayMs, LossyLink::Seeded(options.lossSeed, options.lossPercent));
  }
  std::unique_ptr<RoomSquatter> squatter;
  if (options.squatter) {
    squatter = std::make_unique<RoomSquatter>(relay.MasterPort());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::vector<std::unique_ptr<WalkingPlayer>> players;
  for (int i = 0; i < options.players; ++i) {
    players.push_back(std::make_unique<WalkingPlayer>(relay.MasterPort(), link.get()));
    StepFor(players, std::chrono::seconds(10), players.back().get());
    StepFor(players, std::chrono::milliseconds(options.spacingMs));
  }
  StepFor(players, std::chrono::milliseconds(500 + 4 * options.oneWayDelayMs));
  run.players = options.players;
  for (const auto& player : players) {
    run.matched += player->Matched() ? 1 : 0;
    run.failed += player->InRoom() ? 0 : 1;
    if (const std::optional<double> transit = player->TransitMs()) run.transitMs.push_back(*transit);
  }
  if (squatter) run.squatterGiven = squatter->Given();
  return run;
}
