#include "bench/relay/MatchmakingSquat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "net/transport/ClientConnection.h"
#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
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

// A slow link on loopback: every datagram to one of the relay's ports, and every answer,
// waits the same delay in a proxy, and a share of them is lost, drawn from a fixed seed.
// Each client gets a socket of its own towards the relay, so that answers find their way
// back.
class DelayLink {
 public:
  DelayLink(const std::vector<uint16_t>& targets, int delayMs, int lossPercent)
      : delayUs_(delayMs * 1000LL), lossPercent_(lossPercent) {
    for (uint16_t target : targets) {
      const int fd = LoopbackSocket(0);
      if (fd < 0) return;
      fronts_.push_back({fd, target, BoundPort(fd)});
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~DelayLink() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const Front& front : fronts_) close(front.fd);
    for (const auto& [client, flow] : flows_) close(flow.upstream);
  }
  // The proxy's port for the relay's port target; target itself when it has none.
  uint16_t PortFor(uint16_t target) const {
    for (const Front& front : fronts_) {
      if (front.target == target) return front.port;
    }
    return target;
  }

 private:
  struct Front {
    int fd;
    uint16_t target;
    uint16_t port;
  };
  struct Flow {
    int upstream;
    size_t front;
    sockaddr_in client;
  };
  struct Datagram {
    int64_t dueUs;
    int fd;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
  };

  static int LoopbackSocket(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address = Address(port);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  static sockaddr_in Address(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }
  static uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }

  void Serve() {
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
      std::vector<pollfd> fds;
      for (const Front& front : fronts_) fds.push_back({front.fd, POLLIN, 0});
      std::vector<uint64_t> flowKeys;
      for (const auto& [client, flow] : flows_) {
        fds.push_back({flow.upstream, POLLIN, 0});
        flowKeys.push_back(client);
      }
      const int64_t now = NowUs();
      const int waitMs = queue_.empty() ? 5 : static_cast<int>(std::clamp<int64_t>((queue_.front().dueUs - now) / 1000, 0, 5));
      poll(fds.data(), fds.size(), waitMs);
      for (size_t i = 0; i < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t read = recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (read < 0) continue;
        const std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + read);
        if (std::uniform_int_distribution<int>(0, 99)(random_) < lossPercent_) continue;
        if (i < fronts_.size()) {
          Flow* flow = FlowOf(i, from);
          if (flow != nullptr) queue_.push_back({NowUs() + delayUs_, flow->upstream, Address(fronts_[i].target), bytes});
        } else {
          const Flow& flow = flows_.at(flowKeys[i - fronts_.size()]);
          queue_.push_back({NowUs() + delayUs_, fronts_[flow.front].fd, flow.client, bytes});
        }
      }
      while (!queue_.empty() && queue_.front().dueUs <= NowUs()) {
        const Datagram& due = queue_.front();
        sendto(due.fd, due.bytes.data(), due.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&due.to), sizeof due.to);
        queue_.pop_front();
      }
    }
  }
  Flow* FlowOf(size_t front, const sockaddr_in& client) {
    const uint64_t id = (static_cast<uint64_t>(front) << 48) | (static_cast<uint64_t>(client.sin_addr.s_addr) << 16) |
                        client.sin_port;
    auto it = flows_.find(id);
    if (it == flows_.end()) {
      const int upstream = LoopbackSocket(0);
      if (upstream < 0) return nullptr;
      it = flows_.emplace(id, Flow{upstream, front, client}).first;
    }
    return &it->second;
  }

  int64_t delayUs_;
  int lossPercent_;
  std::mt19937 random_{20270103};
  std::vector<Front> fronts_;
  std::map<uint64_t, Flow> flows_;
  std::deque<Datagram> queue_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One player's walk, stepped without blocking: the master, its rooms in order, the ticket,
// the game server, then the opponent.
class WalkingPlayer {
 public:
  WalkingPlayer(uint16_t masterPort, const DelayLink* link) : link_(link), master_(kMaxBytes), game_(kMaxBytes) {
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

  const DelayLink* link_;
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
  std::unique_ptr<DelayLink> link;
  if (options.oneWayDelayMs > 0) {
    link = std::make_unique<DelayLink>(std::vector<uint16_t>{relay.MasterPort(), relay.GamePort()},
                                       options.oneWayDelayMs, options.lossPercent);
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
