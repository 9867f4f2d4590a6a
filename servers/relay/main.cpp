// orvessa-relay: the relay server for Orvessa's online matches.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "net/transport/EnetHost.h"
#include "servers/common/MetricsRegistry.h"
#include "servers/common/OperationsEndpoint.h"
#include "servers/relay/RelayConfig.h"
#include "servers/relay/RelayLog.h"
#include "servers/relay/RelayMetrics.h"
#include "servers/relay/RelayServer.h"
#include "servers/relay/io/EnetAllocator.h"

using namespace orv::relay_server;

namespace {

// At file scope because a handler receives nothing but the signal number; main hands it to the
// serving loop.
StopRequests g_stop;

void RequestDrain(int) {
  // Stops at 2: the first SIGTERM gives 1, the second 2, and further ones change nothing.
  if (g_stop.terminations < 2) g_stop.terminations = g_stop.terminations + 1;
}

void RequestStop(int) { g_stop.interrupted = 1; }

void InstallStopHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the wait for packets returns at once when a signal arrives.
  action.sa_handler = RequestStop;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = RequestDrain;
  sigaction(SIGTERM, &action, nullptr);
}

const char* RoleText(RelayRole role) {
  switch (role) {
    case RelayRole::All: return "all";
    case RelayRole::Name: return "name";
    case RelayRole::Master: return "master";
    case RelayRole::Game: return "game";
  }
  return "all";
}

// The endpoint's threads take no stop signal, so that one always cuts the loop's wait short.
std::unique_ptr<OperationsEndpoint> StartOperations(const RelayConfig& config, const MetricsRegistry& registry,
                                                    const RelayServer& server, std::string& error) {
  sigset_t stopSignals, previous;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // A new thread inherits the mask of the thread that creates it, so the signals must be blocked
  // before Start runs.
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  // The readiness callback holds a reference to server, which must therefore outlive the endpoint.
  auto endpoint = OperationsEndpoint::Start(
      config.metricsBind, registry, [&server](std::string& reason) { return server.Ready(reason); }, error);
  // Restored whether or not Start succeeded, or this thread would never take a stop signal again.
  // One that arrived in between stayed pending and is delivered now.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return endpoint;
}

}  // namespace

int main(int argc, char** argv) {
  RelayConfig config;
  const OptionTable options = RelayOptionTable(config);
  const ParsedCommandLine parsed = options.Parse(argc, argv);
  // Exit status is 0 after help, 2 for a bad command line and, further down, 1 when the relay
  // cannot start.
  switch (parsed.outcome) {
    case CommandLineOutcome::Help:
      std::fputs(options.Help().c_str(), stdout);
      std::fputs(("\n" + ReceiveMemoryText(config)).c_str(), stdout);
      return 0;
    case CommandLineOutcome::Error:
      std::fputs(options.ErrorLine(parsed.error).c_str(), stderr);
      return 2;
    case CommandLineOutcome::Run:
      break;
  }
  // Set before anything is logged, so that start failures below already follow the chosen format.
  SetRelayLogQuiet(config.quiet);
  SetLogFormat(config.logFormat);
  // The block pool goes first, and the second call is skipped if it fails.
  if (!InitialiseEnetWithBlockPool() || !orv::transport::EnsureEnetInitialised()) {
    RelayLog(LogKind::Error, "start_failed", "ENet could not be initialised");
    return 1;
  }
  // From here on a stop signal is recorded in g_stop instead of ending the process, so one that
  // arrives during startup is still there when Run is called.
  InstallStopHandlers();
  // Declared before the server and the endpoint, which count into it until they are gone.
  MetricsRegistry registry;
  // Stays null when metrics are off, and the server is then given a null pointer.
  std::unique_ptr<RelayMetrics> metrics;
  if (config.serveMetrics) metrics = std::make_unique<RelayMetrics>(registry, RoleText(config.role));
  RelayServer server(config, metrics.get());
  if (!server.Open()) return 1;
  // Declared after the server so that it is destroyed first, while the server its readiness
  // callback uses still exists.
  std::unique_ptr<OperationsEndpoint> operations;
  if (config.serveMetrics) {
    std::string error;
    operations = StartOperations(config, registry, server, error);
    if (!operations) {
      RelayLog(LogKind::Error, "start_failed", "%s", error.c_str());
      return 1;
    }
    const std::string& host = config.metricsBind.host;
    const std::string port = std::to_string(operations->Port());
    // A host containing a colon is an IPv6 address and needs brackets to keep it apart from the
    // port: host :: with port 9100 becomes [::]:9100.
    const std::string url = (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + port;
    RelayLog(LogKind::Notice, "metrics_listening", {{"address", host}, {"port", port}},
             "metrics on http://%s/metrics, health at /healthz, readiness at /readyz", url.c_str());
  }
  server.Run(g_stop);
  return 0;
}
