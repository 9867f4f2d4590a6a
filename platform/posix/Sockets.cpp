// Sockets.h over POSIX sockets.
#include "platform/net/Sockets.h"

#include "platform/net/Ipv4Address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr long long kConnectSliceMs = 16;

int Fd(SocketId socket) { return static_cast<int>(socket); }

// Call this straight after the socket call, because a negative count is explained by errno, which
// another call may overwrite. Zero reads as the peer's close, which fits recv but not send.
IoResult Outcome(ssize_t moved) {
  if (moved > 0) return {IoStatus::Moved, static_cast<size_t>(moved)};
  if (moved == 0) return {IoStatus::Closed, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WouldBlock, 0};
  return {IoStatus::Failed, 0};
}

}  // namespace

bool StartSockets() { return true; }

SocketId OpenStreamSocket(std::string* error) {
  // Setting both flags in the call itself leaves no moment in which another thread could start a
  // child process that inherits the socket.
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0 && error != nullptr) *error = std::strerror(errno);
  return socket < 0 ? kNoSocket : socket;
}

void CloseSocketId(SocketId socket) {
  if (socket != kNoSocket) close(Fd(socket));
}

void DisableNagle(SocketId socket) {
  const int one = 1;
  setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

IoResult SendSome(SocketId socket, const void* data, size_t length) {
  for (;;) {
    // Without MSG_NOSIGNAL, sending on a connection the peer has closed raises SIGPIPE, which by
    // default ends the process. With it the call fails with EPIPE and becomes Failed.
    const ssize_t sent = send(Fd(socket), data, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    const IoResult result = Outcome(sent);
    // Closed is kept for receiving, so a send that moved nothing is reported as Failed.
    return result.Status == IoStatus::Closed ? IoResult{IoStatus::Failed, 0} : result;
  }
}

IoResult ReceiveSome(SocketId socket, void* out, size_t length) {
  for (;;) {
    const ssize_t got = recv(Fd(socket), out, length, 0);
    if (got < 0 && errno == EINTR) continue;
    return Outcome(got);
  }
}

std::string ConnectWithin(SocketId socket, IPDATA ip, int port, int timeoutMs, bool (*keepWaiting)()) {
  const sockaddr_in address = SocketAddress(ToInAddr(ip), port);
  if (connect(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return {};
  }
  int error = errno;
  // On a non-blocking socket EINPROGRESS means the attempt goes on in the background; any other
  // error is final and skips the wait.
  if (error == EINPROGRESS) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Stands as the reason if the loop runs out of time; a cancelled or finished attempt
    // overwrites it.
    error = ETIMEDOUT;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The time left is cut to whole milliseconds, so a last fraction below 1 ms counts as
      // expired. A timeout of 0 ends here before keepWaiting is asked.
      if (left.count() <= 0) break;
      if (!keepWaiting()) {
        error = ECANCELED;
        break;
      }
      pollfd waiting{Fd(socket), POLLOUT, 0};
      // Short slices let keepWaiting be asked often: with 40 ms left and no answer, the polls last
      // about 16, 16 and 8 ms.
      const int ready = poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), kConnectSliceMs)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) continue;
      if (ready > 0) {
        // Being writable only says that the attempt is over. SO_ERROR tells how it ended: 0 for
        // connected, otherwise the reason.
        socklen_t length = sizeof(error);
        if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
      break;
    }
  }
  return error == 0 ? std::string() : std::string(std::strerror(error));
}

int ListenOn(SocketId socket, int port, std::string* error) {
  // A host that just ended a match can listen again at once, without waiting out
  // TIME_WAIT; POSIX still refuses a port another socket listens on.
  const int one = 1;
  setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  in_addr any{};
  any.s_addr = htonl(INADDR_ANY);
  const sockaddr_in address = SocketAddress(any, port);
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  // The order matters: listen needs the bound port, and getsockname then reads back the real
  // number, which for port 0 the system has just picked.
  if (bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(Fd(socket), SOMAXCONN) != 0 ||
      getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    if (error != nullptr) *error = std::strerror(errno);
    return -1;
  }
  return ntohs(bound.sin_port);
}

SocketId AcceptWaiting(SocketId listener, IPDATA* peer) {
  for (;;) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // On Linux an accepted socket does not take over the listener's non-blocking mode, so both
    // flags are asked for again.
    const int socket = accept4(Fd(listener), reinterpret_cast<sockaddr*>(&address), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket >= 0) {
      *peer = FromInAddr(address.sin_addr);
      return socket;
    }
    // ECONNABORTED means that a waiting peer gave up before it was accepted, so the next one is
    // tried. An empty queue (EAGAIN) ends the loop, as does any other error.
    if (errno != EINTR && errno != ECONNABORTED) return kNoSocket;
  }
}

bool OutboundAddress(IPDATA* out) {
  // A UDP connect sends nothing; it only picks the route.
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  in_addr documentation{};
  // An address from a block reserved for documentation stands for any outside host, since it needs
  // the default route rather than a local one.
  inet_pton(AF_INET, "192.0.2.1", &documentation);
  const sockaddr_in outside = SocketAddress(documentation, 9);
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  // The local address is filled in only once connect has chosen a route, so getsockname must
  // follow it. An address still at INADDR_ANY counts as no route.
  const bool routed =
      connect(probe, reinterpret_cast<const sockaddr*>(&outside), sizeof(outside)) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
      local.sin_addr.s_addr != htonl(INADDR_ANY);
  close(probe);
  if (routed) *out = FromInAddr(local.sin_addr);
  return routed;
}

bool FirstInterfaceAddress(IPDATA* out) {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool found = false;
  for (ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface can be listed without an address, so the null test must come before the family
    // is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    *out = FromInAddr(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
    found = true;
  }
  freeifaddrs(interfaces);
  return found;
}
