// orvessa-relay: the relay server for Orvessa's online matches.
#include <csignal>
#include <cstdio>
#include <string>

#include "net/transport/EnetHost.h"
#include "servers/relay/io/EnetAllocator.h"
#include "servers/relay/RelayConfig.h"
#include "servers/relay/RelayLog.h"
#include "servers/relay/RelayServer.h"

using namespace orv::relay_server;

namespace {

volatile std::sig_atomic_t g_stop = 0;

void RequestStop(int) { g_stop = 1; }

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the wait for packets returns at once when a signal arrives.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  RelayConfig config;
  const OptionTable options = RelayOptionTable(config);
  const ParsedCommandLine parsed = options.Parse(argc, argv);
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
  SetRelayLogQuiet(config.quiet);
  if (!InitialiseEnetWithBlockPool() || !orv::transport::EnsureEnetInitialised()) {
    RelayLog(LogKind::Error, "ENet could not be initialised");
    return 1;
  }
  InstallStopHandlers();
  RelayServer server(config);
  if (!server.Open()) return 1;
  server.Run(g_stop);
  return 0;
}
