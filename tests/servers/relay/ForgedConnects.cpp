#include "tests/servers/relay/ForgedConnects.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/servers/relay/EnetDatagrams.h"

namespace {

// Forged connects come from this many ports of each address worn, as a forger picks any.
constexpr size_t kForgedPorts = 16;
constexpr auto kSendTick = std::chrono::milliseconds(5);

}  // namespace

ConnectForger::ConnectForger(const std::vector<std::string>& addresses, uint16_t port, size_t bytesPerSecond) {
  for (size_t i = 0; i < kForgedPorts * addresses.size(); ++i) {
    sockaddr_in self{};
    self.sin_family = AF_INET;
    if (inet_pton(AF_INET, addresses[i % addresses.size()].c_str(), &self.sin_addr) != 1) continue;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
      close(fd);
      continue;
    }
    sockets_.push_back(fd);
  }
  if (!sockets_.empty()) thread_ = std::thread([this, port, bytesPerSecond] { Run(port, bytesPerSecond); });
}

ConnectForger::~ConnectForger() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (const int fd : sockets_) close(fd);
}

void ConnectForger::Run(uint16_t port, size_t bytesPerSecond) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const size_t connectBytes = enet_datagram::ConnectDatagram(1).size();
  const auto start = std::chrono::steady_clock::now();
  uint32_t nextId = 1;
  while (!stop_) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto due = static_cast<size_t>(seconds * static_cast<double>(bytesPerSecond) / static_cast<double>(connectBytes));
    while (sent_ < due && !stop_) {
      const std::vector<uint8_t> connect = enet_datagram::ConnectDatagram(nextId);
      const int fd = sockets_[nextId % sockets_.size()];
      ++nextId;
      // A full socket loses the datagram, as the network would.
      sendto(fd, connect.data(), connect.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      ++sent_;
    }
    std::this_thread::sleep_for(kSendTick);
  }
}

RealConnects MakeRealConnects(const RelayProcess& relay, uint16_t port, const std::string& address, int count,
                              std::chrono::milliseconds timeout) {
  RealConnects result;
  ENetAddress self{};
  ENetAddress server{};
  if (enet_address_set_host_ip(&self, address.c_str()) != 0 || enet_address_set_host_ip(&server, "127.0.0.1") != 0) {
    return result;
  }
  server.port = port;
  for (int i = 0; i < count; ++i) {
    ++result.tried;
    ENetHost* host = enet_host_create(&self, 1, 1, 0, 0);
    if (host == nullptr) {
      ++result.failed;
      continue;
    }
    ENetAddress own{};
    enet_socket_get_address(host->socket, &own);
    const std::string line = "connected from " + address + ":" + std::to_string(own.port) + "\n";
    const auto start = std::chrono::steady_clock::now();
    ENetPeer* peer = enet_host_connect(host, &server, 1, 0);
    bool connected = false;
    while (!connected && std::chrono::steady_clock::now() - start < timeout) {
      ENetEvent event;
      while (enet_host_service(host, &event, 1) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      }
      // The acknowledgement of the relay's answer goes out at once.
      enet_host_flush(host);
      connected = relay.WaitForLog(line, std::chrono::milliseconds(0));
    }
    if (connected) {
      result.connectedMs.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      // Its place on the relay is freed at once rather than when it times out.
      enet_peer_disconnect_now(peer, 0);
    } else {
      ++result.failed;
    }
    enet_host_destroy(host);
  }
  return result;
}
