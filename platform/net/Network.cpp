// TCP connections over non-blocking sockets (Sockets.h). Every connection has a receive
// buffer that PumpNetwork fills and a send queue that PumpNetwork drains, so that no query
// and no send waits for the peer.
#include "platform/Network.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/net/Sockets.h"
#include "platform/System.h"

namespace {

// A peer that stops reading while we keep sending would make the queue grow without
// end; past this much unsent data the connection counts as lost.
constexpr size_t kMaxQueuedBytes = 8u << 20;
constexpr size_t kReadChunk = 64u << 10;
// A pump reads at most this much per connection, so a flooding peer cannot hold up the
// frame; unread data beyond the limit stays in the kernel (the peer is slowed down).
constexpr size_t kMaxReadPerPump = 1u << 20;
// Enough for every block of the longest match; a peer that sends more than that is
// slowed down by the kernel instead of filling memory.
constexpr size_t kMaxUnreadBytes = 16u << 20;
// Connections accepted and not yet taken by the game. Only one guest is ever taken, so a
// burst beyond this is turned away at once rather than holding sockets.
constexpr size_t kMaxWaitingAccepts = 8;

struct Connection {
  SocketId Socket = kNoSocket;
  IPDATA Peer{};
  std::vector<unsigned char> Received;
  size_t ReadOffset = 0;  // bytes of Received already handed to the game
  std::vector<unsigned char> Queued;
  size_t SentOffset = 0;  // bytes of Queued already written to the socket
  bool Lost = false;
  bool UnreadFull = false;  // reading stopped at kMaxUnreadBytes; logged once per stop

  size_t Unread() const { return Received.size() - ReadOffset; }
};

struct Network {
  std::map<int, Connection> Connections;
  std::deque<int> NewlyAccepted;
  SocketId Listener = kNoSocket;
  int ListenPort = -1;
  int NextHandle = 0;
  int ConnectTimeoutMs = 3000;
};

Network& Net() {
  static Network network;
  return network;
}

Connection* Find(int handle) {
  auto found = Net().Connections.find(handle);
  return found == Net().Connections.end() ? nullptr : &found->second;
}

// Diagnostics go to stderr, the debug output.
void Log(const std::string& line) { std::fprintf(stderr, "orvessa: %s\n", line.c_str()); }

bool StartNetwork() {
  static const bool started = StartSockets();
  if (!started) Log("network: the system's socket library cannot be started");
  return started;
}

std::string Address(IPDATA ip) {
  return std::to_string(ip.d1) + "." + std::to_string(ip.d2) + "." + std::to_string(ip.d3) + "." +
         std::to_string(ip.d4);
}

std::string Describe(IPDATA ip, int port) { return Address(ip) + ":" + std::to_string(port); }

int Register(SocketId socket, IPDATA peer) {
  // Match blocks are small and sent once a frame: send them at once, not batched.
  DisableNagle(socket);
  const int handle = Net().NextHandle++;
  Connection connection;
  connection.Socket = socket;
  connection.Peer = peer;
  Net().Connections.emplace(handle, std::move(connection));
  return handle;
}

void MarkLost(Connection& connection) {
  connection.Lost = true;
  connection.Queued.clear();
  connection.SentOffset = 0;
}

void Flush(Connection& connection) {
  while (!connection.Lost && connection.SentOffset < connection.Queued.size()) {
    const unsigned char* unsent = connection.Queued.data() + connection.SentOffset;
    const IoResult sent =
        SendSome(connection.Socket, unsent, connection.Queued.size() - connection.SentOffset);
    if (sent.Status == IoStatus::WouldBlock) return;
    if (sent.Status != IoStatus::Moved) {
      MarkLost(connection);
      return;
    }
    connection.SentOffset += sent.Bytes;
  }
  connection.Queued.clear();
  connection.SentOffset = 0;
}

void Receive(Connection& connection) {
  if (connection.Lost) return;
  // Drop what the game has read before the buffer grows.
  if (connection.ReadOffset > 0 && connection.ReadOffset == connection.Received.size()) {
    connection.Received.clear();
    connection.ReadOffset = 0;
  } else if (connection.ReadOffset > kReadChunk) {
    connection.Received.erase(connection.Received.begin(),
                              connection.Received.begin() + connection.ReadOffset);
    connection.ReadOffset = 0;
  }
  size_t readNow = 0;
  // Read into a scratch buffer and append only what arrived: growing the buffer by a
  // whole chunk before each read would clear 64 KB every poll.
  static unsigned char chunk[kReadChunk];
  while (readNow < kMaxReadPerPump && connection.Unread() < kMaxUnreadBytes) {
    const IoResult got = ReceiveSome(connection.Socket, chunk, sizeof(chunk));
    if (got.Status == IoStatus::WouldBlock) return;
    if (got.Status != IoStatus::Moved) {
      MarkLost(connection);  // the peer closed, reset, or another error
      return;
    }
    connection.Received.insert(connection.Received.end(), chunk, chunk + got.Bytes);
    readNow += got.Bytes;
  }
  const bool full = connection.Unread() >= kMaxUnreadBytes;
  if (full && !connection.UnreadFull) {
    Log("network: " + std::to_string(kMaxUnreadBytes) + " unread bytes from " +
        Address(connection.Peer) + "; reading waits until the game takes some");
  }
  connection.UnreadFull = full;
}

void AcceptPending() {
  if (Net().Listener == kNoSocket) return;
  int turnedAway = 0;
  for (;;) {
    IPDATA peer{};
    const SocketId socket = AcceptWaiting(Net().Listener, &peer);
    if (socket == kNoSocket) break;
    if (Net().NewlyAccepted.size() >= kMaxWaitingAccepts) {
      CloseSocketId(socket);
      ++turnedAway;
      continue;
    }
    Net().NewlyAccepted.push_back(Register(socket, peer));
  }
  if (turnedAway > 0) {
    Log("network: " + std::to_string(turnedAway) + " connection(s) closed at once: " +
        std::to_string(kMaxWaitingAccepts) + " accepted ones are already waiting");
  }
}

void CloseSocket(Connection& connection) {
  if (connection.Socket == kNoSocket) return;
  Flush(connection);
  CloseSocketId(connection.Socket);
  connection.Socket = kNoSocket;
}

}  // namespace

// --- Platform hooks ------------------------------------------------------------------

void PumpNetwork() {
  AcceptPending();
  for (auto& [handle, connection] : Net().Connections) {
    Flush(connection);
    Receive(connection);
  }
}

void CloseAllNetWork() {
  StopListenNetWork();
  for (auto& [handle, connection] : Net().Connections) CloseSocket(connection);
  Net().Connections.clear();
  Net().NewlyAccepted.clear();
}

// --- Public interface ----------------------------------------------------------------

int GetHostIPbyName(const char* host, IPDATA* out) {
  if (host == nullptr || out == nullptr) return -1;
  const bool resolved = StartNetwork() && ResolveIPv4(host, out);
  NoteBlockingWait();
  if (!resolved) {
    Log(std::string("network: cannot resolve ") + host);
    return -1;
  }
  return 0;
}

int SetConnectNetWorkTimeout(int milliseconds) {
  if (milliseconds <= 0) return -1;
  Net().ConnectTimeoutMs = milliseconds;
  return 0;
}

int ConnectNetWork(IPDATA ip, int port) {
  if (port <= 0 || port > 65535 || !StartNetwork()) return -1;
  std::string error;
  const SocketId socket = OpenStreamSocket(&error);
  if (socket == kNoSocket) {
    Log("network: no socket: " + error);
    return -1;
  }
  // The window stays alive while the connect waits, and closing it ends the wait.
  error = ConnectWithin(socket, ip, port, Net().ConnectTimeoutMs, [] { return KeepWindowAlive() == 0; });
  NoteBlockingWait();
  if (!error.empty()) {
    Log("network: cannot connect to " + Describe(ip, port) + ": " + error);
    CloseSocketId(socket);
    return -1;
  }
  return Register(socket, ip);
}

int GetMyIPAddress(IPDATA* out) {
  if (out == nullptr) return -1;
  *out = IPDATA{127, 0, 0, 1};
  if (!StartNetwork()) return 0;
  if (!OutboundAddress(out)) FirstInterfaceAddress(out);
  return 0;
}

int PreparationListenNetWork(int port) {
  if (Net().Listener != kNoSocket || port < 0 || port > 65535 || !StartNetwork()) return -1;
  std::string error;
  const SocketId socket = OpenStreamSocket(&error);
  const int bound = socket == kNoSocket ? -1 : ListenOn(socket, port, &error);
  if (bound < 0) {
    Log("network: cannot listen on port " + std::to_string(port) + ": " + error);
    CloseSocketId(socket);
    return -1;
  }
  Net().Listener = socket;
  Net().ListenPort = bound;
  return 0;
}

int GetListenNetWorkPort() { return Net().ListenPort; }

int StopListenNetWork() {
  if (Net().Listener == kNoSocket) return -1;
  CloseSocketId(Net().Listener);
  Net().Listener = kNoSocket;
  Net().ListenPort = -1;
  return 0;
}

int GetNewAcceptNetWork() {
  PumpNetwork();
  if (Net().NewlyAccepted.empty()) return -1;
  const int handle = Net().NewlyAccepted.front();
  Net().NewlyAccepted.pop_front();
  return handle;
}

int IsNetWorkLost(int handle) {
  Connection* connection = Find(handle);
  if (connection == nullptr) return -1;
  Flush(*connection);
  Receive(*connection);
  return connection->Lost ? 1 : 0;
}

int CloseNetWork(int handle) {
  Connection* connection = Find(handle);
  if (connection == nullptr) return -1;
  CloseSocket(*connection);
  Net().Connections.erase(handle);
  auto& accepted = Net().NewlyAccepted;
  accepted.erase(std::remove(accepted.begin(), accepted.end(), handle), accepted.end());
  return 0;
}

int NetWorkSend(int handle, const void* data, int len) {
  Connection* connection = Find(handle);
  if (connection == nullptr || connection->Lost || len < 0 || (data == nullptr && len > 0)) {
    return -1;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  connection->Queued.insert(connection->Queued.end(), bytes, bytes + len);
  Flush(*connection);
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
  if (count > 0) Find(handle)->ReadOffset += static_cast<size_t>(count);
  return count;
}

int GetNetWorkIP(int handle, IPDATA* out) {
  const Connection* connection = Find(handle);
  if (connection == nullptr || out == nullptr) return -1;
  *out = connection->Peer;
  return 0;
}
