#include "tools/ranking/BoundedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

thread_local std::string logDetail;
thread_local bool closeAfterReply = false;
// Set when the request being read ran past its byte budget.
thread_local bool headOverBudget = false;

// --- Logging -----------------------------------------------------------------

std::string UtcNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
}

// Request targets and reasons come from the network: control bytes are
// escaped so that one request always makes exactly one log line.
std::string ForLog(const std::string& text, std::size_t limit = 200) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

void WriteLogLine(const std::string& peer, const std::string& request, int status,
                  std::string reason) {
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  if (!logDetail.empty()) reason += " (" + logDetail + ")";
  logDetail.clear();
  std::string line = UtcNow() + " " + peer + " \"" + ForLog(request) + "\" " +
                     std::to_string(status) + " " + ForLog(reason, 400) + "\n";
  static std::mutex logMutex;
  std::lock_guard<std::mutex> lock(logMutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Fills `ip` and `port` from the socket's peer or local address.
void SocketAddress(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? getpeername(sock, generic, &length) : getsockname(sock, generic, &length)) != 0) {
    return;
  }
  char host[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
  }
  ip = host;
}

// --- Handlers shared by every route ------------------------------------------

const char* DefaultReason(int status) {
  switch (status) {
    case 400: return "malformed request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 411: return "a Content-Length is required";
    case 413: return "request body too large";
    case 414: return "request target too long";
    case 415: return "unsupported content type";
    default: return status >= 500 ? "server error" : "request refused";
  }
}

std::string HeadTooLarge() {
  return "request head over " + std::to_string(kMaxHeadBytes) + " bytes";
}

httplib::Server::HandlerResponse Refuse(httplib::Response& res, int status,
                                        const std::string& reason) {
  Reply(res, status, reason);
  // The body, if any, is still unread: it must not be taken for a request.
  closeAfterReply = true;
  return httplib::Server::HandlerResponse::Handled;
}

httplib::Server::HandlerResponse CheckBodyLimits(const httplib::Request& req,
                                                 httplib::Response& res) {
  if (req.has_header("Transfer-Encoding")) {
    // The game always sends a Content-Length; a chunked body could not be
    // bounded before it is read.
    return Refuse(res, 411, "send the body with a Content-Length, not chunked");
  }
  if (!req.has_header("Content-Length")) {
    if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
      return Refuse(res, 411, DefaultReason(411));
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }
  const std::string value = req.get_header_value("Content-Length");
  std::size_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec != std::errc() || end != value.data() + value.size() ||
      req.get_header_value_count("Content-Length") != 1) {
    return Refuse(res, 400, "invalid Content-Length");
  }
  if (length > kMaxBodyBytes) {
    return Refuse(res, 413,
                  "request body too large (at most " + std::to_string(kMaxBodyBytes) + " bytes)");
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

// --- The connection ----------------------------------------------------------

// A socket as httplib's request parser reads it: buffered (the parser reads
// the head one byte at a time), with timeouts, and with a byte budget per
// request after which reads fail and the connection ends.
class BoundedSocketStream : public httplib::Stream {
 public:
  BoundedSocketStream(int sock, int readTimeoutMs, int writeTimeoutMs)
      : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

  void StartRequest(std::size_t budget) {
    budget_ = budget;
    written_ = 0;
  }
  std::size_t Written() const { return written_; }
  bool HasBufferedBytes() const { return begin_ < end_; }

  bool is_readable() const override { return HasBufferedBytes() || Wait(POLLIN, readTimeoutMs_); }
  bool is_writable() const override { return Wait(POLLOUT, writeTimeoutMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (budget_ == 0) {
      headOverBudget = true;
      return -1;
    }
    size = std::min(size, budget_);
    if (!HasBufferedBytes()) {
      if (!Wait(POLLIN, readTimeoutMs_)) return -1;
      ssize_t got = recv(sock_, buffer_, sizeof buffer_, 0);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    size_t taken = std::min(size, end_ - begin_);
    std::copy(buffer_ + begin_, buffer_ + begin_ + taken, ptr);
    begin_ += taken;
    budget_ -= taken;
    return static_cast<ssize_t>(taken);
  }

  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent = send(sock_, ptr, size, MSG_NOSIGNAL);
    if (sent > 0) written_ += static_cast<size_t>(sent);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool Wait(short events, int timeoutMs) const {
    pollfd waiting{sock_, events, 0};
    int ready;
    do {
      ready = poll(&waiting, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (waiting.revents & (events | POLLHUP)) != 0;
  }

  int sock_;
  int readTimeoutMs_;
  int writeTimeoutMs_;
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t budget_ = 0;
  size_t written_ = 0;
};

// Waits up to `timeoutMs` for the next request, waking regularly so that a
// stopped server lets go of its idle connections at once.
template <typename IsRunning>
bool AwaitNextRequest(const BoundedSocketStream& stream, int timeoutMs, IsRunning running) {
  if (stream.HasBufferedBytes()) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running() && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{stream.socket(), POLLIN, 0};
    if (poll(&waiting, 1, 50) > 0) return true;
  }
  return false;
}

// Ends the connection so that the answer just written still reaches a
// client that is busy sending: stop writing, drop a bounded amount of what
// is still arriving, then close.
void LingeringClose(int sock) {
  shutdown(sock, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::size_t drained = 0;
  char scratch[4096];
  while (drained < 256 * 1024 && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{sock, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    ssize_t got = recv(sock, scratch, sizeof scratch, 0);
    if (got <= 0) break;
    drained += static_cast<size_t>(got);
  }
  close(sock);
}

constexpr std::size_t kKeepAliveRequests = 1000;
constexpr int kKeepAliveMs = 5000;
constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;

}  // namespace

void Reply(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void BoundedHttpServer::CloseAfterReply() { closeAfterReply = true; }

void BoundedHttpServer::SetLogDetail(std::string detail) { logDetail = std::move(detail); }

BoundedHttpServer::BoundedHttpServer(std::size_t workerThreads) {
  // Each keep-alive connection holds a worker while it is open, so the pool
  // is sized for concurrent clients, not for cores.
  new_task_queue = [workerThreads] { return new httplib::ThreadPool(workerThreads); };
  set_payload_max_length(kMaxBodyBytes);
  set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-cache"}});
  set_pre_routing_handler(CheckBodyLimits);
  set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (headOverBudget) {
      Reply(res, 431, HeadTooLarge());
    } else if (res.body.empty()) {
      Reply(res, res.status, DefaultReason(res.status));
    }
  });
  set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        try {
          if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          SetLogDetail(e.what());
        } catch (...) {
          SetLogDetail("unknown exception");
        }
        Reply(res, 500, DefaultReason(500));
      });
  set_logger([](const httplib::Request& req, const httplib::Response& res) {
    if (res.status < 400) return;
    // After a refusal the rest of what the client sent cannot be trusted to
    // start a new request.
    closeAfterReply = true;
    std::string peer = req.remote_addr.empty()
                           ? std::string("-")
                           : req.remote_addr + ":" + std::to_string(req.remote_port);
    std::string request = req.method.empty() ? std::string("<unreadable request>")
                                             : req.method + " " + req.target;
    WriteLogLine(peer, request, res.status, res.body);
  });
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
  // httplib writes the head and the body of an answer separately; without
  // this the body waits for the client's delayed acknowledgement.
  int noDelay = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  BoundedSocketStream stream(sock, kReadTimeoutMs, kWriteTimeoutMs);
  auto running = [this] { return svr_sock_ != INVALID_SOCKET; };
  bool lastOk = false;
  bool refused = false;
  for (std::size_t served = 0; served < kKeepAliveRequests; ++served) {
    if (!AwaitNextRequest(stream, kKeepAliveMs, running)) break;
    closeAfterReply = false;
    headOverBudget = false;
    logDetail.clear();
    stream.StartRequest(kMaxHeadBytes + kMaxBodyBytes);
    bool connectionClosed = false;
    lastOk = process_request(stream, served + 1 == kKeepAliveRequests, connectionClosed, nullptr);
    if (headOverBudget && stream.Written() == 0) {
      // httplib gave up on the request line without answering; say why.
      const std::string reason = HeadTooLarge() + "\n";
      stream.write("HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                   std::to_string(reason.size()) + "\r\n\r\n" + reason);
      std::string ip = "-";
      int port = 0;
      SocketAddress(sock, true, ip, port);
      WriteLogLine(ip + ":" + std::to_string(port), "<oversized request head>", 431, reason);
      refused = true;
      break;
    }
    if (closeAfterReply) {
      refused = true;
      break;
    }
    if (!lastOk || connectionClosed) break;
  }
  if (refused) {
    LingeringClose(sock);
  } else {
    shutdown(sock, SHUT_RDWR);
    close(sock);
  }
  return lastOk;
}
