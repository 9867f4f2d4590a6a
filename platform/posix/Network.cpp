// TCP connections over non-blocking POSIX sockets. Every connection has a receive buffer
// that PumpNetwork fills and a send queue that PumpNetwork drains, so that no query and
// no send waits for the peer.
#include "platform/Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/sdl/Internal.h"

namespace {

// A peer that stops reading while we keep sending would make the queue grow without
// end; past this much unsent data the connection counts as lost.
constexpr size_t kMaxQueuedBytes = 8u << 20;
// Size of one recv, and also how many consumed bytes may pile up at the front of Received before
// Receive moves the rest down.
constexpr size_t kReadChunk = 64u << 10;
// A pump reads at most this much per connection, so a flooding peer cannot hold up the
// frame; unread data beyond the limit stays in the kernel (the peer is slowed down).
constexpr size_t kMaxReadPerPump = 1u << 20;
// Once this much waits unread, Receive stops taking data from the socket until the game reads
// some. The test comes before each read, so the total can pass the limit by less than one chunk.
constexpr size_t kMaxUnreadBytes = 16u << 20;

// One peer's socket with its two buffers. Both are consumed by moving an offset forward rather
// than erasing at each step, so ReadOffset and SentOffset must never pass the size of their vector
// and must be reset whenever it is cleared.
struct Connection {
  int Socket = -1;
  IPDATA Peer{};
  std::vector<unsigned char> Received;
  size_t ReadOffset = 0;  // bytes of Received already handed to the game
  std::vector<unsigned char> Queued;
  size_t SentOffset = 0;  // bytes of Queued already written to the socket
  // Set once the socket is of no more use. The entry stays in the map, with its unread data still
  // readable, until CloseNetWork removes it.
  bool Lost = false;
  // Keeps GetLostNetWork from returning the same handle twice.
  bool LossReported = false;

  size_t Unread() const { return Received.size() - ReadOffset; }
};

// The state that all calls below share. Nothing here is locked, so the calls must not run at the
// same time on different threads.
struct Network {
  std::map<int, Connection> Connections;
  // Handles already in Connections that GetNewAcceptNetWork has yet to hand out, oldest first.
  std::deque<int> NewlyAccepted;
  int Listener = -1;
  int ListenPort = -1;
  // Only counts up, even across CloseAllNetWork, so a handle kept after its connection closed does
  // not come to mean a newer one.
  int NextHandle = 0;
  int ConnectTimeoutMs = 3000;
};

Network& Net() {
  static Network network;
  return network;
}

// The pointer stays valid while other connections come and go, since map nodes do not move; it
// dies when this handle is erased.
Connection* Find(int handle) {
  auto found = Net().Connections.find(handle);
  return found == Net().Connections.end() ? nullptr : &found->second;
}

// Diagnostics go to stderr, the debug output.
void Log(const std::string& line) { std::fprintf(stderr, "orvessa: %s\n", line.c_str()); }

std::string Describe(IPDATA ip, int port) {
  return std::to_string(ip.d1) + "." + std::to_string(ip.d2) + "." + std::to_string(ip.d3) + "." +
         std::to_string(ip.d4) + ":" + std::to_string(port);
}

IPDATA FromInAddr(in_addr address) {
  const uint32_t host = ntohl(address.s_addr);
  return IPDATA{static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
                static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
}

in_addr ToInAddr(IPDATA ip) {
  in_addr address{};
  // The parts are widened to uint32_t before the shift; as a plain int, 192 << 24 would not fit.
  address.s_addr = htonl((uint32_t{ip.d1} << 24) | (uint32_t{ip.d2} << 16) |
                         (uint32_t{ip.d3} << 8) | uint32_t{ip.d4});
  return address;
}

// Takes ownership of a connected, non-blocking socket, whether accepted or opened by
// ConnectNetWork, and files it under a fresh handle.
int Register(int socket, IPDATA peer) {
  // Match blocks are small and sent once a frame: send them at once, not batched.
  const int one = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  const int handle = Net().NextHandle++;
  Connection connection;
  connection.Socket = socket;
  connection.Peer = peer;
  Net().Connections.emplace(handle, std::move(connection));
  return handle;
}

// Drops what was still to be sent but keeps Received, so the game can read data that arrived
// before the loss. The descriptor stays open until CloseSocket.
void MarkLost(Connection& connection) {
  connection.Lost = true;
  connection.Queued.clear();
  connection.SentOffset = 0;
}

// Writes as much of the queue as the kernel takes now. When the socket is full it returns with
// SentOffset marking where the next call resumes; the queue is emptied only after its last byte
// has gone.
void Flush(Connection& connection) {
  while (!connection.Lost && connection.SentOffset < connection.Queued.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default.
    const ssize_t sent = send(connection.Socket, connection.Queued.data() + connection.SentOffset,
                              connection.Queued.size() - connection.SentOffset, MSG_NOSIGNAL);
    if (sent > 0) {
      connection.SentOffset += static_cast<size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      MarkLost(connection);
      return;
    }
  }
  connection.Queued.clear();
  connection.SentOffset = 0;
}

// Moves waiting data from the kernel into Received until the socket is empty, a limit is reached
// or the connection ends. The pump and the length, peek and receive calls all go through here, so
// the game sees fresh data without pumping first.
void Receive(Connection& connection) {
  if (connection.Lost) return;
  // Drop what the game has read before the buffer grows.
  if (connection.ReadOffset > 0 && connection.ReadOffset == connection.Received.size()) {
    connection.Received.clear();
    connection.ReadOffset = 0;
  } else if (connection.ReadOffset > kReadChunk) {
    // Moving the unread tail costs time, so it waits for more than 64 KB of consumed bytes: with
    // 200000 received and 70000 read, the remaining 130000 move to the front and ReadOffset
    // becomes 0.
    connection.Received.erase(connection.Received.begin(),
                              connection.Received.begin() + connection.ReadOffset);
    connection.ReadOffset = 0;
  }
  size_t readNow = 0;
  // Read into a scratch buffer and append only what arrived: growing the buffer by a
  // whole chunk before each read would clear 64 KB every poll.
  static unsigned char chunk[kReadChunk];
  while (readNow < kMaxReadPerPump && connection.Unread() < kMaxUnreadBytes) {
    const ssize_t got = recv(connection.Socket, chunk, sizeof(chunk), 0);
    if (got > 0) {
      connection.Received.insert(connection.Received.end(), chunk, chunk + got);
      readNow += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    MarkLost(connection);  // 0: the peer closed; otherwise reset or another error
    return;
  }
}

// Takes every connection the listener has waiting. The listener is non-blocking, so accept4 fails
// with EAGAIN once none is left and the loop ends.
void AcceptPending() {
  if (Net().Listener < 0) return;
  for (;;) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // On Linux an accepted socket does not inherit the listener's non-blocking mode. Without
    // SOCK_NONBLOCK here, the recv loop in Receive would hang once the data ran out.
    const int socket =
        accept4(Net().Listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK);
    if (socket < 0) {
      // A client that gave up while still waiting must not keep the ones behind it from being
      // accepted.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    Net().NewlyAccepted.push_back(Register(socket, FromInAddr(address.sin_addr)));
  }
}

// Makes one last attempt to send the queue, without waiting; what the kernel does not take is
// discarded. Setting Socket to -1 makes a second call do nothing.
void CloseSocket(Connection& connection) {
  if (connection.Socket < 0) return;
  Flush(connection);
  close(connection.Socket);
  connection.Socket = -1;
}

}  // namespace

// --- Platform hooks ------------------------------------------------------------------

void PumpNetwork() {
  // Accepting first lets a new connection have its first read in the same pump.
  AcceptPending();
  for (auto& [handle, connection] : Net().Connections) {
    Flush(connection);
    Receive(connection);
  }
}

void CloseAllNetWork() {
  // The result is ignored: -1 only means that nothing was listening.
  StopListenNetWork();
  for (auto& [handle, connection] : Net().Connections) CloseSocket(connection);
  Net().Connections.clear();
  Net().NewlyAccepted.clear();
}

// --- Public interface ----------------------------------------------------------------

int GetHostIPbyName(const char* host, IPDATA* out) {
  if (host == nullptr || out == nullptr) return -1;
  // Only IPv4 is asked for, which is what makes the cast to sockaddr_in below valid. The first
  // address found is used, and the lookup blocks until the resolver answers.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    Log(std::string("network: cannot resolve ") + host);
    return -1;
  }
  *out = FromInAddr(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  freeaddrinfo(found);
  return 0;
}

int SetConnectNetWorkTimeout(int milliseconds) {
  if (milliseconds <= 0) return -1;
  Net().ConnectTimeoutMs = milliseconds;
  return 0;
}

// Blocks the caller until the connection stands, fails or runs out of ConnectTimeoutMs. Returns a
// handle, or -1 with the socket closed and the reason logged.
int ConnectNetWork(IPDATA ip, int port) {
  if (port <= 0 || port > 65535) return -1;
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    Log("network: no socket: " + std::string(std::strerror(errno)));
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr = ToInAddr(ip);

  int error = 0;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    error = errno;
    // This is the normal course for a non-blocking connect: the handshake is under way and its
    // outcome must be waited for.
    if (error == EINPROGRESS) {
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(Net().ConnectTimeoutMs);
      // Assumed until poll reports otherwise, so leaving the loop without an answer counts as a
      // timeout.
      error = ETIMEDOUT;
      for (;;) {
        // Measured anew on each pass, so a wait broken by a signal resumes with the time that
        // remains instead of the full timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{socket, POLLOUT, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Writable only means the attempt is over, not that it worked. SO_ERROR holds the outcome:
        // 0 when connected, else the reason, such as ECONNREFUSED.
        if (ready > 0) {
          socklen_t length = sizeof(error);
          if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
        break;
      }
    }
  }
  if (error != 0) {
    Log("network: cannot connect to " + Describe(ip, port) + ": " + std::strerror(error));
    close(socket);
    return -1;
  }
  return Register(socket, ip);
}

int GetMyIPAddress(IPDATA* out) {
  if (out == nullptr) return -1;
  // The address the system would send from to reach outside: the main interface's. A UDP
  // connect sends nothing; it only picks the route.
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(9);
    inet_pton(AF_INET, "192.0.2.1", &outside.sin_addr);
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    const bool routed =
        connect(probe, reinterpret_cast<const sockaddr*>(&outside), sizeof(outside)) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        local.sin_addr.s_addr != htonl(INADDR_ANY);
    close(probe);
    if (routed) {
      *out = FromInAddr(local.sin_addr);
      return 0;
    }
  }
  // No route out: the first interface that is up and not loopback, else loopback.
  ifaddrs* interfaces = nullptr;
  *out = IPDATA{127, 0, 0, 1};
  // Still a success: the loopback address set above stands when the interfaces cannot be listed or
  // none fits.
  if (getifaddrs(&interfaces) != 0) return 0;
  for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // An interface can be listed without an address, so the null test must come before the family
    // is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    *out = FromInAddr(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
    break;
  }
  freeifaddrs(interfaces);
  return 0;
}

// Starts the single listener; -1 if one is already open. Port 0 lets the system choose a free
// port, which GetListenNetWorkPort then reports.
int PreparationListenNetWork(int port) {
  if (Net().Listener >= 0 || port < 0 || port > 65535) return -1;
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  const int one = 1;
  // Lets the port be bound again while connections from an earlier run are still in TIME_WAIT.
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(socket, SOMAXCONN) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    Log("network: cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno));
    close(socket);
    return -1;
  }
  Net().Listener = socket;
  // Read back from the socket because port may have been 0.
  Net().ListenPort = ntohs(bound.sin_port);
  return 0;
}

// -1 while nothing is listening.
int GetListenNetWorkPort() { return Net().ListenPort; }

// Connections already accepted stay open, and those in NewlyAccepted can still be fetched.
int StopListenNetWork() {
  if (Net().Listener < 0) return -1;
  close(Net().Listener);
  Net().Listener = -1;
  Net().ListenPort = -1;
  return 0;
}

// Hands out each accepted connection once, in order of arrival; -1 when none is waiting.
int GetNewAcceptNetWork() {
  PumpNetwork();
  if (Net().NewlyAccepted.empty()) return -1;
  const int handle = Net().NewlyAccepted.front();
  Net().NewlyAccepted.pop_front();
  return handle;
}

// Reports one lost connection per call, lowest handle first, so call it until it returns -1 to
// learn of them all. The connection still has to be closed with CloseNetWork.
int GetLostNetWork() {
  PumpNetwork();
  for (auto& [handle, connection] : Net().Connections) {
    if (connection.Lost && !connection.LossReported) {
      connection.LossReported = true;
      return handle;
    }
  }
  return -1;
}

int CloseNetWork(int handle) {
  Connection* connection = Find(handle);
  if (connection == nullptr) return -1;
  CloseSocket(*connection);
  Net().Connections.erase(handle);
  auto& accepted = Net().NewlyAccepted;
  // The handle may not have been handed out yet; left in the queue, GetNewAcceptNetWork would
  // later return one that no longer exists.
  accepted.erase(std::remove(accepted.begin(), accepted.end(), handle), accepted.end());
  return 0;
}

// Copies the data into the queue and sends what fits at once; the rest goes out in later pumps. A
// return of 0 means the data was taken over, not that the peer has it.
int NetWorkSend(int handle, const void* data, int len) {
  Connection* connection = Find(handle);
  if (connection == nullptr || connection->Lost || len < 0 || (data == nullptr && len > 0)) {
    return -1;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  connection->Queued.insert(connection->Queued.end(), bytes, bytes + len);
  Flush(*connection);
  // Checked after the flush, so only bytes the kernel would not take count towards the limit.
  if (connection->Queued.size() - connection->SentOffset > kMaxQueuedBytes) {
    Log("network: the peer has stopped reading; the connection is dropped");
    MarkLost(*connection);
  }
  return 0;
}

int GetNetWorkDataLength(int handle) {
  Connection* connection = Find(handle);
  if (connection == nullptr) return -1;
  Receive(*connection);
  return static_cast<int>(std::min<size_t>(connection->Unread(), INT32_MAX));
}

// Copies up to len unread bytes without consuming them, so the next call sees the same ones.
// Returns the number copied, 0 if nothing is waiting.
int NetWorkRecvToPeek(int handle, void* out, int len) {
  Connection* connection = Find(handle);
  if (connection == nullptr || len < 0 || (out == nullptr && len > 0)) return -1;
  Receive(*connection);
  const size_t count = std::min(connection->Unread(), static_cast<size_t>(len));
  if (count > 0) std::memcpy(out, connection->Received.data() + connection->ReadOffset, count);
  return static_cast<int>(count);
}

int NetWorkRecv(int handle, void* out, int len) {
  const int count = NetWorkRecvToPeek(handle, out, len);
  // A positive count proves that the handle exists, so Find cannot return nullptr here. The bytes
  // are only marked as read; Receive frees them later.
  if (count > 0) Find(handle)->ReadOffset += static_cast<size_t>(count);
  return count;
}

int GetNetWorkIP(int handle, IPDATA* out) {
  const Connection* connection = Find(handle);
  if (connection == nullptr || out == nullptr) return -1;
  *out = connection->Peer;
  return 0;
}
