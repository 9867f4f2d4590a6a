// A practice match is a match like any other: the real game scene against a computer
// that attacks with one kind, once over the in-process link, and once with the same
// computer's blocks carried over a real direct TCP link on loopback (the test relays them
// between the computer's link end and a raw socket peer). Every frame of the game scene,
// and of the computer, must come out the same both ways, for each kind of attack.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "RawBlockPeer.h"
#include "computer/ComputerGame.h"
#include "computer/ComputerStrength.h"
#include "game/FacilityId.h"
#include "net/link/LinkLayer.h"
#include "net/link/LinkState.h"
#include "net/link/LocalLink.h"
#include "platform/EventLog.h"
#include "platform/Network.h"
#include "platform/System.h"
#include "scene/ResultPeachNum.h"
#include "tests/game/GameDriver.h"

namespace {

// Builds nothing, clicks fast and attacks at every other look with the one kind it
// knows, leading or not, from a purse that pays for all of them.
ComputerStrength Attacker(int kind) {
  return ComputerStrength{"attacker", 25.0, 2.0, 150, 300, 20, 30, 0, 0, false, true,
                          0.5, 1u << kind, -1e9, 0.0, 0.05};
}
constexpr int kSeed = 21;
constexpr int32_t kPurse = 1000000;
constexpr long kFrames = 31 + 240 + 60 * 180 + 80;

// The player: clicks every other frame, and from frame 1000 on drags a PeachWoods onto
// the next cell every ten seconds.
void PlayerInput(GameDriver& driver, long frame) {
  const long buying = frame - 1000;
  if (buying >= 0 && buying / 600 < 8 && buying % 600 < 4) {
    const int cell = static_cast<int>(buying / 600);
    const ItemButton& slot = driver.Game().Menu.Items[kPeachWoods];
    if (buying % 600 == 0) {
      driver.MoveTo(slot.ScreenX() + slot.Width / 2, slot.ScreenY() + slot.Height / 2);
      driver.Press();
    } else if (buying % 600 == 1) {
      driver.MoveTo(250 + 100 * (cell % 4), 150 + 100 * (cell / 4));
    } else if (buying % 600 == 2) {
      driver.Release();
    }
    return;
  }
  if (frame < 300) return;
  driver.MoveTo(80, 240);
  if (frame % 2 == 0) {
    driver.Press();
  } else {
    driver.Release();
  }
}

nlohmann::json Snapshot(const GameDriver& driver, const ComputerGame& computer) {
  nlohmann::json game = nlohmann::json::object();
  const_cast<GameDriver&>(driver).Game().TraceFields(game);
  nlohmann::json other = nlohmann::json::object();
  computer.TraceFields(other);
  return {{"game", std::move(game)}, {"computer", std::move(other)}, {"result", {ResultPeachNum[0], ResultPeachNum[1]}}};
}

int Count(const std::vector<nlohmann::json>& events, const char* type) {
  int n = 0;
  for (const auto& event : events) n += event.value("type", "") == type;
  return n;
}

std::vector<nlohmann::json> OverTheInProcessLink(const ComputerStrength& attacker) {
  SRand(kSeed);
  TakeRecordedEvents();
  LocalLink link;
  ComputerGame computer(attacker, kSeed, 180);
  computer.Field.PeachNum = kPurse;
  OpenLocalLink(link.Near);
  std::vector<nlohmann::json> frames;
  {
    GameDriver driver;
    for (long frame = 0; frame < kFrames; ++frame) {
      computer.Update(link.Far);
      PlayerInput(driver, frame);
      driver.Frame();
      frames.push_back(Snapshot(driver, computer));
      TakeRecordedEvents();
    }
  }
  EXPECT_EQ(LinkState, LinkClosed) << "the scene closed the link";
  return frames;
}

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return false;
}

std::vector<nlohmann::json> OverTheDirectLink(const ComputerStrength& attacker) {
  RawBlockPeer peer;
  EXPECT_EQ(PreparationListenNetWork(0), 0);
  EXPECT_TRUE(peer.Connect(GetListenNetWorkPort(), std::chrono::seconds(5)));
  int accepted = -1;
  EXPECT_TRUE(Eventually([&] { return (accepted = GetNewAcceptNetWork()) != -1; }));
  StopListenNetWork();
  LinkOpened(LinkHost, accepted);

  SRand(kSeed);
  TakeRecordedEvents();
  // The computer talks to the test through its link end; the test carries its blocks over
  // the socket to the game and the game's blocks back.
  LocalLink relay;
  ComputerGame computer(attacker, kSeed, 180);
  computer.Field.PeachNum = kPurse;
  std::vector<nlohmann::json> frames;
  GameDriver driver;
  long unread = 0;
  for (long frame = 0; frame < kFrames; ++frame) {
    computer.Update(relay.Far);
    for (MatchBlock block; relay.Near.Take(block); ++unread) EXPECT_TRUE(peer.SendBlock(block));
    // The computer's block is there before the game's update, as it is in process.
    EXPECT_TRUE(Eventually([&] { return GetNetWorkDataLength(LinkHandle) >= unread * MatchBlockSize; }));
    PlayerInput(driver, frame);
    driver.Frame();
    const std::vector<nlohmann::json> events = TakeRecordedEvents();
    unread -= Count(events, "block_received");
    if (Count(events, "block_sent") == 1) {
      const std::optional<MatchBlock> sent = peer.ReceiveBlock(std::chrono::seconds(5));
      EXPECT_TRUE(sent.has_value());
      if (sent) relay.Near.Send(*sent);
    }
    frames.push_back(Snapshot(driver, computer));
  }
  return frames;
}

class PracticeAgainstDirect : public ::testing::TestWithParam<int> {};

TEST_P(PracticeAgainstDirect, EveryFrameIsTheSameOverTheInProcessLinkAndOverTheDirectLink) {
  const int kind = GetParam();
  const ComputerStrength attacker = Attacker(kind);
  const std::vector<nlohmann::json> local = OverTheInProcessLink(attacker);
  const std::vector<nlohmann::json> direct = OverTheDirectLink(attacker);
  ASSERT_EQ(local.size(), direct.size());
  for (size_t frame = 0; frame < local.size(); ++frame) {
    ASSERT_EQ(local[frame], direct[frame]) << "frame " << frame;
  }
  // The attack was made, and acted on the game scene as the rules say for its kind.
  EXPECT_GT(local.back()["computer"]["AttacksSent"][kind], 0);
  bool acted = false;
  for (size_t frame = 1; frame < local.size(); ++frame) {
    const nlohmann::json& spec = local[frame]["game"]["Spec"];
    const nlohmann::json& before = local[frame - 1]["game"]["Spec"];
    if (kind == kVirus) acted = acted || spec["VirusTimer"] > before["VirusTimer"];
    if (kind == kStrike) acted = acted || spec["StrikeTimer"] > before["StrikeTimer"];
    if (kind != kVirus && kind != kStrike) acted = acted || spec["EffectTimer"][kind] == 0;
  }
  EXPECT_TRUE(acted);
  EXPECT_GT(local.back()["result"][1], 0);
}

INSTANTIATE_TEST_SUITE_P(EachAttack, PracticeAgainstDirect,
                         ::testing::Values(kMissile, kStrike, kVirus, kWarm, kGaityo, kSpy, kThief, kSalesPerson));

}  // namespace
