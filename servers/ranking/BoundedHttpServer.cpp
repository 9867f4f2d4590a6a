#include "servers/ranking/BoundedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "servers/ranking/RequestLog.h"

namespace {

thread_local std::string logDetail;
thread_local bool closeAfterReply = false;
// Set when the request being read ran past its byte budget.
thread_local bool headOverBudget = false;
// When the worker took up the request being answered on this thread.
thread_local std::chrono::steady_clock::time_point answerStarted;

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

httplib::Server::HandlerResponse CheckBodyLimits(const httplib::Request& req, httplib::Response& res,
                                                 const BodyLimits& bodies) {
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
  if (const std::size_t limit = BodyLimitOfTarget(req.target, bodies); length > limit) {
    return Refuse(res, 413, "request body too large (at most " + std::to_string(limit) + " bytes)");
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

// --- The connection ----------------------------------------------------------

// One whole request as httplib's parser reads it: from the bytes the intake
// gathered, never from the socket, and its answer gathered in memory for the
// intake to write, so a worker never waits for a client. Reading past the
// request budget fails and marks the head as too large.
class BufferedRequestStream : public httplib::Stream {
 public:
  BufferedRequestStream(const OpenConnection& connection, std::size_t budget)
      : connection_(connection), budget_(std::min(budget, connection.buffered.size())),
        budgetExhausted_(connection.buffered.size() >= budget) {}

  std::string TakeAnswer() { return std::move(answer_); }
  bool Answering() const { return !answer_.empty(); }
  // What follows the parsed request: the start of the next one.
  std::string Unread() const { return connection_.buffered.substr(consumed_); }

  bool is_readable() const override { return consumed_ < budget_; }
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    if (consumed_ == budget_) {
      if (budgetExhausted_) headOverBudget = true;
      return -1;
    }
    size_t taken = std::min(size, budget_ - consumed_);
    std::copy_n(connection_.buffered.data() + consumed_, taken, ptr);
    consumed_ += taken;
    return static_cast<ssize_t>(taken);
  }

  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override {
    answer_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.peer.text;
    port = connection_.peer.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(connection_.sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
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
  socket_t socket() const override { return connection_.sock; }

 private:
  const OpenConnection& connection_;
  const size_t budget_;
  const bool budgetExhausted_;
  size_t consumed_ = 0;
  std::string answer_;
};

// Runs each task on the calling thread: httplib's accept loop then hands
// every socket straight to the intake instead of queueing it for a worker.
class HandOverAtOnce : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override {}
};

constexpr std::size_t kKeepAliveRequests = 1000;

}  // namespace

void Reply(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void BoundedHttpServer::CloseAfterReply() { closeAfterReply = true; }

void BoundedHttpServer::SetLogDetail(std::string detail) { logDetail = std::move(detail); }

BoundedHttpServer::BoundedHttpServer(const HttpLimits& limits)
    : bodies_(limits.bodies), workers_(std::make_unique<httplib::ThreadPool>(limits.workerThreads)) {
  ConnectionLimits connections = limits.connections;
  connections.maxHeadBytes = kMaxHeadBytes;
  connections.maxBodyBytes = bodies_;
  intake_ = std::make_unique<ConnectionIntake>(connections, [this](OpenConnection connection) {
    workers_->enqueue([this, connection = std::move(connection)]() mutable {
      Answer(std::move(connection));
    });
  });
  new_task_queue = [] { return new HandOverAtOnce; };
  // Only for the Keep-Alive header httplib writes; the intake enforces both.
  set_keep_alive_max_count(kKeepAliveRequests);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(connections.idleTimeout).count());
  set_payload_max_length(std::max(bodies_.standard, bodies_.large));
  set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-cache"}});
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return CheckBodyLimits(req, res, bodies_);
  });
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
  set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (requestObserver_) {
      requestObserver_(req, res,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - answerStarted).count());
    }
    if (res.status < 400) return;
    // After a refusal the rest of what the client sent cannot be trusted to
    // start a new request.
    closeAfterReply = true;
    std::string peer = req.remote_addr.empty()
                           ? std::string("-")
                           : req.remote_addr + ":" + std::to_string(req.remote_port);
    std::string request = req.method.empty() ? std::string("<unreadable request>")
                                             : req.method + " " + req.target;
    std::string reason = res.body;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    if (!logDetail.empty()) reason += " (" + logDetail + ")";
    logDetail.clear();
    // A client over its rate keeps sending; its refusals would drown the log.
    static ThrottledLog overRate(std::chrono::seconds(1));
    if (res.status == 429) {
      overRate.Write(peer, request, res.status, reason);
    } else {
      WriteLogLine(peer, request, res.status, reason);
    }
  });
}

BoundedHttpServer::~BoundedHttpServer() { FinishConnections(); }

bool BoundedHttpServer::Serve() {
  // httplib listens with a backlog of 5: a burst of connections, a flood's
  // or just many players', would overflow it and every client caught behind
  // it would wait a second for its connect to be retried. Listening again on
  // the bound socket only raises the backlog.
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
  bool listened = listen_after_bind();
  FinishConnections();
  return listened;
}

void BoundedHttpServer::FinishConnections() {
  if (finished_) return;
  finished_ = true;
  intake_->Stop();
  workers_->shutdown();
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
  intake_->Admit(sock);
  return true;
}

void BoundedHttpServer::Answer(OpenConnection connection) {
  answerStarted = std::chrono::steady_clock::now();
  closeAfterReply = false;
  headOverBudget = false;
  logDetail.clear();
  BufferedRequestStream stream(connection, kMaxHeadBytes + BodyLimitOf(connection.buffered, bodies_));
  const bool lastRequest = connection.answered + 1 >= kKeepAliveRequests;
  bool connectionClosed = false;
  bool ok = process_request(stream, lastRequest, connectionClosed, nullptr);
  if (headOverBudget && !stream.Answering()) {
    // httplib gave up on the request line without answering; say why.
    const std::string reason = HeadTooLarge() + "\n";
    stream.write("HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
                 "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                 std::to_string(reason.size()) + "\r\n\r\n" + reason);
    WriteLogLine(connection.peer.text + ":" + std::to_string(connection.peer.port),
                 "<oversized request head>", 431, reason);
    closeAfterReply = true;
  }
  connection.buffered = stream.Unread();
  ++connection.answered;
  AfterAnswer after = AfterAnswer::AwaitNext;
  if (closeAfterReply) {
    after = AfterAnswer::Linger;
  } else if (!ok || connectionClosed || lastRequest) {
    after = AfterAnswer::Close;
  }
  intake_->Answered(std::move(connection), stream.TakeAnswer(), after);
}
