// What proving a replay costs the ranking server. A busy three-minute game (fifteen
// clicks a second on the peach, a building dragged from the shop every five seconds) is
// written as a replay; the server's whole proof of it (decode, checks, the game played
// with its own rules, as orvessa-ranking runs it: no window) is timed in CPU time,
// against the baseline of the same game's updates on the game's own headless platform
// without drawing, measured in the same run. Prints both, their ratio, the proofs per
// second of one core and the replay's size.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/StartupSettings.h"
#include "input/Input.h"
#include "net/wire/ReplayCodec.h"
#include "platform/EventLog.h"
#include "platform/Graphics.h"
#include "platform/InputDevice.h"
#include "platform/ScriptedInput.h"
#include "platform/System.h"
#include "scene/ReplayGame.h"
#include "scene/S_Game.h"
#include "servers/ranking/ReplayProof.h"

namespace {

constexpr int kRuns = 15;
constexpr int kGameUpdates = 31 + 60 * (4 + 180) + 120 + 31;

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The input of the busy game, update by update, blind to the count: a building it cannot
// afford yet is simply not bought.
Replay BusyGame() {
  Replay replay;
  replay.RulesVersion = 1;
  replay.TimeLimit = 180;
  replay.Name = "bench";
  const int slots[] = {0, 1, 2, 3, 3, 4};
  int purchase = 0;
  for (int update = 0; update < kGameUpdates; ++update) {
    const int frame = update - 31;
    ReplaySample sample{80, 240, false};
    if (frame >= 300 && frame < 11060) {
      const int step = frame % 300;
      if (step >= 148 && step < 152) {
        const int id = slots[std::min(purchase, 5)];
        const int cell = purchase % 8;
        sample = step == 148   ? ReplaySample{237 + 80 * id, 412, true}
                 : step == 149 ? ReplaySample{250 + 100 * (cell % 4), 150 + 100 * (cell / 4), true}
                               : ReplaySample{250 + 100 * (cell % 4), 150 + 100 * (cell / 4), false};
        if (step == 151) ++purchase;
      } else {
        sample.LeftDown = frame % 4 == 0;
      }
    }
    replay.Updates.push_back(sample);
  }
  return replay;
}

class NoSceneChange : public ISceneChanger {
 public:
  void ChangeScene(eScene) override {}
};

// The same game as the game itself runs it headless: input through the platform's
// device, each frame's input refresh, and the scene's update alone timed.
double GameUpdateSeconds(const Replay& replay, int32_t& count) {
  NoSceneChange changer;
  const GameSettings settings;
  S_Game* game = new S_Game(&changer, settings);
  SRandAt(RandomPosition{replay.Seed, replay.RandomDraws});
  game->Initialize();
  double spent = 0;
  for (const ReplaySample& sample : replay.Updates) {
    InjectMouseMove(sample.X, sample.Y);
    InjectMouseButton(MOUSE_INPUT_LEFT, sample.LeftDown);
    ProcessMessage();
    gpUpdateKey();
    gpUpdateMouse();
    const double start = ThreadSeconds();
    game->Update();
    spent += ThreadSeconds() - start;
    TakeRecordedEvents();
  }
  count = game->Field.PeachNum;
  game->Finalize();
  delete game;
  return spent;
}

}  // namespace

int main() {
  Replay replay = BusyGame();
  // The claim is the count the game reaches; the first playback says which.
  const ReplayGameResult played = PlayReplayGame(replay, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  if (played.Ending != ReplayGameResult::Finished) {
    std::fprintf(stderr, "bench_replay_proof: the busy game did not end with its last update\n");
    return 1;
  }
  replay.ClaimedScore = played.FinalCount;
  const std::string bytes = EncodeReplay(replay);

  // The proof as the server runs it, before any window exists in the process.
  std::vector<double> proofs;
  const ProofLimits limits;
  for (int run = 0; run < kRuns; ++run) {
    const double start = ThreadSeconds();
    const ProofVerdict verdict = ProveReplay(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                             replay.Name, replay.ClaimedScore, limits);
    proofs.push_back(ThreadSeconds() - start);
    if (!verdict.proven) {
      std::fprintf(stderr, "bench_replay_proof: the busy game is not proven: %s\n", verdict.reason.c_str());
      return 1;
    }
  }

  PlatformConfig config;
  config.Headless = true;
  SetPlatformConfig(config);
  ApplyPreInitSettings();
  if (DxLib_Init() != 0) {
    std::fprintf(stderr, "bench_replay_proof: the headless platform did not start\n");
    return 1;
  }
  ApplyPostInitSettings();
  std::vector<double> baseline;
  for (int run = 0; run < kRuns; ++run) {
    int32_t count = 0;
    baseline.push_back(GameUpdateSeconds(replay, count));
    if (count != replay.ClaimedScore) {
      std::fprintf(stderr, "bench_replay_proof: the game's own run ended with %d, the proof with %d\n", count,
                   replay.ClaimedScore);
      return 1;
    }
  }
  DxLib_End();

  const double proof = Median(proofs);
  const double game = Median(baseline);
  std::printf("Replay proof of a busy 180 s game (%zu updates, count %d), median of %d runs, CPU time:\n",
              replay.Updates.size(), replay.ClaimedScore, kRuns);
  std::printf("  the game's own headless updates (baseline)  %8.2f ms\n", game * 1e3);
  std::printf("  the server's proof                          %8.2f ms   %.2f x baseline (goal <= 1.2 x, <= 100 ms)\n",
              proof * 1e3, proof / game);
  std::printf("  proofs per second on one core               %8.0f\n", 1.0 / proof);
  std::printf("  replay size                                 %8zu bytes\n", bytes.size());
  return 0;
}
