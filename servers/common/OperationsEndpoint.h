// The operator's HTTP port of a server: Prometheus metrics at /metrics, liveness at
// /healthz and readiness at /readyz, for a scraper, a load balancer or a supervisor.
#pragma once

#include <functional>
#include <memory>
#include <string>

class MetricsRegistry;

// "ADDRESS:PORT" as given to --metrics-bind: an IPv4 address or a bracketed IPv6
// address, and a port 0..65535 (0 lets the system choose).
struct BindAddress {
  std::string host;
  int port = 0;
};
// Returns false and sets `mustBe` to what the text should look like.
bool ParseBindAddress(const std::string& text, BindAddress& out, std::string& mustBe);

// Says whether the server takes new work; on false, `reason` says why (it is sent
// to the caller as the body of the 503).
using ReadinessCheck = std::function<bool(std::string& reason)>;

// Serves on its own threads, apart from the server's work. It is meant for the
// operator's network, not for players: it answers only GET (and HEAD) of its three
// paths, reads no request body, gives a connection 1 second to send each request,
// serves 4 connections at once with 4 more waiting, and accepts nothing more until
// one of those is done, so that memory and threads stay bounded under a flood.
class OperationsEndpoint {
 public:
  // Binds `address` and starts serving. Returns null and sets `error` if the
  // address cannot be bound. `metrics` and `ready` must outlive the endpoint;
  // `ready` is called on the endpoint's threads.
  static std::unique_ptr<OperationsEndpoint> Start(const BindAddress& address, const MetricsRegistry& metrics,
                                                   ReadinessCheck ready, std::string& error);
  ~OperationsEndpoint();  // stops serving and joins its threads

  int Port() const;  // the bound port, useful when 0 was asked

  class Server;

 private:
  OperationsEndpoint() = default;
  std::unique_ptr<Server> server_;
  int port_ = 0;
};
