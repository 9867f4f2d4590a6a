/*
 * Plays one end of a TCP link on loopback with plain sockets, exchanging encoded match blocks.
 * Connect, or Listen followed by Accept, must succeed before anything is sent or received, as both
 * fill the Socket the other methods share. Outgoing blocks are encoded and pushed through
 * SendBytes; incoming bytes collect in Pending until a whole block can be cut off and decoded.
 * FreeLoopbackPort needs no peer.
 */
#include "RawBlockPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "net/link/MatchBlockBytes.h"

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A timeout (0) and a poll error (-1) both give false. A connection the other side has closed also
// counts as readable, so callers still have to check what recv returns.
bool WaitReadable(int socket, std::chrono::milliseconds patience) {
  pollfd waiting{socket, POLLIN, 0};
  return poll(&waiting, 1, static_cast<int>(patience.count())) > 0;
}

}  // namespace

RawBlockPeer::~RawBlockPeer() {
  Close();
  if (Listener >= 0) close(Listener);
}

bool RawBlockPeer::Connect(int port, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const sockaddr_in address = Loopback(port);
  // The other side may not be listening yet, and loopback refuses at once, so attempts repeat
  // every 20 ms. Each takes a fresh socket, because one whose connect failed can't portably be
  // reused.
  while (std::chrono::steady_clock::now() < deadline) {
    Socket = socket(AF_INET, SOCK_STREAM, 0);
    if (Socket < 0) return false;
    if (connect(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      const int one = 1;
      // Turns off Nagle's algorithm, so a small block leaves at once instead of waiting for
      // earlier data to be acknowledged.
      setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      return true;
    }
    close(Socket);
    Socket = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int RawBlockPeer::Listen() {
  Listener = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose; getsockname then overwrites address with the port actually
  // bound, which is what gets returned.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof(address);
  if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(Listener, 4) != 0 ||
      getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  return ntohs(address.sin_port);
}

bool RawBlockPeer::Accept(std::chrono::milliseconds patience) {
  // accept has no timeout of its own, so the wait comes first.
  if (Listener < 0 || !WaitReadable(Listener, patience)) return false;
  Socket = accept(Listener, nullptr, nullptr);
  return Socket >= 0;
}

bool RawBlockPeer::SendBytes(const void* data, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t sent = send(Socket, bytes, length, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

bool RawBlockPeer::SendBlock(const MatchBlock& block) {
  unsigned char raw[MatchBlockSize];
  EncodeMatchBlock(block, raw);
  return SendBytes(raw, sizeof(raw));
}

std::optional<MatchBlock> RawBlockPeer::ReceiveBlock(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // TCP keeps no block boundaries: one recv may bring half a block or several. Surplus bytes stay
  // in Pending for the next call, as does a partial block on timeout, and a block already buffered
  // is returned without touching the socket.
  while (Pending.size() < static_cast<size_t>(MatchBlockSize)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitReadable(Socket, left)) return std::nullopt;
    unsigned char buffer[8192];
    const ssize_t got = recv(Socket, buffer, sizeof(buffer), 0);
    if (got <= 0) return std::nullopt;
    Pending.insert(Pending.end(), buffer, buffer + got);
  }
  unsigned char raw[MatchBlockSize];
  std::copy(Pending.begin(), Pending.begin() + MatchBlockSize, raw);
  Pending.erase(Pending.begin(), Pending.begin() + MatchBlockSize);
  return DecodeMatchBlock(raw);
}

// Reads and discards data until the connection ends, so blocks arriving meanwhile are lost to
// ReceiveBlock. An orderly close (0) and a reset (-1) both count as ended; false means the time
// ran out first.
bool RawBlockPeer::EndedByOtherSide(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitReadable(Socket, left)) return false;
    unsigned char buffer[8192];
    if (recv(Socket, buffer, sizeof(buffer), 0) <= 0) return true;
  }
}

void RawBlockPeer::Close(bool reset) {
  if (Socket < 0) return;
  if (reset) {
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of the
    // normal shutdown.
    const linger abort{1, 0};
    setsockopt(Socket, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
  }
  close(Socket);
  // Marks the socket as gone, so a second Close, such as the destructor's, does nothing.
  Socket = -1;
}

int FreeLoopbackPort() {
  // A port the system hands out for a bind to 0 is one of its ephemeral ports, the range
  // it also takes the source ports of outgoing connections from: under parallel tests one
  // of those could take it before the game listens. So the port is drawn at random below
  // that range (Linux's starts at 32768), where only another listener could take it.
  static std::mt19937 draw(std::random_device{}());
  std::uniform_int_distribution<int> ports(20000, 32000);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = ports(draw);
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) return -1;
    const sockaddr_in address = Loopback(port);
    // A bind that succeeds shows the port is unused; the probe is closed before returning so that
    // the caller can bind it.
    const bool free = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(probe);
    if (free) return port;
  }
  return -1;
}
