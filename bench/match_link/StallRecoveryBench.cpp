// Two real games in one match, over the direct link and then through a real relay, one of
// them stopped (SIGSTOP, SIGCONT) for three seconds in the middle of play. From both
// traces:
//  - the stall as the game that ran on saw it: the frames in which no block came (the
//    baseline of the run);
//  - how many frames after the stall each game needed to be back within 2 frames of the
//    other (and stay so for a second), against the lag the two had before the stall (their
//    starts were that far apart), as frames and as a share of the stall;
//  - the largest backlog of received blocks either game met, against the blocks that
//    piled up in the stall and against the largest backlog before it.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/link/MatchScript.h"
#include "tests/net/link/MatchTrace.h"
#include "tests/net/link/RawBlockPeer.h"
#include "testkit/GameProcess.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

using nlohmann::json;

constexpr int kTimeLimit = 14;
constexpr int kStopAtFrame = 600;
constexpr int kStallSeconds = 3;
constexpr int kCloseEnough = 2;
constexpr int kSteadyFrames = 60;
constexpr int kLastPlayFrame = 240 + 60 * kTimeLimit;

std::string ClickerScript(const char* lobby) {
  MatchScript script;
  script.ClickPeach(250, 240 + 60 * kTimeLimit);
  return lobby + script.Text() + "S_Result+30 close\n";
}

struct GameFigures {
  int stallFrames = 0;     // the longest run of frames without a block, after play began
  int resumeIndex = -1;    // the game-scene frame at which the stall ended for this game
  int recoveryFrames = -1; // frames from there until the taken block is close again; -1: never in play
  int ordinaryLag = 0;     // the game that ran on: its own clock against the block it took, before the stall
  int largestBacklog = 0;
  int largestBacklogBefore = 0;
};

// The latest taken block's FrameCount per game-scene frame, -1 before the first.
std::vector<int> LatestTaken(const std::vector<json>& game) {
  std::vector<int> latest;
  int last = -1;
  for (const json& frame : game) {
    for (const json& event : frame["events"]) {
      if (event["type"] == "block_received") last = event["FrameCount"];
    }
    latest.push_back(last);
  }
  return latest;
}

GameFigures Measure(const std::vector<json>& game, bool stopped) {
  GameFigures figures;
  const std::vector<int> latest = LatestTaken(game);
  // The stall: for the game that ran on, its longest run without a block; for the stopped
  // one, the frame whose backlog is the largest (everything sent while it stood still).
  int run = 0, runEnd = -1;
  for (size_t i = 1; i < game.size(); ++i) {
    const bool took = latest[i] != latest[i - 1];
    run = took ? 0 : run + 1;
    const int own = game[i]["fields"]["FrameCount"];
    if (!took && run > figures.stallFrames && own > 300 && own <= kLastPlayFrame) {
      figures.stallFrames = run;
      runEnd = static_cast<int>(i) + 1;
    }
  }
  int peak = -1;
  for (size_t i = 0; i < game.size(); ++i) {
    const int backlog = game[i]["fields"].value("Backlog", 0);
    if (backlog > figures.largestBacklog) {
      figures.largestBacklog = backlog;
      peak = static_cast<int>(i);
    }
  }
  figures.resumeIndex = stopped ? peak : runEnd;
  if (figures.resumeIndex < 0) return figures;
  for (int i = 0; i < figures.resumeIndex; ++i) {
    figures.largestBacklogBefore = std::max(figures.largestBacklogBefore, game[i]["fields"].value("Backlog", 0));
  }
  // The two clocks started apart by however far the two games' starts were: the lag
  // before the stall, at its most common, is the ordinary one.
  std::vector<int> before;
  for (int i = std::max(0, figures.resumeIndex - figures.stallFrames - 120); i < figures.resumeIndex - figures.stallFrames;
       ++i) {
    if (latest[i] >= 0) before.push_back(game[i]["fields"]["FrameCount"].get<int>() - latest[i]);
  }
  if (!before.empty()) {
    std::nth_element(before.begin(), before.begin() + before.size() / 2, before.end());
    figures.ordinaryLag = before[before.size() / 2];
  }
  // The first frame from which the game is back for a second: the one that ran on takes
  // blocks within 2 frames of its ordinary lag (so the stopped one has made its clock up
  // too); the stopped one, whose clock the pacer makes up, takes the latest block sent
  // again (no more than 2 wait).
  int steady = 0;
  for (size_t i = static_cast<size_t>(figures.resumeIndex); i < game.size(); ++i) {
    const int own = game[i]["fields"]["FrameCount"];
    if (own > kLastPlayFrame) break;
    const bool back = stopped ? game[i]["fields"].value("Backlog", 0) <= kCloseEnough
                              : std::abs(own - latest[i] - figures.ordinaryLag) <= kCloseEnough;
    steady = back ? steady + 1 : 0;
    if (steady == kSteadyFrames) {
      figures.recoveryFrames = static_cast<int>(i) - kSteadyFrames + 1 - figures.resumeIndex;
      break;
    }
  }
  return figures;
}

bool RunOnce(const char* carrier) {
  std::unique_ptr<RelayProcess> relay;
  std::vector<std::string> args = {"--start-scene", "lobby", "--realtime", "--time-limit", std::to_string(kTimeLimit),
                                   "--frames", "5000"};
  const bool direct = std::string(carrier) == "direct";
  if (direct) {
    args.insert(args.end(), {"--link-port", std::to_string(FreeLoopbackPort())});
  } else {
    relay = std::make_unique<RelayProcess>(std::vector<std::string>{"--max-busy", "100", "--max-wait-ms", "0"});
    if (!relay->Started()) return false;
    args.insert(args.end(), {"--relay", relay->NameEndpoint()});
  }
  GameProcess runner("stall-bench-runner"), stopped("stall-bench-stopped");
  if (!runner.Start(ORVESSA_BIN, ClickerScript(direct ? kHostLobbyLines : kOnlineLobbyLines), args)) return false;
  if (direct && !runner.WaitForTrace([](const json& l) { return l["fields"].value("LobbyState", 0) == 1; },
                                     std::chrono::seconds(60))) {
    return false;
  }
  if (!stopped.Start(ORVESSA_BIN, ClickerScript(direct ? kGuestLobbyLines : kOnlineLobbyLines), args)) return false;
  if (!stopped.WaitForTrace(
          [](const json& l) { return l["scene"] == "S_Game" && l["fields"].value("FrameCount", 0) >= kStopAtFrame; },
          std::chrono::seconds(120))) {
    return false;
  }
  stopped.Signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(kStallSeconds));
  stopped.Signal(SIGCONT);
  if (runner.Wait(std::chrono::seconds(120)) != 0 || stopped.Wait(std::chrono::seconds(60)) != 0) return false;

  const GameFigures ran = Measure(GameFrames(runner.Trace()), false);
  const GameFigures stood = Measure(GameFrames(stopped.Trace()), true);
  const double stall = std::max(1, ran.stallFrames);
  std::printf("%s, %d s stall: the game that ran on went %d frames without a block (the baseline); its ordinary lag "
              "%d frames\n",
              carrier, kStallSeconds, ran.stallFrames, ran.ordinaryLag);
  for (const auto& [name, figures] : {std::pair{"ran on", ran}, std::pair{"stopped", stood}}) {
    char back[96];
    if (figures.recoveryFrames < 0) {
      std::snprintf(back, sizeof back, "not back within %d frames before play ended", kCloseEnough);
    } else {
      std::snprintf(back, sizeof back, "back within %d frames after %d frames (%.3f of the stall)", kCloseEnough,
                    figures.recoveryFrames, figures.recoveryFrames / stall);
    }
    std::printf("  %-8s %s; largest backlog %d blocks (%.2f of the stall, %d before it)\n", name, back,
                figures.largestBacklog, figures.largestBacklog / stall, figures.largestBacklogBefore);
  }
  std::printf("  verdict: %s\n", VerdictDisagreement(runner.Trace(), stopped.Trace()).empty() ? "one for both"
                                                                                               : "split");
  return true;
}

}  // namespace

int main() {
  bool ok = true;
  for (const char* carrier : {"direct", "relay"}) {
    if (!RunOnce(carrier)) {
      std::fprintf(stderr, "bench_match_stall: the %s match could not be played\n", carrier);
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
