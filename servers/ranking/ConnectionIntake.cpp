#include "servers/ranking/ConnectionIntake.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "servers/ranking/RequestFraming.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers are at most a few tens of kilobytes; with a send buffer this large
// a worker writes a whole answer without waiting for a client that reads
// slowly.
constexpr int kSendBufferBytes = 256 * 1024;
constexpr std::size_t kMaxDrainedBytes = 256 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(1);
// Deadlines are checked this often; they may be late by up to this much.
constexpr auto kExpiryInterval = std::chrono::milliseconds(50);

void SetUp(int sock) {
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
  // httplib writes the head and the body of an answer separately; without
  // this the body waits for the client's delayed acknowledgement.
  int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  int bytes = kSendBufferBytes;
  setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// A short answer for a connection that is not read: sent if the socket takes
// it at once, dropped otherwise.
void SendQuickAnswer(int sock, const char* status, const std::string& reason) {
  std::string text = reason + "\n";
  std::string answer = std::string("HTTP/1.1 ") + status +
                       "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
                       "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  (void)send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string PeerForLog(const PeerAddress& peer) {
  return peer.text + ":" + std::to_string(peer.port);
}

std::string Seconds(std::chrono::milliseconds time) {
  auto whole = time.count() / 1000;
  auto tenths = (time.count() % 1000) / 100;
  return std::to_string(whole) + (tenths ? "." + std::to_string(tenths) : "") + " s";
}

}  // namespace

ConnectionIntake::ConnectionIntake(const ConnectionLimits& limits, Dispatch dispatch)
    : limits_(limits), dispatch_(std::move(dispatch)) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  thread_ = std::thread([this] { Loop(); });
}

ConnectionIntake::~ConnectionIntake() {
  Stop();
  close(wake_);
  close(epoll_);
}

void ConnectionIntake::Admit(int sock) {
  PeerAddress peer = PeerOfSocket(sock);
  const char* refusal = nullptr;
  {
    std::lock_guard<std::mutex> lock(countMutex_);
    std::size_t& fromAddress = perAddress_[peer.key];
    if (total_ >= limits_.maxConnections) {
      refusal = "the server holds as many connections as it takes";
    } else if (fromAddress >= limits_.maxConnectionsPerAddress) {
      refusal = "too many connections from this address";
    } else {
      ++fromAddress;
      ++total_;
    }
    if (fromAddress == 0) perAddress_.erase(peer.key);
  }
  if (refusal != nullptr) {
    SendQuickAnswer(sock, "503 Service Unavailable", refusal);
    close(sock);
    refusedLog_.Write(PeerForLog(peer), "<connection>", 503,
                      std::string(refusal) + " (limits: " + std::to_string(limits_.maxConnections) +
                          " in all, " + std::to_string(limits_.maxConnectionsPerAddress) +
                          " per address)");
    return;
  }
  SetUp(sock);
  OpenConnection connection;
  connection.sock = sock;
  connection.peer = std::move(peer);
  AwaitNext(std::move(connection));
}

void ConnectionIntake::AwaitNext(OpenConnection connection) {
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    if (!stopping_) {
      inbox_.emplace_back(std::move(connection), Phase::Idle);
      connection.sock = -1;
    }
  }
  if (connection.sock >= 0) {
    Close(connection);
    return;
  }
  Wake();
}

void ConnectionIntake::CloseLingering(OpenConnection connection) {
  shutdown(connection.sock, SHUT_WR);
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    if (!stopping_) {
      inbox_.emplace_back(std::move(connection), Phase::Draining);
      connection.sock = -1;
    }
  }
  if (connection.sock >= 0) {
    Close(connection);
    return;
  }
  Wake();
}

void ConnectionIntake::Close(OpenConnection& connection) {
  if (connection.sock < 0) return;
  shutdown(connection.sock, SHUT_RDWR);
  close(connection.sock);
  connection.sock = -1;
  Release(connection.peer.key);
}

void ConnectionIntake::Stop() {
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
}

void ConnectionIntake::Release(const std::string& key) {
  std::lock_guard<std::mutex> lock(countMutex_);
  auto found = perAddress_.find(key);
  if (found != perAddress_.end() && --found->second == 0) perAddress_.erase(found);
  --total_;
}

void ConnectionIntake::Wake() {
  std::uint64_t one = 1;
  (void)write(wake_, &one, sizeof one);
}

// --- The intake thread -------------------------------------------------------

void ConnectionIntake::Loop() {
  epoll_event events[64];
  nextExpiry_ = Clock::now() + kExpiryInterval;
  for (;;) {
    int ready = epoll_wait(epoll_, events, 64, static_cast<int>(kExpiryInterval.count()));
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.fd == wake_) {
        std::uint64_t count;
        (void)read(wake_, &count, sizeof count);
      } else {
        OnReadable(events[i].data.fd);
      }
    }
    {
      std::lock_guard<std::mutex> lock(inboxMutex_);
      if (stopping_) break;
    }
    TakeHandedBack();
    if (Clock::now() >= nextExpiry_) {
      ExpireOverdue();
      nextExpiry_ = Clock::now() + kExpiryInterval;
    }
  }
  std::vector<std::pair<OpenConnection, Phase>> late;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    late.swap(inbox_);
  }
  for (auto& [connection, phase] : late) Close(connection);
  while (!held_.empty()) Drop(held_.begin()->first);
}

void ConnectionIntake::TakeHandedBack() {
  std::vector<std::pair<OpenConnection, Phase>> arrived;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    arrived.swap(inbox_);
  }
  for (auto& [connection, phase] : arrived) Hold(std::move(connection), phase);
}

void ConnectionIntake::Hold(OpenConnection connection, Phase phase) {
  int sock = connection.sock;
  Held& held = held_[sock];
  held.connection = std::move(connection);
  held.phase = phase;
  auto now = Clock::now();
  if (phase == Phase::Draining) {
    held.deadline = now + kLingerTime;
  } else if (!held.connection.buffered.empty()) {
    // A client sending its next request with the last one: that request
    // started at the latest now.
    held.phase = Phase::Reading;
    held.deadline = now + limits_.requestTimeout;
  } else {
    held.deadline = now + limits_.idleTimeout;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = sock;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &event);
  if (held.phase == Phase::Reading) DispatchIfReady(sock);
}

void ConnectionIntake::OnReadable(int sock) {
  auto found = held_.find(sock);
  if (found == held_.end()) return;
  Held& held = found->second;
  if (held.phase == Phase::Draining) {
    char scratch[4096];
    ssize_t got = recv(sock, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got > 0) held.drained += static_cast<std::size_t>(got);
    bool wouldBlock = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    if ((got <= 0 && !wouldBlock) || held.drained >= kMaxDrainedBytes) Drop(sock);
    return;
  }
  std::string& buffered = held.connection.buffered;
  const std::size_t budget = limits_.maxHeadBytes + limits_.maxBodyBytes;
  char chunk[4096];
  std::size_t room = budget > buffered.size() ? budget - buffered.size() : 0;
  ssize_t got = recv(sock, chunk, std::min(room, sizeof chunk), MSG_DONTWAIT);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    // The client went away; nothing of a half-sent request can be answered.
    Drop(sock);
    return;
  }
  if (got < 0) return;
  if (held.phase == Phase::Idle) {
    held.phase = Phase::Reading;
    held.deadline = Clock::now() + limits_.requestTimeout;
  }
  buffered.append(chunk, static_cast<std::size_t>(got));
  DispatchIfReady(sock);
}

void ConnectionIntake::DispatchIfReady(int sock) {
  auto found = held_.find(sock);
  const std::string& buffered = found->second.connection.buffered;
  if (!IsRequestReady(buffered, limits_.maxHeadBytes, limits_.maxBodyBytes)) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, sock, nullptr);
  OpenConnection connection = std::move(found->second.connection);
  held_.erase(found);
  dispatch_(std::move(connection));
}

void ConnectionIntake::ExpireOverdue() {
  auto now = Clock::now();
  std::vector<int> overdue;
  for (auto& [sock, held] : held_) {
    if (now >= held.deadline) overdue.push_back(sock);
  }
  for (int sock : overdue) {
    Held& held = held_[sock];
    if (held.phase == Phase::Reading) {
      std::string reason = "request not complete within " + Seconds(limits_.requestTimeout);
      SendQuickAnswer(sock, "408 Request Timeout", reason);
      timeoutLog_.Write(PeerForLog(held.connection.peer), "<incomplete request>", 408,
                        reason + " (" + std::to_string(held.connection.buffered.size()) +
                            " bytes received)");
    }
    Drop(sock);
  }
}

void ConnectionIntake::Drop(int sock) {
  auto found = held_.find(sock);
  epoll_ctl(epoll_, EPOLL_CTL_DEL, sock, nullptr);
  OpenConnection connection = std::move(found->second.connection);
  held_.erase(found);
  Close(connection);
}
