// orvessa-ranking: receives score-attack results from the game and serves the leaderboard.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "servers/common/MetricsRegistry.h"
#include "servers/common/OperationsEndpoint.h"
#include "servers/ranking/CommandLine.h"
#include "servers/ranking/PostgresConnection.h"
#include "servers/ranking/RankingMetrics.h"
#include "servers/ranking/RankingService.h"
#include "servers/ranking/ReplayProver.h"
#include "servers/ranking/ReplayStore.h"
#include "servers/ranking/RequestLog.h"
#include "servers/ranking/ScoreStore.h"

int main(int argc, char** argv) {
  RankingOptions options;
  const OptionTable commandLine = RankingOptionTable(options);
  const ParsedCommandLine parsed = commandLine.Parse(argc, argv);
  if (parsed.outcome == CommandLineOutcome::Help) {
    std::fputs(commandLine.Help().c_str(), stdout);
    return 0;
  }
  if (parsed.outcome == CommandLineOutcome::Error) {
    std::fputs(commandLine.ErrorLine(parsed.error).c_str(), stderr);
    return 2;
  }
  SetLogFormat(options.logFormat);

  // A client that disconnects mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);
  // SIGINT and SIGTERM are taken by one thread with sigwait, so that stopping
  // runs as ordinary code rather than inside a signal handler. They are
  // blocked before any other thread starts so every thread inherits the mask.
  // A shell starts background jobs with SIGINT ignored, and an ignored signal
  // never reaches sigwait; take the default disposition back first.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string error;
  auto fatal = [](const std::string& why) {
    WriteServerLine(stderr, LogLevel::Error, "start_failed", why, {{"reason", why}});
    return 1;
  };
  // Declared before the store, so that they outlive the commits it makes as it closes.
  MetricsRegistry registry;
  std::unique_ptr<RankingMetrics> metrics;
  std::unique_ptr<ScoreStore> store = ScoreStore::Open(options.db, error);
  if (store == nullptr) return fatal(error);
  std::unique_ptr<ReplayStore> replays = ReplayStore::Open(options.db, *store, error);
  if (replays == nullptr) return fatal(error);
  int exitCode = 0;
  {
    std::unique_ptr<OperationsEndpoint> operations;
    if (options.serveMetrics) {
      metrics = std::make_unique<RankingMetrics>(registry, *store);
      store->SetCommitObserver([m = metrics.get()](double seconds, bool ok) { m->Commit(seconds, ok); });
      metrics->WatchReplays(*replays);
    }
    ReplayProver prover(*replays, options.limits.proof, metrics.get());
    RankingService server(*store, *replays, prover, options.limits, metrics.get());
    int port = server.Bind(options.bind, options.port, error);
    if (port < 0) return fatal(error);
    if (options.serveMetrics) {
      operations = OperationsEndpoint::Start(
          options.metricsBind, registry,
          [&store](std::string& reason) { return store->CheckWritable(reason); }, error);
      if (operations == nullptr) return fatal(error);
      WriteServerLine(stdout, LogLevel::Notice, "metrics_listening",
                      "metrics on http://" + options.metricsBind.host + ":" + std::to_string(operations->Port()) +
                          "/metrics",
                      {{"address", options.metricsBind.host}, {"port", std::to_string(operations->Port())}});
    }

    std::atomic<bool> signalled{false};
    std::atomic<bool> finished{false};
    std::thread signalWaiter([&] {
      int received = 0;
      sigwait(&stopSignals, &received);
      signalled = true;
      // A signal can arrive before Run() has started listening, when a stop
      // would be ignored; repeat it until Run() has returned.
      while (!finished) {
        server.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });

    WriteServerLine(stdout, LogLevel::Notice, "listening",
                    "listening on http://" + options.bind + ":" + std::to_string(port) + "/ (database " +
                        UriForLog(options.db) + ")",
                    {{"address", options.bind}, {"port", std::to_string(port)}, {"database", UriForLog(options.db)}});
    if (!server.Run()) {
      WriteServerLine(stderr, LogLevel::Error, "listener_failed", "the listener failed", {});
      exitCode = 1;
    }
    finished = true;
    if (!signalled) pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
  }
  // Destroying the store commits anything still queued and closes the file.
  replays.reset();
  store.reset();
  WriteServerLine(stdout, LogLevel::Notice, "stopped", "stopped", {});
  return exitCode;
}
