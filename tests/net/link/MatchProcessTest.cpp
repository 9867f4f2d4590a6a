// Two real headless orvessa processes play one match against each other over loopback:
// one hosts, the other applies to 127.0.0.1 (no "Settings.txt"), the host's click starts
// both games. The scripts buy attacks whose effects are then read from both traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testkit/GameProcess.h"
#include "MatchScript.h"
#include "MatchTrace.h"
#include "RawBlockPeer.h"

namespace {

using nlohmann::json;

constexpr int kVirus = 13;
constexpr int kThief = 17;
constexpr int kSalesPerson = 19;
constexpr int kTimeLimit = 24;
// Frames one game may run ahead of the other before the faster one's closing of the link
// (an end pause and an iris, about 150 frames, after its match window) reaches the slower
// one's match window.
constexpr int kEndDriftLimit = 120;

const char* const kLeaveResult = "S_Result+30 close\n";

// The attacker earns, buys a Hiryou, then a Virus, a Thief and a SalesPerson, and later a
// second Virus that should meet the victim's Kakashi.
std::string AttackerScript() {
  MatchScript script;
  script.ClickPeach(250, 450)
      .Buy(460, 2, 0, 0)  // Hiryou
      .ClickPeach(470, 870)
      .TurnPage(880, true)
      .TurnPage(915, true)
      .Buy(950, 3, 1, 0)  // Virus
      .TurnPage(960, true)
      .Buy(995, 2, 2, 0)  // Thief
      .ClickPeach(1005, 1105)
      .Buy(1110, 4, 3, 0)  // SalesPerson
      .ClickPeach(1120, 1440)
      .TurnPage(1450, false)
      .Buy(1510, 3, 1, 1)  // Virus again
      .ClickPeach(1520, 1670);
  return kHostLobbyLines + script.Text() + kLeaveResult;
}

// The victim clicks all game long, owns a Hiryou and a PeachTree, and buys a Kakashi
// after the SalesPerson has fallen due.
std::string VictimScript() {
  MatchScript script;
  script.ClickPeach(250, 450)
      .Buy(455, 2, 1, 0)  // Hiryou
      .ClickPeach(465, 475)
      .Buy(480, 0, 0, 0)  // PeachTree
      .ClickPeach(490, 1400)
      .TurnPage(1410, true)
      .TurnPage(1445, true)
      .Buy(1480, 0, 2, 1)  // Kakashi
      .ClickPeach(1490, 1670);
  return kGuestLobbyLines + script.Text() + kLeaveResult;
}

std::vector<std::string> Arguments(int port) {
  return {"--start-scene", "lobby",  "--realtime", "--link-port", std::to_string(port),
          "--time-limit",  std::to_string(kTimeLimit), "--frames",    "6000"};
}

int Field(const json& frame, const char* name) { return frame["fields"][name]; }

int SpecField(const json& frame, const char* name) { return frame["fields"]["Spec"][name]; }

class TwoProcessMatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Host = new GameProcess("match-host");
    Guest = new GameProcess("match-guest");
    const int port = FreeLoopbackPort();
    ASSERT_TRUE(Host->Start(ORVESSA_BIN, AttackerScript(), Arguments(port)));
    ASSERT_TRUE(Guest->Start(ORVESSA_BIN, VictimScript(), Arguments(port)));
    HostExit = Host->Wait(std::chrono::seconds(300));
    GuestExit = Guest->Wait(std::chrono::seconds(60));
    HostGame = GameFrames(Host->Trace());
    GuestGame = GameFrames(Guest->Trace());
  }
  static void TearDownTestSuite() {
    delete Host;
    delete Guest;
  }
  void SetUp() override {
    ASSERT_EQ(HostExit, 0) << Host->ErrorOutput();
    ASSERT_EQ(GuestExit, 0) << Guest->ErrorOutput();
    bool started = false;
    for (const json& line : Guest->Trace()) {
      for (const json& event : line["events"]) {
        started |= line["scene"] == "S_ConnectEntry" && event["type"] == "block_received";
      }
    }
    ASSERT_TRUE(started) << "the guest's game began with the host's start block";
  }

  // Each game keeps its own clock, as the design has it. A machine too busy to run both at
  // 60 frames per second lets one fall behind: then the faster one's end can cut the
  // slower one's match short, and scripted moves meant to follow each other can cross.
  // That says nothing about the match code, so such cases skip past tolerable frames.
  void SkipIfDriftedMoreThan(int frames) {
    const int drift = std::max(LargestDrift(HostGame), LargestDrift(GuestGame));
    if (drift > frames) {
      GTEST_SKIP() << "the two games drifted " << drift << " frames apart on this busy machine";
    }
    ASSERT_GT(HostGame.size(), 60u * kTimeLimit);
    ASSERT_GT(GuestGame.size(), 60u * kTimeLimit);
  }

  static GameProcess* Host;
  static GameProcess* Guest;
  static int HostExit, GuestExit;
  static std::vector<json> HostGame, GuestGame;
};

GameProcess* TwoProcessMatch::Host = nullptr;
GameProcess* TwoProcessMatch::Guest = nullptr;
int TwoProcessMatch::HostExit = -1;
int TwoProcessMatch::GuestExit = -1;
std::vector<json> TwoProcessMatch::HostGame;
std::vector<json> TwoProcessMatch::GuestGame;

TEST_F(TwoProcessMatch, BothEndOnTheResultWithEachOthersFinalCountAndOneVerdict) {
  SkipIfDriftedMoreThan(kEndDriftLimit);
  const std::vector<json>& host = Host->Trace();
  const std::vector<json>& guest = Guest->Trace();
  EXPECT_EQ(VerdictDisagreement(host, guest), "");
  EXPECT_EQ(host.back()["LinkState"], 2) << "the game closed the link";
  EXPECT_EQ(guest.back()["LinkState"], 2);
  for (const json& line : host) {
    for (const json& event : line["events"]) {
      EXPECT_NE(event["type"], "message_box") << "no link error in a whole match";
    }
  }
}

TEST_F(TwoProcessMatch, OneBlockPerFrameOfTheMatchWindowEachWay) {
  SkipIfDriftedMoreThan(kEndDriftLimit);
  for (const std::vector<json>* game : {&HostGame, &GuestGame}) {
    int sent = 0;
    for (const json& frame : *game) {
      int inFrame = 0;
      for (const json& event : frame["events"]) inFrame += event["type"] == "block_sent";
      EXPECT_LE(inFrame, 1);
      sent += inFrame;
    }
    EXPECT_EQ(sent, 60 * kTimeLimit + 1);
  }
}

TEST_F(TwoProcessMatch, AVirusBlocksTheVictimsClicksForThreeHundredFrames) {
  const auto applied = FrameWithEvent(GuestGame, "block_received", "AttackId", kVirus);
  ASSERT_TRUE(applied);
  const size_t start = *applied;
  // The trace shows each frame after its countdown: 300 applied, 299 left at its end,
  // 0 at the end of the 300th blocked frame.
  EXPECT_EQ(SpecField(GuestGame[start - 1], "VirusTimer"), 0);
  EXPECT_EQ(SpecField(GuestGame[start], "VirusTimer"), 299);
  size_t end = start;
  while (end < GuestGame.size() && SpecField(GuestGame[end], "VirusTimer") > 0) ++end;
  EXPECT_EQ(end - start + 1, 300u) << "blocked for 300 frames from the frame it is applied";

  // The victim clicks every other frame: inside the window no click pays; before and
  // after it, clicks do.
  auto clickPaid = [&](size_t i) {
    const int gained = Field(GuestGame[i], "PeachNum") - Field(GuestGame[i - 1], "PeachNum");
    return gained >= SpecField(GuestGame[i], "PPC");
  };
  auto paidIn = [&](size_t from, size_t to) {
    int paid = 0;
    for (size_t i = from; i < to; ++i) paid += clickPaid(i);
    return paid;
  };
  EXPECT_GT(paidIn(start - 60, start), 10);
  EXPECT_EQ(paidIn(start, end + 1), 0);
  EXPECT_GT(paidIn(end + 1, end + 61), 10);
}

TEST_F(TwoProcessMatch, AThiefMovesAHundredPeachesOneBlockAfterItFallsDue) {
  const auto received = FrameWithEvent(GuestGame, "block_received", "AttackId", kThief);
  ASSERT_TRUE(received);
  // The countdown reads 0 at the end of one frame; the effect runs in the next.
  size_t due = *received + 1;
  while (due < GuestGame.size() && GuestGame[due - 1]["fields"]["Spec"]["EffectTimer"][kThief] != 0) {
    ++due;
  }
  ASSERT_LT(due, GuestGame.size());
  EXPECT_EQ(due - *received, 300u) << "due 300 frames after it was applied";
  EXPECT_EQ(SpecField(GuestGame[due], "SendStolenPeach"), 100);
  const auto sent = FrameWithEvent(GuestGame, "block_sent", "StolenPeach", 100);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, due + 1) << "the victim's next block carries the stolen peaches";
  EXPECT_FALSE(FrameWithEvent(GuestGame, "block_sent", "StolenPeach", 100, 1)) << "once";

  const auto arrived = FrameWithEvent(HostGame, "block_received", "StolenPeach", 100);
  ASSERT_TRUE(arrived);
  EXPECT_GE(Field(HostGame[*arrived], "PeachNum") - Field(HostGame[*arrived - 1], "PeachNum"), 100);
}

TEST_F(TwoProcessMatch, ASalesPersonBringsAProductionFacilityIntoTheBuyersCell) {
  SkipIfDriftedMoreThan(50);  // the victim's Kakashi comes about 70 frames after it is due
  std::optional<size_t> sent;
  int taken = -1;
  for (int id : {0, 2}) {  // the victim's PeachTree or Hiryou
    if ((sent = FrameWithEvent(GuestGame, "block_sent", "TakenId", id))) {
      taken = id;
      break;
    }
  }
  ASSERT_TRUE(sent) << "the victim sent the facility it lost";
  const auto arrived = FrameWithEvent(HostGame, "block_received", "TakenId", taken);
  ASSERT_TRUE(arrived);
  const json& before = HostGame[*arrived - 1]["fields"]["Cells"][3][0];
  const json& after = HostGame[*arrived]["fields"]["Cells"][3][0];
  EXPECT_EQ(before[kSalesPerson + 2], 1);
  EXPECT_EQ(after[kSalesPerson + 2], 0);
  EXPECT_EQ(after[taken + 2], 1) << "the SalesPerson's cell now holds the taken kind";
  const char* rate = taken == 0 ? "PPS" : "PPC";
  EXPECT_GT(SpecField(HostGame[*arrived], rate), SpecField(HostGame[*arrived - 1], rate));
}

TEST_F(TwoProcessMatch, AKakashiOnTheVictimsSideDropsAnAttack) {
  SkipIfDriftedMoreThan(20);  // the second Virus is sent 30 frames after the Kakashi
  const auto second = FrameWithEvent(GuestGame, "block_received", "AttackId", kVirus, 1);
  ASSERT_TRUE(second) << "the second Virus arrived";
  EXPECT_GT(SpecField(GuestGame[*second], "InvincibleTimer"), 0);
  EXPECT_EQ(SpecField(GuestGame[*second], "VirusTimer"), 0) << "dropped";
}

}  // namespace
