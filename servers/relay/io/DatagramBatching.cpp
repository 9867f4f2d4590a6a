#include "servers/relay/io/DatagramBatching.h"

#include <dlfcn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "servers/relay/io/AcknowledgementHold.h"

namespace orv::relay_server {
namespace {

constexpr unsigned kBatch = 64;
// ENet never sends more than this in one datagram, and reads into a buffer of this size.
constexpr size_t kDatagramBytes = ENET_PROTOCOL_MAXIMUM_MTU;

struct DatagramSlots {
  std::array<std::array<uint8_t, kDatagramBytes>, kBatch> data;
  std::array<sockaddr_in, kBatch> addresses;
  std::array<iovec, kBatch> vectors;
  std::array<mmsghdr, kBatch> headers;

  DatagramSlots() {
    for (unsigned i = 0; i < kBatch; ++i) {
      vectors[i] = {data[i].data(), kDatagramBytes};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &addresses[i];
      headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
  }
};

// How often connects pending past their time-out are looked for: each look walks every
// peer slot of the host.
constexpr int64_t kPendingSweepMs = 100;
// How often each address's connections are counted: a walk of every peer slot, a few
// microseconds for the largest host.
constexpr int64_t kHeldCountMs = 10;

// Sent times of handshake answers kept at once before the table starts afresh.
constexpr size_t kMostAnswerSentTimes = 8192;
// Handshakes that gave way after their answer went out, kept at once before the table
// starts afresh.
constexpr size_t kMostGaveWay = 4096;
// ENet's disconnect as a datagram of its own: the header without a sent time (nothing
// in it asks to be acknowledged) and the command.
constexpr size_t kNoticeBytes = 2 + sizeof(ENetProtocolDisconnect);

// The peer ENet made for a handshake that gave way after its answer had gone out. Its
// connecting side took the answer as its connection and will acknowledge it; it is told
// then that the connection is gone, rather than finding out from its time-out seconds later.
struct GaveWayAnswer {
  uint16_t peerId = 0;  // the connecting side's own slot, which the answer's header names
  uint8_t session = 0;  // the session of what the relay sends it
  uint8_t echoedSession = 0;  // the session of what it sends the relay
  uint16_t sequence = 0;
  int64_t sinceMs = 0;
};

uint64_t PendingKey(PendingConnects::Source source) { return uint64_t{source.host} << 16 | source.port; }
// ENet's slots are numbered below 4096 (ENET_PROTOCOL_MAXIMUM_PEER_ID).
uint64_t GaveWayKey(PendingConnects::Source source, uint16_t slot) { return PendingKey(source) << 12 | slot; }

struct Guard {
  Guard(const PendingConnectLimits& limits, const PeerCommandLimits& commandLimits)
      : pending(limits), commands(commandLimits) {}
  PendingConnects pending;
  PeerCommandRate commands;
  // The real sent time of the last handshake answer to each source.
  std::unordered_map<uint64_t, uint16_t> answerSentTimes;
  // By source and the slot the answer named (GaveWayKey).
  std::unordered_map<uint64_t, GaveWayAnswer> gaveWay;
  uint32_t gaveWayReason = 0;
  // The host's connections from each address, as of the last count.
  std::unordered_map<uint32_t, size_t> heldPerAddress;
  // The host's slots in use, as of the last count and the connects admitted since: when
  // none is free, a new connect needs the place of the oldest one pending.
  size_t busySlots = 0;
  int64_t nextHeldCount = 0;
  DatagramRefusals refusals;
  std::vector<DatagramOffender> offenders;
  int64_t nextSweep = 0;
};

// Room for the arrival time the kernel writes beside each datagram read.
struct ArrivalSlots {
  static constexpr size_t kBytes = CMSG_SPACE(sizeof(timespec));
  alignas(cmsghdr) std::array<std::array<uint8_t, kBytes>, kBatch> control;
};

struct SocketBatch {
  DatagramSlots in;
  // Only for a host whose datagram waits are measured.
  std::unique_ptr<ArrivalSlots> arrivals;
  WaitHistogram* waits = nullptr;
  unsigned inCount = 0;  // datagrams read by the last recvmmsg
  unsigned inNext = 0;   // the next of them to hand to ENet
  DatagramSlots out;
  unsigned outQueued = 0;
  ENetHost* host = nullptr;
  std::optional<Guard> guard;
  std::optional<AcknowledgementHold> hold;
  int64_t nowUs = 0;  // as of the last read or flush, for the hold
};

std::mutex g_registryMutex;
std::unordered_map<ENetSocket, std::unique_ptr<SocketBatch>> g_registry;
// Bumped under the lock at every change of the registry, so that a thread's last lookup
// can be reused without the lock while nothing changed.
std::atomic<uint64_t> g_registryVersion{1};

std::atomic<uint64_t> g_receiveCalls{0};
std::atomic<uint64_t> g_datagramsIn{0};
std::atomic<uint64_t> g_sendCalls{0};
std::atomic<uint64_t> g_datagramsOut{0};

// The last lookup of this thread. ENet asks for the same socket several times per
// datagram, and taking the lock each time cost more than the lookup.
struct LastLookup {
  uint64_t version = 0;
  ENetSocket socket = ENET_SOCKET_NULL;
  SocketBatch* batch = nullptr;
};
thread_local LastLookup t_lastLookup;

// A socket's batch is only ever used by the thread that owns its host; the lock guards
// the registry itself.
SocketBatch* Find(ENetSocket socket) {
  LastLookup& last = t_lastLookup;
  if (last.socket == socket && last.version == g_registryVersion.load(std::memory_order_acquire)) return last.batch;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  const auto it = g_registry.find(socket);
  last = {g_registryVersion.load(std::memory_order_relaxed), socket, it == g_registry.end() ? nullptr : it->second.get()};
  return last.batch;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A datagram that cannot be sent is dropped and the rest still go: to UDP that is loss,
// which ENet's reliable delivery repairs.
void SendQueued(ENetSocket socket, SocketBatch& batch) {
  unsigned first = 0;
  while (first < batch.outQueued) {
    const int sent = sendmmsg(socket, &batch.out.headers[first], batch.outQueued - first, MSG_NOSIGNAL);
    g_sendCalls.fetch_add(1, std::memory_order_relaxed);
    if (sent < 0) {
      if (errno != EINTR) ++first;
      continue;
    }
    g_datagramsOut.fetch_add(static_cast<uint64_t>(sent), std::memory_order_relaxed);
    first += static_cast<unsigned>(sent);
  }
  batch.outQueued = 0;
}

int64_t SteadyUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Queues a datagram built outside ENet's buffers.
void QueueBytes(ENetSocket socket, SocketBatch& batch, const AcknowledgementHold::Released& datagram) {
  const unsigned slot = batch.outQueued;
  std::memcpy(batch.out.data[slot].data(), datagram.data, datagram.length);
  sockaddr_in& to = batch.out.addresses[slot];
  to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(datagram.port);
  to.sin_addr.s_addr = datagram.host;
  batch.out.vectors[slot].iov_len = datagram.length;
  if (++batch.outQueued == kBatch) SendQueued(socket, batch);
}

void ReleaseHeld(ENetSocket socket, SocketBatch& batch, bool all) {
  batch.nowUs = SteadyUs();
  batch.hold->ReleaseDue(batch.nowUs, all, [&](const AcknowledgementHold::Released& held) {
    QueueBytes(socket, batch, held);
  });
}

int64_t RealTimeUs(const timespec& time) { return time.tv_sec * 1000000LL + time.tv_nsec / 1000; }

// Each datagram's wait from its arrival until now, as the kernel stamped it. A datagram
// without a stamp (the option was set after it arrived) is not counted.
void CountWaits(SocketBatch& batch, unsigned received) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nowUs = RealTimeUs(now);
  for (unsigned i = 0; i < received; ++i) {
    msghdr& header = batch.in.headers[i].msg_hdr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
      timespec arrived{};
      std::memcpy(&arrived, CMSG_DATA(c), sizeof arrived);
      batch.waits->Add(nowUs - RealTimeUs(arrived));
    }
  }
}

// Reads what the kernel holds, up to one batch. 0 when nothing is there, -1 on an error.
int ReadBatch(ENetSocket socket, SocketBatch& batch) {
  for (mmsghdr& header : batch.in.headers) header.msg_hdr.msg_namelen = sizeof(sockaddr_in);
  if (batch.arrivals) {
    for (unsigned i = 0; i < kBatch; ++i) batch.in.headers[i].msg_hdr.msg_controllen = ArrivalSlots::kBytes;
  }
  int received;
  do {
    received = recvmmsg(socket, batch.in.headers.data(), kBatch, MSG_DONTWAIT, nullptr);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return WouldBlock(errno) ? 0 : -1;
  g_receiveCalls.fetch_add(1, std::memory_order_relaxed);
  g_datagramsIn.fetch_add(static_cast<uint64_t>(received), std::memory_order_relaxed);
  batch.inCount = static_cast<unsigned>(received);
  batch.inNext = 0;
  if (batch.hold) batch.nowUs = SteadyUs();
  if (batch.arrivals) CountWaits(batch, batch.inCount);
  return received;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string SourceText(const sockaddr_in& from) {
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
}

PendingConnects::Source SourceOf(const sockaddr_in& from) {
  return {from.sin_addr.s_addr, ntohs(from.sin_port)};
}

// The peer whose slot the datagram names, when ENet holds that slot for its very sender.
ENetPeer* OwnSlot(ENetHost& host, const uint8_t* data, size_t length, PendingConnects::Source source) {
  uint16_t slot = 0;
  if (!ReadPeerSlot(data, length, slot) || slot >= host.peerCount) return nullptr;
  ENetPeer& peer = host.peers[slot];
  const bool own = peer.state != ENET_PEER_STATE_DISCONNECTED && peer.address.host == source.host &&
                   peer.address.port == source.port;
  return own ? &peer : nullptr;
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void Write16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}
uint8_t SessionOf(const uint8_t* data) {
  return static_cast<uint8_t>((Read16(data) & ENET_PROTOCOL_HEADER_SESSION_MASK) >> ENET_PROTOCOL_HEADER_SESSION_SHIFT);
}

// A datagram for a connection still in its handshake: passes only when it acknowledges
// the handshake's answer echoing its source's cookie, which is then replaced by the
// answer's real sent time.
bool AnswersHandshake(Guard& guard, PendingConnects::Source source, uint8_t* data, size_t length) {
  const size_t echo = HandshakeEchoOffset(data, length);
  if (echo == 0 || !guard.pending.Answer(source, Read16(data + echo))) return false;
  const auto sent = guard.answerSentTimes.find(PendingKey(source));
  Write16(data + echo, sent != guard.answerSentTimes.end() ? sent->second : Read16(data + echo));
  return true;
}

// Puts the source's cookie in place of the sent time of a datagram holding a handshake's
// answer, keeping the real time to put back when it is echoed.
void StampHandshakeAnswer(Guard& guard, PendingConnects::Source source, uint8_t* data, size_t length) {
  if ((Read16(data) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) == 0 || !HoldsVerifyConnect(data, length)) return;
  // Bounded by the sources in a handshake at once; a flood of them only costs a clear.
  if (guard.answerSentTimes.size() >= kMostAnswerSentTimes) guard.answerSentTimes.clear();
  guard.answerSentTimes[PendingKey(source)] = Read16(data + 2);
  Write16(data + 2, guard.pending.CookieOf(source));
}

// Sends the answer withheld from a pending source as soon as what it sent pays for it,
// rather than at ENet's next resend, which may come after the source has given up. It
// leaves now, so its sent time is now.
void SendWithheldAnswer(SocketBatch& batch, PendingConnects::Source source) {
  Guard& guard = *batch.guard;
  std::vector<uint8_t> answer = guard.pending.TakeWithheld(source);
  if (answer.size() < sizeof(ENetProtocolHeader)) return;
  if ((Read16(answer.data()) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0) {
    Write16(answer.data() + 2, static_cast<uint16_t>(batch.host->serviceTime));
  }
  StampHandshakeAnswer(guard, source, answer.data(), answer.size());
  QueueBytes(batch.host->socket, batch, {source.host, source.port, answer.data(), answer.size()});
}

// Drops the peer ENet made for a pending connect that gave way to a newer one; false when
// ENet made none (it had no slot free). Called between two datagrams of ENet's receive
// loop, where ENet holds no peer of its own, and only for a peer in its handshake, which
// is in none of ENet's lists besides its own.
bool ResetPending(Guard& guard, ENetHost& host, const PendingConnects::Connect& connect) {
  for (size_t i = 0; i < host.peerCount; ++i) {
    ENetPeer& peer = host.peers[i];
    if (peer.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || peer.address.host != connect.source.host ||
        peer.address.port != connect.source.port || ntohl(peer.connectID) != connect.connectId) {
      continue;
    }
    // Its answer went out (ENet keeps a sent reliable command until it is acknowledged).
    if (!enet_list_empty(&peer.sentReliableCommands)) {
      if (guard.gaveWay.size() >= kMostGaveWay) guard.gaveWay.clear();
      guard.gaveWay[GaveWayKey(connect.source, peer.incomingPeerID)] = {
          peer.outgoingPeerID, peer.outgoingSessionID, peer.incomingSessionID,
          static_cast<uint16_t>(peer.outgoingReliableSequenceNumber + 1), NowMs()};
    }
    enet_peer_reset(&peer);
    return true;
  }
  return false;
}

// A datagram naming a slot that is not its sender's: when it acknowledges the answer of a
// handshake of that sender's that gave way, echoing the sender's cookie, the sender is
// sent ENet's disconnect, no larger than the datagram. True when it was.
bool TellHandshakeGaveWay(SocketBatch& batch, const uint8_t* data, size_t length, PendingConnects::Source source) {
  Guard& guard = *batch.guard;
  uint16_t slot = 0;
  if (guard.gaveWay.empty() || length < kNoticeBytes || !ReadPeerSlot(data, length, slot)) return false;
  const auto it = guard.gaveWay.find(GaveWayKey(source, slot));
  if (it == guard.gaveWay.end()) return false;
  const GaveWayAnswer answer = it->second;
  // Past the time-out its connecting side has given up on the answer's acknowledgement.
  if (NowMs() - answer.sinceMs > guard.pending.Limits().timeoutMs) {
    guard.gaveWay.erase(it);
    return false;
  }
  const size_t echo = HandshakeEchoOffset(data, length);
  if (SessionOf(data) != answer.echoedSession || echo == 0 || Read16(data + echo) != guard.pending.CookieOf(source)) {
    return false;
  }
  guard.gaveWay.erase(it);
  uint8_t notice[kNoticeBytes];
  Write16(notice, static_cast<uint16_t>(answer.peerId | answer.session << ENET_PROTOCOL_HEADER_SESSION_SHIFT));
  notice[2] = static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_DISCONNECT) |
              static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED);
  notice[3] = 0xFF;  // ENet's control channel
  Write16(notice + 4, answer.sequence);
  Write16(notice + 6, static_cast<uint16_t>(guard.gaveWayReason >> 16));
  Write16(notice + 8, static_cast<uint16_t>(guard.gaveWayReason));
  QueueBytes(batch.host->socket, batch, {source.host, source.port, notice, sizeof notice});
  return true;
}

// False when the datagram must not reach ENet. May rewrite a handshake's echo in place.
bool Admit(SocketBatch& batch, uint8_t* data, size_t length, const sockaddr_in& from) {
  Guard& guard = *batch.guard;
  size_t oversizeBytes = 0;
  size_t commands = 0;
  DatagramFault fault =
      CheckEnetDatagram(data, length, {batch.host->maximumPacketSize}, &oversizeBytes, &commands);
  const PendingConnects::Source source = SourceOf(from);
  ENetPeer* own = nullptr;
  if (fault == DatagramFault::None) {
    own = OwnSlot(*batch.host, data, length, source);
    if (own != nullptr &&
        !guard.commands.Admit(static_cast<size_t>(own - batch.host->peers), own->connectID, commands, NowMs())) {
      fault = DatagramFault::CommandFlood;
    }
  }
  if (fault != DatagramFault::None) {
    ++guard.refusals.malformed;
    guard.refusals.lastFault = fault;
    guard.refusals.lastSource = SourceText(from);
    ENetPeer* peer = own != nullptr ? own : OwnSlot(*batch.host, data, length, source);
    if (peer != nullptr && peer->state == ENET_PEER_STATE_CONNECTED) {
      guard.offenders.push_back({peer, fault, oversizeBytes});
    }
    return false;
  }
  uint32_t connectId = 0;
  if (ReadConnectId(data, length, connectId)) {
    const auto held = guard.heldPerAddress.find(source.host);
    if (held != guard.heldPerAddress.end() && held->second >= guard.pending.Limits().heldPerAddress) {
      ++guard.refusals.overHeldLimit;
      guard.refusals.lastSource = SourceText(from);
      return false;
    }
    const size_t pendingBefore = guard.pending.PendingFromAddress(source.host);
    const std::optional<PendingConnects::Connect> gaveWay =
        guard.pending.AdmitConnect(source, connectId, length, NowMs(), guard.busySlots >= batch.host->peerCount);
    if (gaveWay) {
      if (ResetPending(guard, *batch.host, *gaveWay)) {
        --guard.busySlots;
        size_t& heldThere = guard.heldPerAddress[gaveWay->source.host];
        if (heldThere > 0) --heldThere;
      }
      ++guard.refusals.overPendingLimit;
      guard.refusals.lastSource = SourceText(from);
    }
    // Counted at once, so that a burst of connects stops at the share, not at the next count.
    if (gaveWay || guard.pending.PendingFromAddress(source.host) > pendingBefore) {
      ++guard.heldPerAddress[source.host];
      ++guard.busySlots;
    } else {
      // A resent connect: its answer was lost, or is on its way.
      SendWithheldAnswer(batch, source);
    }
    return true;
  }
  if (own == nullptr && TellHandshakeGaveWay(batch, data, length, source)) return false;
  // The source's other connections, established already, say nothing of a handshake.
  if (own == nullptr || own->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) {
    if (!guard.pending.Empty()) {
      guard.pending.NoteIncoming(source, length);
      SendWithheldAnswer(batch, source);
    }
    return true;
  }
  if (AnswersHandshake(guard, source, data, length)) return true;
  // Its sender took the answer as its connection and sends its first messages, but the
  // acknowledgement ahead of them was lost: the answer must go again, and these pay for it.
  guard.pending.NoteIncoming(source, length);
  SendWithheldAnswer(batch, source);
  ++guard.refusals.unechoed;
  guard.refusals.lastSource = SourceText(from);
  return false;
}

// Counts the host's connections per address, every kHeldCountMs: a connect from an
// address that holds its share is then dropped before ENet makes a peer for it, which
// costs ENet a walk of every slot; the program closes any that slip in between.
void CountHeldPerAddress(SocketBatch& batch) {
  Guard& guard = *batch.guard;
  const int64_t now = NowMs();
  if (now < guard.nextHeldCount) return;
  guard.nextHeldCount = now + kHeldCountMs;
  guard.heldPerAddress.clear();
  guard.busySlots = 0;
  const ENetHost& host = *batch.host;
  for (size_t i = 0; i < host.peerCount; ++i) {
    const ENetPeer& peer = host.peers[i];
    if (peer.state != ENET_PEER_STATE_DISCONNECTED) ++guard.busySlots;
    if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.state != ENET_PEER_STATE_ZOMBIE) {
      ++guard.heldPerAddress[peer.address.host];
    }
  }
}

// Drops the peers ENet made for connects that stayed pending past the time-out.
void DropStalePending(SocketBatch& batch) {
  Guard& guard = *batch.guard;
  const int64_t now = NowMs();
  if (guard.pending.Empty() || now < guard.nextSweep) return;
  guard.nextSweep = now + kPendingSweepMs;
  const std::vector<PendingConnects::Connect> expired = guard.pending.Expire(now);
  if (expired.empty()) return;
  ENetHost& host = *batch.host;
  for (size_t i = 0; i < host.peerCount; ++i) {
    ENetPeer& peer = host.peers[i];
    if (peer.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) continue;
    const PendingConnects::Connect connect{{peer.address.host, peer.address.port}, ntohl(peer.connectID)};
    if (std::find(expired.begin(), expired.end(), connect) == expired.end()) continue;
    enet_peer_reset(&peer);
    ++guard.refusals.pendingTimedOut;
  }
}

// The datagram less its acknowledgements, for an address that has not answered yet: ENet
// acknowledges a connect beside the verify, which alone already tells the connecting
// peer that its connect arrived, and the pair weighs more than the connect itself.
// Returns the new length, 0 when nothing is left; the datagram is left as it was if it
// cannot be read.
size_t WithoutAcknowledgements(uint8_t* data, size_t length) {
  if (length < 2) return length;
  const size_t header = (data[0] << 8 & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
  if (length < header) return length;
  size_t read = header;
  size_t write = header;
  while (read < length) {
    const uint8_t command = data[read] & ENET_PROTOCOL_COMMAND_MASK;
    const size_t size = command == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE    ? sizeof(ENetProtocolAcknowledge)
                        : command == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT ? sizeof(ENetProtocolVerifyConnect)
                                                                          : 0;
    // Only acknowledgements and verifies go to a peer that is still connecting.
    if (size == 0 || length - read < size) return length;
    if (command != ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) {
      std::memmove(data + write, data + read, size);
      write += size;
    }
    read += size;
  }
  return write == header ? 0 : write;
}

void ToEnetAddress(const sockaddr_in& from, ENetAddress* address) {
  if (address == nullptr) return;
  address->host = from.sin_addr.s_addr;
  address->port = ntohs(from.sin_port);
}

// Hands over the next buffered datagram, skipping any that did not fit ENet's buffer and
// any empty one: to ENet a length of 0 means the socket is drained, and the datagrams still
// buffered behind it would be overwritten by the next read. 0 when none is left.
int NextBuffered(SocketBatch& batch, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  while (batch.inNext < batch.inCount) {
    const mmsghdr& header = batch.in.headers[batch.inNext];
    uint8_t* data = batch.in.data[batch.inNext].data();
    const sockaddr_in& from = batch.in.addresses[batch.inNext];
    ++batch.inNext;
    size_t length = header.msg_len;
    size_t capacity = 0;
    for (size_t i = 0; i < bufferCount; ++i) capacity += buffers[i].dataLength;
    if ((header.msg_hdr.msg_flags & MSG_TRUNC) != 0 || length == 0 || length > capacity) continue;
    if (batch.guard && !Admit(batch, data, length, from)) continue;
    const int total = static_cast<int>(length);
    for (size_t i = 0; i < bufferCount && length > 0; ++i) {
      const size_t part = std::min(length, buffers[i].dataLength);
      std::memcpy(buffers[i].data, data, part);
      data += part;
      length -= part;
    }
    ToEnetAddress(from, address);
    return total;
  }
  return 0;
}

// ENet's own behaviour, for sockets without batching.
int PlainSend(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers, size_t bufferCount) {
  msghdr header{};
  sockaddr_in to{};
  if (address != nullptr) {
    to.sin_family = AF_INET;
    to.sin_port = htons(address->port);
    to.sin_addr.s_addr = address->host;
    header.msg_name = &to;
    header.msg_namelen = sizeof to;
  }
  header.msg_iov = reinterpret_cast<iovec*>(const_cast<ENetBuffer*>(buffers));
  header.msg_iovlen = bufferCount;
  const ssize_t sent = sendmsg(socket, &header, MSG_NOSIGNAL);
  if (sent < 0) return WouldBlock(errno) ? 0 : -1;
  return static_cast<int>(sent);
}

// ENet 1.3.17 takes -1 from here as its socket failing, and 0 as nothing left to read; a
// datagram larger than ENet's buffer or an empty one is skipped instead.
int PlainReceive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  for (;;) {
    msghdr header{};
    sockaddr_in from{};
    if (address != nullptr) {
      header.msg_name = &from;
      header.msg_namelen = sizeof from;
    }
    header.msg_iov = reinterpret_cast<iovec*>(buffers);
    header.msg_iovlen = bufferCount;
    const ssize_t received = recvmsg(socket, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (received < 0) {
      if (errno == EINTR) continue;
      return WouldBlock(errno) ? 0 : -1;
    }
    if ((header.msg_flags & MSG_TRUNC) != 0 || received == 0) continue;
    ToEnetAddress(from, address);
    return static_cast<int>(received);
  }
}

}  // namespace

bool EnableDatagramBatching(ENetHost* host) {
  // ENet reaches these functions through the dynamic linker; they are ours only when the
  // program exports them.
  const bool supplied = dlsym(RTLD_DEFAULT, "enet_socket_send") == reinterpret_cast<void*>(&enet_socket_send) &&
                        dlsym(RTLD_DEFAULT, "enet_socket_receive") == reinterpret_cast<void*>(&enet_socket_receive) &&
                        dlsym(RTLD_DEFAULT, "enet_socket_wait") == reinterpret_cast<void*>(&enet_socket_wait) &&
                        dlsym(RTLD_DEFAULT, "enet_socket_destroy") == reinterpret_cast<void*>(&enet_socket_destroy);
  if (!supplied || host == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto& batch = g_registry[host->socket];
  if (!batch) batch = std::make_unique<SocketBatch>();
  g_registryVersion.fetch_add(1, std::memory_order_release);
  batch->host = host;
  return true;
}

bool GuardDatagrams(ENetHost* host, const PendingConnectLimits& limits, const PeerCommandLimits& commandLimits,
                    uint32_t gaveWayReason) {
  SocketBatch* batch = Find(host->socket);
  if (batch == nullptr) return false;
  batch->guard.emplace(limits, commandLimits);
  batch->guard->gaveWayReason = gaveWayReason;
  return true;
}

bool MeasureDatagramWaits(ENetHost* host, WaitHistogram& waits) {
  SocketBatch* batch = Find(host->socket);
  const int on = 1;
  if (batch == nullptr || setsockopt(host->socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) return false;
  batch->arrivals = std::make_unique<ArrivalSlots>();
  for (unsigned i = 0; i < kBatch; ++i) batch->in.headers[i].msg_hdr.msg_control = batch->arrivals->control[i].data();
  batch->waits = &waits;
  return true;
}

bool HoldAcknowledgements(ENetHost* host, int holdMs) {
  SocketBatch* batch = Find(host->socket);
  if (batch == nullptr || host->checksum != nullptr || holdMs <= 0) return false;
  batch->hold.emplace(holdMs * 1000LL);
  return true;
}

DatagramRefusals TakeDatagramRefusals(ENetHost* host) {
  SocketBatch* batch = Find(host->socket);
  if (batch == nullptr || !batch->guard) return {};
  DatagramRefusals taken = std::move(batch->guard->refusals);
  batch->guard->refusals = {};
  return taken;
}

std::vector<DatagramOffender> TakeDatagramOffenders(ENetHost* host) {
  SocketBatch* batch = Find(host->socket);
  if (batch == nullptr || !batch->guard || batch->guard->offenders.empty()) return {};
  return std::exchange(batch->guard->offenders, {});
}

void FlushDatagrams(ENetHost* host) {
  SocketBatch* batch = Find(host->socket);
  if (batch == nullptr) return;
  if (batch->guard) {
    DropStalePending(*batch);
    CountHeldPerAddress(*batch);
  }
  if (batch->hold) ReleaseHeld(host->socket, *batch, false);
  if (batch->outQueued > 0) SendQueued(host->socket, *batch);
}

bool HasBufferedDatagrams(ENetHost* host) {
  const SocketBatch* batch = Find(host->socket);
  return batch != nullptr && batch->inNext < batch->inCount;
}

DatagramBatchCounts GetDatagramBatchCounts() {
  return {g_receiveCalls.load(), g_datagramsIn.load(), g_sendCalls.load(), g_datagramsOut.load()};
}

}  // namespace orv::relay_server

using orv::relay_server::SocketBatch;

// ENet's socket functions. ENet's own versions are replaced for the whole program; sockets
// without batching keep ENet's behaviour call for call.
extern "C" {

int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers, size_t bufferCount) {
  SocketBatch* batch = orv::relay_server::Find(socket);
  size_t length = 0;
  for (size_t i = 0; i < bufferCount; ++i) length += buffers[i].dataLength;
  if (batch == nullptr || address == nullptr || length > orv::relay_server::kDatagramBytes) {
    return orv::relay_server::PlainSend(socket, address, buffers, bufferCount);
  }
  const unsigned slot = batch->outQueued;
  uint8_t* data = batch->out.data[slot].data();
  for (size_t i = 0; i < bufferCount; ++i) {
    std::memcpy(data, buffers[i].data, buffers[i].dataLength);
    data += buffers[i].dataLength;
  }
  sockaddr_in& to = batch->out.addresses[slot];
  to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(address->port);
  to.sin_addr.s_addr = address->host;
  size_t wireLength = length;
  if (batch->guard && !batch->guard->pending.Empty()) {
    const orv::relay_server::PendingConnects::Source source{address->host, address->port};
    if (batch->guard->pending.IsPending(source)) {
      uint8_t* out = batch->out.data[slot].data();
      wireLength = orv::relay_server::WithoutAcknowledgements(out, length);
      if (wireLength == 0 || !batch->guard->pending.AllowAnswer(source, wireLength)) {
        if (wireLength != 0) {
          ++batch->guard->refusals.answersWithheld;
          batch->guard->pending.Withhold(source, out, wireLength);
        }
        // To ENet it went out: what a pending peer misses, ENet sends again.
        return static_cast<int>(length);
      }
    }
  }
  if (batch->guard) {
    orv::relay_server::StampHandshakeAnswer(*batch->guard, {address->host, address->port}, batch->out.data[slot].data(),
                                         wireLength);
  }
  if (batch->hold) {
    const auto queue = [&](const orv::relay_server::AcknowledgementHold::Released& held) {
      orv::relay_server::QueueBytes(socket, *batch, held);
    };
    if (batch->hold->Offer(address->host, address->port, batch->out.data[slot].data(), wireLength,
                           orv::relay_server::kDatagramBytes, batch->nowUs, queue)) {
      return static_cast<int>(length);
    }
  }
  batch->out.vectors[slot].iov_len = wireLength;
  if (++batch->outQueued == orv::relay_server::kBatch) orv::relay_server::SendQueued(socket, *batch);
  return static_cast<int>(length);
}

int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  SocketBatch* batch = orv::relay_server::Find(socket);
  if (batch == nullptr) return orv::relay_server::PlainReceive(socket, address, buffers, bufferCount);
  for (;;) {
    const int length = orv::relay_server::NextBuffered(*batch, address, buffers, bufferCount);
    if (length > 0) return length;
    // Answers to what was just read should not wait for the next flush.
    if (batch->outQueued > 0) orv::relay_server::SendQueued(socket, *batch);
    const int read = orv::relay_server::ReadBatch(socket, *batch);
    if (read <= 0) return read;
  }
}

int enet_socket_wait(ENetSocket socket, enet_uint32* condition, enet_uint32 timeout) {
  if (SocketBatch* batch = orv::relay_server::Find(socket)) {
    if (batch->outQueued > 0) orv::relay_server::SendQueued(socket, *batch);
    if ((*condition & ENET_SOCKET_WAIT_RECEIVE) != 0 && batch->inNext < batch->inCount) {
      *condition = ENET_SOCKET_WAIT_RECEIVE;
      return 0;
    }
  }
  pollfd watched{};
  watched.fd = socket;
  if ((*condition & ENET_SOCKET_WAIT_SEND) != 0) watched.events |= POLLOUT;
  if ((*condition & ENET_SOCKET_WAIT_RECEIVE) != 0) watched.events |= POLLIN;
  const int ready = poll(&watched, 1, static_cast<int>(timeout));
  if (ready < 0) {
    if (errno == EINTR && (*condition & ENET_SOCKET_WAIT_INTERRUPT) != 0) {
      *condition = ENET_SOCKET_WAIT_INTERRUPT;
      return 0;
    }
    return -1;
  }
  *condition = ENET_SOCKET_WAIT_NONE;
  if (ready == 0) return 0;
  if ((watched.revents & POLLOUT) != 0) *condition |= ENET_SOCKET_WAIT_SEND;
  if ((watched.revents & POLLIN) != 0) *condition |= ENET_SOCKET_WAIT_RECEIVE;
  return 0;
}

void enet_socket_destroy(ENetSocket socket) {
  std::unique_ptr<SocketBatch> batch;
  {
    std::lock_guard<std::mutex> lock(orv::relay_server::g_registryMutex);
    const auto it = orv::relay_server::g_registry.find(socket);
    if (it != orv::relay_server::g_registry.end()) {
      batch = std::move(it->second);
      orv::relay_server::g_registry.erase(it);
      orv::relay_server::g_registryVersion.fetch_add(1, std::memory_order_release);
    }
  }
  // What the host queued last (disconnect notices, typically) still goes out.
  if (batch && batch->hold) orv::relay_server::ReleaseHeld(socket, *batch, true);
  if (batch && batch->outQueued > 0) orv::relay_server::SendQueued(socket, *batch);
  if (socket != -1) close(socket);
}

}  // extern "C"
