/*
 * Runs a small httplib server on a thread of its own. Start registers the handlers, binds the port
 * on the calling thread so that a failure can be reported at once, and only then launches the
 * thread that accepts connections. That thread gives each connection to BoundedQueue, which passes
 * it to a pool worker or serves it in place.
 */
#include "servers/common/OperationsEndpoint.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <thread>

#include "servers/common/MetricsRegistry.h"

namespace {

// Connections served at once, and accepted ones waiting for a worker. Past these, the
// accepting thread serves the next connection itself, so that no more are accepted
// until one is done: a flood waits in the system's listen queue, not in memory.
constexpr std::size_t kWorkers = 4;
constexpr std::size_t kWaiting = 4;

class BoundedQueue : public httplib::TaskQueue {
 public:
  BoundedQueue() : pool_(kWorkers) {}

  void enqueue(std::function<void()> job) override {
    // fetch_add returns the count before this job, and the count covers running jobs as well as
    // waiting ones. With 4 + 4, a job that finds 7 unfinished still goes to the pool; one that
    // finds 8 runs here.
    if (queued_.fetch_add(1) >= kWorkers + kWaiting) {
      job();
      queued_.fetch_sub(1);
      return;
    }
    pool_.enqueue([this, job = std::move(job)] {
      job();
      queued_.fetch_sub(1);
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<std::size_t> queued_{0};
};

}  // namespace

class OperationsEndpoint::Server : public httplib::Server {
 public:
  Server() {
    // httplib takes ownership of the queue this returns.
    new_task_queue = [] { return new BoundedQueue(); };
    set_read_timeout(1, 0);
    set_write_timeout(2, 0);
    // A kept-alive connection occupies its worker between requests, so the number of requests and
    // the idle time are both kept small.
    set_keep_alive_max_count(4);
    set_keep_alive_timeout(1);
    set_payload_max_length(0);
  }
  std::thread thread;

};

// Writes `out` only on success, but sets `mustBe` in either case.
bool ParseBindAddress(const std::string& text, BindAddress& out, std::string& mustBe) {
  mustBe = "ADDRESS:PORT, such as 127.0.0.1:9100 or [::1]:9100";
  // The last colon separates the port, so "[::1]:9100" splits into "[::1]" and "9100".
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
    if (host.find(':') == std::string::npos) return false;
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  int port = -1;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  auto [end, status] = std::from_chars(first, last, port);
  // Comparing `end` with `last` refuses trailing text such as "80x"; from_chars accepts a minus
  // sign, hence the test for negative ports.
  if (status != std::errc{} || end != last || port < 0 || port > 65535) return false;
  out.host = host;
  out.port = port;
  return true;
}

std::unique_ptr<OperationsEndpoint> OperationsEndpoint::Start(const BindAddress& address,
                                                              const MetricsRegistry& metrics,
                                                              ReadinessCheck ready, std::string& error) {
  std::unique_ptr<OperationsEndpoint> endpoint(new OperationsEndpoint());
  endpoint->server_ = std::make_unique<Server>();
  Server& server = *endpoint->server_;
  // Held by reference, so each scrape renders the current figures.
  server.Get("/metrics", [&metrics](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics.Render(), "text/plain; version=0.0.4; charset=utf-8");
  });
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok\n", "text/plain; charset=utf-8");
  });
  server.Get("/readyz", [ready = std::move(ready)](const httplib::Request&, httplib::Response& res) {
    std::string reason;
    if (ready(reason)) {
      res.set_content("ready\n", "text/plain; charset=utf-8");
    } else {
      res.status = 503;
      res.set_content("not ready: " + reason + "\n", "text/plain; charset=utf-8");
    }
  });
  if (address.port == 0) {
    endpoint->port_ = server.bind_to_any_port(address.host);
  } else if (server.bind_to_port(address.host, address.port)) {
    endpoint->port_ = address.port;
  } else {
    endpoint->port_ = -1;
  }
  if (endpoint->port_ <= 0) {
    error = "cannot listen for metrics on " + address.host + ":" + std::to_string(address.port);
    return nullptr;
  }
  server.thread = std::thread([&server] { server.listen_after_bind(); });
  return endpoint;
}

OperationsEndpoint::~OperationsEndpoint() {
  if (server_ == nullptr) return;
  // The thread stays in its accept loop until told to stop, so joining first would wait forever.
  server_->stop();
  if (server_->thread.joinable()) server_->thread.join();
}

int OperationsEndpoint::Port() const { return port_; }
