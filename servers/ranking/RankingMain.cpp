// orvessa-ranking: receives score-attack results from the game and serves the leaderboard.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "servers/ranking/CommandLine.h"
#include "servers/ranking/RankingService.h"
#include "servers/ranking/ReplayProver.h"
#include "servers/ranking/ReplayStore.h"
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
  std::unique_ptr<ScoreStore> store = ScoreStore::Open(options.db, error);
  if (store == nullptr) {
    std::fprintf(stderr, "orvessa-ranking: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<ReplayStore> replays = ReplayStore::Open(options.db, *store, error);
  if (replays == nullptr) {
    std::fprintf(stderr, "orvessa-ranking: %s\n", error.c_str());
    return 1;
  }
  int exitCode = 0;
  {
    ReplayProver prover(*replays, options.limits.proof);
    RankingService server(*store, *replays, prover, options.limits);
    int port = server.Bind(options.bind, options.port, error);
    if (port < 0) {
      std::fprintf(stderr, "orvessa-ranking: %s\n", error.c_str());
      return 1;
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

    std::printf("orvessa-ranking listening on http://%s:%d/ (database %s)\n", options.bind.c_str(),
                port, options.db.c_str());
    std::fflush(stdout);
    if (!server.Run()) {
      std::fprintf(stderr, "orvessa-ranking: the listener failed\n");
      exitCode = 1;
    }
    finished = true;
    if (!signalled) pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
  }
  // Destroying the store commits anything still queued and closes the file.
  replays.reset();
  store.reset();
  std::printf("orvessa-ranking stopped\n");
  return exitCode;
}
