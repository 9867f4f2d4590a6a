/*
 * Holds client connections on one epoll thread until a whole request has arrived, then gives each
 * connection away through dispatch_ and takes it back with its answer. Admit counts a new socket
 * and Answered returns a used one; both pass it through the locked inbox_, so held_ is touched by
 * the intake thread alone and needs no lock. There a connection moves between the phases Idle,
 * Reading, Writing and Draining, each with a deadline. While a worker has a connection, held_ has
 * no entry for it and epoll does not watch it. The per-address counts are shared between threads
 * under countMutex_.
 */
#include "servers/ranking/ConnectionIntake.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "servers/ranking/RequestFraming.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers are at most a few tens of kilobytes; with a send buffer this large
// the socket takes a whole answer at once from a client that reads slowly,
// and the intake only writes for clients that leave answers unread.
constexpr int kSendBufferBytes = 256 * 1024;
constexpr std::size_t kMaxDrainedBytes = 256 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(1);
// Deadlines are checked this often; they may be late by up to this much.
constexpr auto kExpiryInterval = std::chrono::milliseconds(50);

void SetUp(int sock) {
  // The existing flags are read first and kept; setting O_NONBLOCK alone would clear the others.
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
  // The newline is added before the size is taken, so Content-Length covers it.
  std::string text = reason + "\n";
  std::string answer = std::string("HTTP/1.1 ") + status +
                       "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
                       "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  (void)send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Sends what the socket takes without waiting and removes it from `bytes`.
// False when the connection has failed.
bool SendWhatFits(int sock, std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Only a full socket buffer leaves the connection usable. The sent part is cut off, so a
      // later call resumes at the right byte: if 300 of 1000 bytes went out, 700 remain and the
      // result is true.
      bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      bytes.erase(0, sent);
      return full;
    }
  }
  bytes.clear();
  return true;
}

// Bytes written to the socket that the client's system has not yet
// acknowledged: once its receive buffer is full, what it leaves unread.
std::size_t UnacknowledgedBytes(int sock) {
  int queued = 0;
  // When the queue cannot be read, 0 lets the request go ahead instead of holding it back.
  if (ioctl(sock, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

std::string PeerForLog(const PeerAddress& peer) {
  return peer.text + ":" + std::to_string(peer.port);
}

// Tenths are cut, not rounded: 2500 ms gives "2.5 s", 2000 ms "2 s" and 1050 ms "1 s".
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
  // Started last, because Loop uses epoll_ and wake_ at once.
  thread_ = std::thread([this] { Loop(); });
}

ConnectionIntake::~ConnectionIntake() {
  // The thread must have ended before its descriptors are closed.
  Stop();
  close(wake_);
  close(epoll_);
}

void ConnectionIntake::Admit(int sock) {
  PeerAddress peer = PeerOfSocket(sock);
  const char* refusal = nullptr;
  {
    std::lock_guard<std::mutex> lock(countMutex_);
    // This inserts a zero for an unknown address. If the connection is then refused on the total,
    // the entry is erased below, so the map keeps only addresses with open connections.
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
    // Closed directly and not through Close, which would release a place this socket was never
    // given.
    close(sock);
    refusedLog_.Write(PeerForLog(peer), "<connection>", 503,
                      std::string(refusal) + " (limits: " + std::to_string(limits_.maxConnections) +
                          " in all, " + std::to_string(limits_.maxConnectionsPerAddress) +
                          " per address)");
    return;
  }
  SetUp(sock);
  Handed handed;
  handed.connection.sock = sock;
  handed.connection.peer = std::move(peer);
  HandBack(std::move(handed));
}

void ConnectionIntake::Answered(OpenConnection connection, std::string answer, AfterAnswer after) {
  // The worker tries to send first, and SendWhatFits shortens the answer, so the empty check has
  // to come second. An answer sent only in part is handed back even when the connection is to
  // close, so that the rest still goes out.
  if (!SendWhatFits(connection.sock, answer) ||
      (answer.empty() && after == AfterAnswer::Close)) {
    Close(connection);
    return;
  }
  HandBack({std::move(connection), std::move(answer), after});
}

void ConnectionIntake::HandBack(Handed handed) {
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    // Stop sets stopping_ under the same lock, so a connection either reaches the inbox before
    // Loop empties it for the last time or is closed here. None is left open in between.
    if (!stopping_) {
      inbox_.push_back(std::move(handed));
      Wake();
      return;
    }
  }
  Close(handed.connection);
}

void ConnectionIntake::Close(OpenConnection& connection) {
  // Setting sock to -1 makes a second call harmless, so the count is released once per connection.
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
  // Joining means Stop must not be called from the intake thread, and therefore not from within
  // dispatch_.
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
    // The timeout lets deadlines be checked even when no socket has an event.
    int ready = epoll_wait(epoll_, events, 64, static_cast<int>(kExpiryInterval.count()));
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.fd == wake_) {
        // Reading resets the eventfd; otherwise epoll would report it again at once. Several wakes
        // add up to one read.
        std::uint64_t count;
        (void)read(wake_, &count, sizeof count);
      } else {
        OnReady(events[i].data.fd, events[i].events);
      }
    }
    {
      std::lock_guard<std::mutex> lock(inboxMutex_);
      if (stopping_) break;
    }
    // Taken after the whole batch of events: a descriptor closed during the batch may already be
    // reused, and an old event must not reach the new connection.
    TakeHandedBack();
    if (Clock::now() >= nextExpiry_) {
      // Runs before the expiry, so a client that has just caught up gets its request dispatched
      // and is not dropped for its old deadline.
      CheckUnread();
      ExpireOverdue();
      nextExpiry_ = Clock::now() + kExpiryInterval;
    }
  }
  std::vector<Handed> late;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    late.swap(inbox_);
  }
  for (Handed& handed : late) Close(handed.connection);
  while (!held_.empty()) Drop(held_.begin()->first);
}

void ConnectionIntake::TakeHandedBack() {
  std::vector<Handed> arrived;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    // Swapped out so that Hold runs unlocked; it can lead to dispatch_, whose receiver calls
    // Answered and needs this mutex.
    arrived.swap(inbox_);
  }
  for (Handed& handed : arrived) Hold(std::move(handed));
}

void ConnectionIntake::Hold(Handed handed) {
  int sock = handed.connection.sock;
  Held& held = held_[sock];
  held.connection = std::move(handed.connection);
  held.unsent = std::move(handed.unsent);
  held.after = handed.after;
  if (held.unsent.empty()) {
    AfterWriting(sock);
    return;
  }
  held.phase = Phase::Writing;
  held.deadline = Clock::now() + limits_.writeTimeout;
  Watch(sock, EPOLLOUT);
}

void ConnectionIntake::Watch(int sock, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = sock;
  // A new socket, or one back from a worker, is not registered, so the change fails with ENOENT
  // and it is added.
  if (epoll_ctl(epoll_, EPOLL_CTL_MOD, sock, &event) != 0 && errno == ENOENT) {
    epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &event);
  }
}

void ConnectionIntake::AfterWriting(int sock) {
  Held& held = held_.at(sock);
  auto now = Clock::now();
  if (held.after == AfterAnswer::Close) {
    Drop(sock);
    return;
  }
  if (held.after == AfterAnswer::Linger) {
    // Ends the answer for the client while its remaining input is read and thrown away. Closing
    // with unread input would make TCP send a reset, which can destroy the answer before the
    // client reads it.
    shutdown(sock, SHUT_WR);
    held.phase = Phase::Draining;
    held.deadline = now + kLingerTime;
    Watch(sock, EPOLLIN);
    return;
  }
  Watch(sock, EPOLLIN);
  if (held.connection.buffered.empty()) {
    held.phase = Phase::Idle;
    held.deadline = now + limits_.idleTimeout;
    return;
  }
  // A client sending its next request with the last one: that request
  // started at the latest now.
  held.phase = Phase::Reading;
  held.deadline = now + limits_.requestTimeout;
  DispatchIfReady(sock);
}

void ConnectionIntake::OnReady(int sock, std::uint32_t events) {
  auto found = held_.find(sock);
  if (found == held_.end()) return;
  Held& held = found->second;
  if (held.phase == Phase::Writing) {
    // epoll reports these two even when no events were asked for, so a client that leaves while
    // its request is paused is noticed too.
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
      Drop(sock);
    } else if ((events & EPOLLOUT) != 0) {
      OnWritable(sock);
    }
    return;
  }
  if (held.phase == Phase::Draining) {
    char scratch[4096];
    ssize_t got = recv(sock, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got > 0) held.drained += static_cast<std::size_t>(got);
    bool wouldBlock = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    if ((got <= 0 && !wouldBlock) || held.drained >= kMaxDrainedBytes) Drop(sock);
    return;
  }
  std::string& buffered = held.connection.buffered;
  // Worked out anew each time, as the body limit depends on the request target, which may only now
  // have arrived.
  const std::size_t budget = limits_.maxHeadBytes + BodyLimitOf(buffered, limits_.maxBodyBytes);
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
    // Set at the first byte and not extended by later ones: with a 10 s limit, a client sending
    // one byte a second still runs out after 10 s.
    held.deadline = Clock::now() + limits_.requestTimeout;
  }
  buffered.append(chunk, static_cast<std::size_t>(got));
  DispatchIfReady(sock);
}

void ConnectionIntake::OnWritable(int sock) {
  Held& held = held_.at(sock);
  if (!SendWhatFits(sock, held.unsent)) {
    Drop(sock);
  } else if (held.unsent.empty()) {
    AfterWriting(sock);
  }
}

// May erase the held_ entry, so callers must not use their Held reference afterwards.
void ConnectionIntake::DispatchIfReady(int sock) {
  auto found = held_.find(sock);
  Held& held = found->second;
  const std::string& buffered = held.connection.buffered;
  if (!IsRequestReady(buffered, limits_.maxHeadBytes, BodyLimitOf(buffered, limits_.maxBodyBytes))) return;
  if (UnacknowledgedBytes(sock) > limits_.outputBudget) {
    // Answering a client that does not read would only pile up answers;
    // its request waits, unread bytes and all, until it catches up.
    held.phase = Phase::Writing;
    held.deadline = Clock::now() + limits_.writeTimeout;
    // Waiting for EPOLLIN would wake the loop constantly over input left unread. CheckUnread polls
    // the queue instead.
    Watch(sock, 0);
    return;
  }
  // Unregistered and erased before dispatch_, because from then on the worker owns the socket and
  // may answer or close it at any moment.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, sock, nullptr);
  OpenConnection connection = std::move(found->second.connection);
  held_.erase(found);
  dispatch_(std::move(connection));
}

void ConnectionIntake::CheckUnread() {
  std::vector<int> caughtUp;
  for (auto& [sock, held] : held_) {
    // An empty unsent tells a paused request from an answer still being written. Sockets are
    // collected first because dispatching erases from held_, which would upset this loop.
    if (held.phase == Phase::Writing && held.unsent.empty() &&
        UnacknowledgedBytes(sock) <= limits_.outputBudget) {
      caughtUp.push_back(sock);
    }
  }
  for (int sock : caughtUp) {
    Held& held = held_.at(sock);
    held.phase = Phase::Reading;
    Watch(sock, EPOLLIN);
    DispatchIfReady(sock);
  }
}

void ConnectionIntake::ExpireOverdue() {
  auto now = Clock::now();
  std::vector<int> overdue;
  for (auto& [sock, held] : held_) {
    if (now >= held.deadline) overdue.push_back(sock);
  }
  for (int sock : overdue) {
    Held& held = held_[sock];
    // Idle and Draining connections are dropped without an answer or a log line.
    if (held.phase == Phase::Reading) {
      std::string reason = "request not complete within " + Seconds(limits_.requestTimeout);
      SendQuickAnswer(sock, "408 Request Timeout", reason);
      timeoutLog_.Write(PeerForLog(held.connection.peer), "<incomplete request>", 408,
                        reason + " (" + std::to_string(held.connection.buffered.size()) +
                            " bytes received)");
    } else if (held.phase == Phase::Writing) {
      unreadLog_.Write(PeerForLog(held.connection.peer), "<answer not read>", 0,
                       "answers not read within " + Seconds(limits_.writeTimeout) + " (" +
                           std::to_string(held.unsent.size() + UnacknowledgedBytes(sock)) +
                           " bytes waiting, output budget " +
                           std::to_string(limits_.outputBudget) + ")");
    }
    Drop(sock);
  }
}

// The socket must be in held_, as the lookup is not checked. Its entry is gone before Close gives
// the descriptor number back to the system.
void ConnectionIntake::Drop(int sock) {
  auto found = held_.find(sock);
  epoll_ctl(epoll_, EPOLL_CTL_DEL, sock, nullptr);
  OpenConnection connection = std::move(found->second.connection);
  held_.erase(found);
  Close(connection);
}
