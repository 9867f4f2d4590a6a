// orvessa-relay: the relay server for Orvessa's online matches.
#include <csignal>
#include <cstdio>
#include <string>

#include "net/transport/EnetHost.h"
#include "tools/relay/RelayConfig.h"
#include "tools/relay/RelayLog.h"
#include "tools/relay/RelayServer.h"

namespace {

// A signal handler may portably write only such a flag; Run reads it once per round.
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

// Exits with 0 after help or a requested stop, 2 for bad arguments and 1 when start-up fails.
int main(int argc, char** argv) {
  RelayConfig config;
  std::string error;
  switch (ParseRelayArguments(argc, argv, config, error)) {
    case RelayCommand::Help:
      std::fputs(RelayHelpText(), stdout);
      return 0;
    case RelayCommand::Error:
      std::fprintf(stderr, "orvessa-relay: %s\n", error.c_str());
      return 2;
    case RelayCommand::Run:
      break;
  }
  SetRelayLogQuiet(config.quiet);
  if (!orv::transport::EnsureEnetInitialised()) {
    RelayLog(LogKind::Error, "ENet could not be initialised");
    return 1;
  }
  // Installed before the ports open, so a signal during start-up is remembered and Run goes
  // straight to its shutdown.
  InstallStopHandlers();
  RelayServer server(config);
  if (!server.Open()) return 1;
  server.Run(g_stop);
  return 0;
}
