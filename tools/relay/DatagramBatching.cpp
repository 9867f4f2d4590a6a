#include "tools/relay/DatagramBatching.h"

#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace orv::transport {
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

struct SocketBatch {
  DatagramSlots in;
  unsigned inCount = 0;  // datagrams read by the last recvmmsg
  unsigned inNext = 0;   // the next of them to hand to ENet
  DatagramSlots out;
  unsigned outQueued = 0;
};

std::mutex g_registryMutex;
std::unordered_map<ENetSocket, std::unique_ptr<SocketBatch>> g_registry;

std::atomic<uint64_t> g_receiveCalls{0};
std::atomic<uint64_t> g_datagramsIn{0};
std::atomic<uint64_t> g_sendCalls{0};
std::atomic<uint64_t> g_datagramsOut{0};

// A socket's batch is only ever used by the thread that owns its host; the lock guards
// the registry itself.
SocketBatch* Find(ENetSocket socket) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  if (g_registry.empty()) return nullptr;
  const auto it = g_registry.find(socket);
  return it == g_registry.end() ? nullptr : it->second.get();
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

// Reads what the kernel holds, up to one batch. 0 when nothing is there, -1 on an error.
int ReadBatch(ENetSocket socket, SocketBatch& batch) {
  for (mmsghdr& header : batch.in.headers) header.msg_hdr.msg_namelen = sizeof(sockaddr_in);
  int received;
  do {
    received = recvmmsg(socket, batch.in.headers.data(), kBatch, MSG_DONTWAIT, nullptr);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return WouldBlock(errno) ? 0 : -1;
  g_receiveCalls.fetch_add(1, std::memory_order_relaxed);
  g_datagramsIn.fetch_add(static_cast<uint64_t>(received), std::memory_order_relaxed);
  batch.inCount = static_cast<unsigned>(received);
  batch.inNext = 0;
  return received;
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
    const uint8_t* data = batch.in.data[batch.inNext].data();
    const sockaddr_in& from = batch.in.addresses[batch.inNext];
    ++batch.inNext;
    size_t length = header.msg_len;
    size_t capacity = 0;
    for (size_t i = 0; i < bufferCount; ++i) capacity += buffers[i].dataLength;
    if ((header.msg_hdr.msg_flags & MSG_TRUNC) != 0 || length == 0 || length > capacity) continue;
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

int PlainReceive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  msghdr header{};
  sockaddr_in from{};
  if (address != nullptr) {
    header.msg_name = &from;
    header.msg_namelen = sizeof from;
  }
  header.msg_iov = reinterpret_cast<iovec*>(buffers);
  header.msg_iovlen = bufferCount;
  const ssize_t received = recvmsg(socket, &header, MSG_NOSIGNAL);
  if (received < 0) return WouldBlock(errno) ? 0 : -1;
  if ((header.msg_flags & MSG_TRUNC) != 0) return -1;
  ToEnetAddress(from, address);
  return static_cast<int>(received);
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
  return true;
}

void FlushDatagrams(ENetHost* host) {
  SocketBatch* batch = Find(host->socket);
  if (batch != nullptr && batch->outQueued > 0) SendQueued(host->socket, *batch);
}

bool HasBufferedDatagrams(ENetHost* host) {
  const SocketBatch* batch = Find(host->socket);
  return batch != nullptr && batch->inNext < batch->inCount;
}

DatagramBatchCounts GetDatagramBatchCounts() {
  return {g_receiveCalls.load(), g_datagramsIn.load(), g_sendCalls.load(), g_datagramsOut.load()};
}

}  // namespace orv::transport

using orv::transport::SocketBatch;

// ENet's socket functions. ENet's own versions are replaced for the whole program; sockets
// without batching keep ENet's behaviour call for call.
extern "C" {

int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers, size_t bufferCount) {
  SocketBatch* batch = orv::transport::Find(socket);
  size_t length = 0;
  for (size_t i = 0; i < bufferCount; ++i) length += buffers[i].dataLength;
  if (batch == nullptr || address == nullptr || length > orv::transport::kDatagramBytes) {
    return orv::transport::PlainSend(socket, address, buffers, bufferCount);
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
  batch->out.vectors[slot].iov_len = length;
  if (++batch->outQueued == orv::transport::kBatch) orv::transport::SendQueued(socket, *batch);
  return static_cast<int>(length);
}

int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  SocketBatch* batch = orv::transport::Find(socket);
  if (batch == nullptr) return orv::transport::PlainReceive(socket, address, buffers, bufferCount);
  for (;;) {
    const int length = orv::transport::NextBuffered(*batch, address, buffers, bufferCount);
    if (length > 0) return length;
    // Answers to what was just read should not wait for the next flush.
    if (batch->outQueued > 0) orv::transport::SendQueued(socket, *batch);
    const int read = orv::transport::ReadBatch(socket, *batch);
    if (read <= 0) return read;
  }
}

int enet_socket_wait(ENetSocket socket, enet_uint32* condition, enet_uint32 timeout) {
  if (SocketBatch* batch = orv::transport::Find(socket)) {
    if (batch->outQueued > 0) orv::transport::SendQueued(socket, *batch);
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
    std::lock_guard<std::mutex> lock(orv::transport::g_registryMutex);
    const auto it = orv::transport::g_registry.find(socket);
    if (it != orv::transport::g_registry.end()) {
      batch = std::move(it->second);
      orv::transport::g_registry.erase(it);
    }
  }
  // What the host queued last (disconnect notices, typically) still goes out.
  if (batch && batch->outQueued > 0) orv::transport::SendQueued(socket, *batch);
  if (socket != -1) close(socket);
}

}  // extern "C"
