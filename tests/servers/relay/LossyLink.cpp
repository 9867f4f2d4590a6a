#include "tests/servers/relay/LossyLink.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

sockaddr_in Address(uint32_t host, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(host);
  address.sin_port = htons(port);
  return address;
}

int BoundSocket(uint32_t host) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in address = Address(host, 0);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// SplitMix64's finaliser: one well-mixed draw per datagram, without a generator whose
// state the order of the flows' datagrams would change.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

}  // namespace

LossyLink::LossRule LossyLink::Seeded(uint64_t seed, int lossPercent) {
  return [seed, lossPercent](const Datagram& d) {
    const uint64_t draw = Mix(Mix(Mix(seed ^ d.flow) ^ (d.toRelay ? 1 : 2)) ^ d.index);
    return static_cast<int>(draw % 100) < lossPercent;
  };
}

LossyLink::LossyLink(const std::vector<uint16_t>& targets, int oneWayDelayMs, LossRule lost, bool ownAddresses)
    : delayUs_(oneWayDelayMs * 1000LL), lost_(std::move(lost)), ownAddresses_(ownAddresses) {
  for (uint16_t target : targets) {
    const int fd = BoundSocket(INADDR_LOOPBACK);
    if (fd < 0) return;
    fronts_.push_back({fd, target, BoundPort(fd)});
  }
  thread_ = std::thread([this] { Serve(); });
}

LossyLink::~LossyLink() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (const Front& front : fronts_) close(front.fd);
  for (const auto& [client, flow] : flows_) close(flow.upstream);
}

uint16_t LossyLink::PortFor(uint16_t target) const {
  for (const Front& front : fronts_) {
    if (front.target == target) return front.port;
  }
  return target;
}

void LossyLink::Serve() {
  std::vector<uint8_t> buffer(65536);
  while (!stop_) {
    std::vector<pollfd> fds;
    for (const Front& front : fronts_) fds.push_back({front.fd, POLLIN, 0});
    std::vector<Flow*> flowAt;
    for (auto& [client, flow] : flows_) {
      fds.push_back({flow.upstream, POLLIN, 0});
      flowAt.push_back(&flow);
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
      std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + read);
      if (i < fronts_.size()) {
        Flow* flow = FlowOf(i, from);
        if (flow == nullptr || lost_({flow->number, true, flow->toRelay++, (NowUs() - flow->firstUs) / 1000})) continue;
        queue_.push_back({NowUs() + delayUs_, flow->upstream, Address(INADDR_LOOPBACK, fronts_[i].target), std::move(bytes)});
      } else {
        Flow& flow = *flowAt[i - fronts_.size()];
        if (lost_({flow.number, false, flow.fromRelay++, (NowUs() - flow.firstUs) / 1000})) continue;
        queue_.push_back({NowUs() + delayUs_, fronts_[flow.front].fd, flow.client, std::move(bytes)});
      }
    }
    while (!queue_.empty() && queue_.front().dueUs <= NowUs()) {
      const Queued& due = queue_.front();
      sendto(due.fd, due.bytes.data(), due.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&due.to), sizeof due.to);
      queue_.pop_front();
    }
  }
}

LossyLink::Flow* LossyLink::FlowOf(size_t front, const sockaddr_in& client) {
  const uint64_t id = (static_cast<uint64_t>(front) << 48) | (static_cast<uint64_t>(client.sin_addr.s_addr) << 16) |
                      client.sin_port;
  auto it = flows_.find(id);
  if (it == flows_.end()) {
    const size_t number = flows_.size();
    const int upstream = BoundSocket(ownAddresses_ ? INADDR_LOOPBACK + 9 + static_cast<uint32_t>(number) : INADDR_LOOPBACK);
    if (upstream < 0) return nullptr;
    it = flows_.emplace(id, Flow{upstream, front, client, number, NowUs()}).first;
  }
  return &it->second;
}
