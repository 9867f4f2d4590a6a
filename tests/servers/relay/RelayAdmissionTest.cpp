// Admission of new rooms on a real relay whose rooms already play. A hostile burst of room
// creations: the reading of its load at that moment does not show a single one of the new
// rooms, so taking rooms by that reading alone would take them all; each must be priced as
// it is taken, and the rest refused as server full, with a log line. And a relay whose
// datagrams wait too long before it reads them takes no new room, however idle it looks.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "tests/servers/relay/CpuQuota.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Value;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;

namespace {

constexpr int kLimitPercent = 20;
constexpr int kPlayingRooms = 12;

// What the relay logs when it first prices a playing room, and of every load window.
const std::regex kRoomCost(R"(a playing room costs about ([\d.]+)%)");
const std::regex kWindowBusy(R"(load window: busy ([\d.]+)%)");

// The number the last match of pattern in log captured, if any.
std::optional<double> LastMatch(const std::string& log, const std::regex& pattern) {
  std::optional<double> last;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), pattern); it != std::sregex_iterator(); ++it) {
    last = std::stod((*it)[1]);
  }
  return last;
}

// Every player raises a match event every 16 ms, as a game does, for the given time, and
// reads and drops what reaches it.
void Play(std::vector<std::unique_ptr<ProtocolClient>>& players, std::chrono::milliseconds duration) {
  Message event;
  event.kind = MessageKind::Request;
  event.code = op::RaiseEvent;
  event.parameters = {{key::EventCode, Value::Byte(2)}, {key::Data, Value::Int32(7)}};
  const auto end = std::chrono::steady_clock::now() + duration;
  auto next = std::chrono::steady_clock::now();
  while (next < end) {
    for (auto& player : players) {
      player->Connection().Send(event, true);
      orv::transport::ClientConnection::Event in;
      while (player->Connection().Poll(in)) {
      }
    }
    next += std::chrono::milliseconds(16);
    std::this_thread::sleep_until(next);
  }
}

// Seats two players in each of rooms rooms, named Playing0, Playing1, ... A relay on a
// machine busy with other work may count itself too loaded for a window or two, so a room
// refused as server full is asked for again after a window of play, for up to half a minute.
void Seat(const RelayProcess& relay, int rooms, std::vector<std::unique_ptr<ProtocolClient>>& players) {
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < rooms; ++i) {
    const std::string room = "Playing" + std::to_string(i);
    for (const uint8_t operation : {op::CreateRoom, op::JoinRoom}) {
      Reservation reservation = Reserve(relay.MasterPort(), operation, room);
      while (operation == op::CreateRoom && reservation.returnCode == rc::ServerFull &&
             std::chrono::steady_clock::now() < patience) {
        Play(players, std::chrono::milliseconds(600));
        reservation = Reserve(relay.MasterPort(), operation, room);
      }
      ASSERT_EQ(reservation.returnCode, rc::Ok) << relay.Log();
      players.push_back(std::make_unique<ProtocolClient>());
      ASSERT_EQ(Enter(*players.back(), reservation, operation), rc::Ok) << relay.Log();
    }
  }
}

// Asks the master for rooms named prefix0, prefix1, ..., after a load window of play before
// each, for up to eight tries: until one is created (untilCreated) or until one is not.
// Returns the last answer.
int16_t TryRooms(const RelayProcess& relay, std::vector<std::unique_ptr<ProtocolClient>>& players,
                 const std::string& prefix, bool untilCreated) {
  int16_t answer = untilCreated ? rc::ServerFull : rc::Ok;
  for (int attempt = 0; attempt < 8 && (answer == rc::Ok) != untilCreated; ++attempt) {
    Play(players, std::chrono::milliseconds(600));
    answer = Reserve(relay.MasterPort(), op::CreateRoom, prefix + std::to_string(attempt)).returnCode;
  }
  return answer;
}

const std::vector<std::string> kManyRooms = {"--new-rooms-per-second", "1000000", "--rooms-per-connection", "1000",
                                             "--rooms-per-address", "1000", "--max-rooms", "1000",
                                             "--reservations-per-address", "1000"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

TEST(RelayAdmission, ABurstOfCreatesIsTakenOnlyAsFarAsItsProjectedLoadAllows) {
  RelayProcess relay(With({"--max-busy", std::to_string(kLimitPercent), "--log-load", "--max-rooms", "5000",
                           "--requests-per-second", "5000"},
                          kManyRooms));
  ASSERT_TRUE(relay.Started()) << relay.Log();
  std::vector<std::unique_ptr<ProtocolClient>> players;
  Seat(relay, kPlayingRooms, players);
  ASSERT_FALSE(HasFatalFailure());
  // Play until the relay has priced a room, and a while longer so that the price is of
  // rooms that play; a window is half a second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LastMatch(relay.Log(), kRoomCost) && std::chrono::steady_clock::now() < deadline) {
    Play(players, std::chrono::milliseconds(250));
  }
  const std::optional<double> firstPrice = LastMatch(relay.Log(), kRoomCost);
  ASSERT_TRUE(firstPrice && *firstPrice > 0) << relay.Log();
  Play(players, std::chrono::milliseconds(1500));
  // The time the relay waits for a core counts as busy, and a machine busy with other work
  // can keep it over the limit for a while: the burst needs a reading with room to spare.
  const auto spare = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (LastMatch(relay.Log(), kWindowBusy).value_or(100) > kLimitPercent / 2.0 &&
         std::chrono::steady_clock::now() < spare) {
    Play(players, std::chrono::milliseconds(500));
  }
  if (LastMatch(relay.Log(), kWindowBusy).value_or(100) > kLimitPercent / 2.0) {
    GTEST_SKIP() << "this machine kept the relay over half its limit for half a minute";
  }
  // Four times the rooms that the limit holds at the price the relay first found: taken by
  // the reading of its load alone, all of them would be.
  const int burst = std::min(2000, static_cast<int>(4 * kLimitPercent / *firstPrice) + 50);

  ProtocolClient hostile;
  ASSERT_TRUE(hostile.ConnectAndAuthenticate(relay.MasterEndpoint()));
  const size_t burstStart = relay.Log().size();
  for (int i = 0; i < burst; ++i) {
    Message create;
    create.kind = MessageKind::Request;
    create.code = op::CreateRoom;
    create.parameters = RoomNameParameters("Burst" + std::to_string(i));
    ASSERT_TRUE(hostile.Connection().Send(create, true));
  }
  hostile.Connection().Flush();
  int admitted = 0, refused = 0, firstRefused = -1;
  for (int i = 0; i < burst; ++i) {
    const auto answer = hostile.WaitResponse(op::CreateRoom);
    ASSERT_TRUE(answer.has_value()) << "answer " << i << " missing: " << relay.Log();
    if (answer->returnCode == rc::Ok) {
      ++admitted;
    } else {
      EXPECT_EQ(answer->returnCode, rc::ServerFull);
      if (refused++ == 0) firstRefused = i;
    }
  }
  ASSERT_GT(refused, 0) << admitted << " rooms taken of " << burst;
  ASSERT_TRUE(relay.WaitForLog("refused room Burst")) << relay.Log();

  // The reading the burst was judged by, a playing room's price and the rooms the relay
  // counted as not yet playing, as the relay logged them when it refused the first room of
  // the burst.
  const std::string log = relay.Log();
  std::smatch figures;
  ASSERT_TRUE(std::regex_search(log, figures,
                                std::regex(R"(refused room Burst\d+: near capacity[^\n]*\(busy (\d+)%[^\n]*)"
                                           R"(projected ([\d.]+)% with (\d+) rooms not yet playing at ([\d.]+)% each)")))
      << log;
  EXPECT_GE(std::stoi(figures[3]), firstRefused) << "every room taken is priced: " << figures[0];
  // A load window that closed during the burst may have judged its first rooms by another
  // reading; without one, the rooms taken are bounded by the reading the refusal shows.
  if (log.find("load window:", burstStart) > static_cast<size_t>(figures.position(0))) {
    const double busy = std::stod(figures[1]), price = std::stod(figures[4]);
    ASSERT_GT(price, 0);
    // The busy share is logged to the nearest percent.
    const double allowed = std::max(0.0, (kLimitPercent - busy + 0.5) / price);
    EXPECT_LE(admitted, allowed + 1) << "busy " << busy << "%, a room " << price << "%: " << figures[0];
  }
}

// Rooms that play keep a relay busy for only a sliver of its time, so its busy share says
// nothing is wrong, yet the datagrams of those rooms wait: the relay is stopped for 60 ms of
// every 100 (as when a machine's other work or a container's quota holds it). New rooms are
// refused for the wait alone, and the log names that limit; the same relay let run admits.
// The limit is well above what a relay let run shows even on a machine busy with builds, and
// below the 25.6 ms the wait is counted up to.
TEST(RelayAdmission, DatagramsKeptWaitingRefuseNewRoomsThatTheQuietRelayTakes) {
  RelayProcess relay(With({"--max-busy", "100", "--max-wait-ms", "20"}, kManyRooms));
  ASSERT_TRUE(relay.Started()) << relay.Log();
  std::vector<std::unique_ptr<ProtocolClient>> players;
  Seat(relay, 24, players);
  ASSERT_FALSE(HasFatalFailure());

  // Each load window is half a second; a window of play comes before every try. On a
  // machine busy with other work even the relay let run may wait now and then, so a
  // quiet relay need only admit one room of several tries.
  const int16_t quiet = TryRooms(relay, players, "Quiet", true);
  EXPECT_EQ(quiet, rc::Ok) << relay.Log();

  std::atomic<bool> holding{true};
  std::thread holder([&] {
    while (holding) {
      kill(relay.Pid(), SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      kill(relay.Pid(), SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  const int16_t held = TryRooms(relay, players, "Held", false);
  holding = false;
  holder.join();
  EXPECT_EQ(held, rc::ServerFull) << relay.Log();
  ASSERT_TRUE(relay.WaitForLog("refused room Held")) << relay.Log();
  const std::string log = relay.Log();
  std::smatch figures;
  ASSERT_TRUE(std::regex_search(log, figures,
                                std::regex(R"(refused room Held\d+: near capacity: datagrams waited --max-wait-ms )"
                                           R"(or longer[^\n]*datagrams waited ([\d.]+) ms at the 99th percentile, )"
                                           R"(limit 20.0 ms)")))
      << log;
  EXPECT_GE(std::stod(figures[1]), 20.0);
}

// A relay in a control group with a CPU limit, as in an operator's container. Once the group
// has used its quota for the period the kernel holds the relay until the next one, and need
// not count that as waiting for a core, so the thread's own busy share stays at the sliver
// it runs however far behind it falls. The relay must find the limit itself (here it is
// moved into the group while it runs, as a supervisor may do) and judge its load as the
// share of the limit it used: its rooms need about a hundredth of a core, all it may use.
// The wait limit is off, so that only the busy share can refuse.
TEST(RelayAdmission, ARelayThatUsesMostOfItsCpuLimitRefusesNewRooms) {
  std::string why;
  const std::unique_ptr<CpuQuota> quota = CpuQuota::Create(0.01, why);
  if (!quota) GTEST_SKIP() << "no control group with a CPU limit can be made here (" << why << "; it needs root)";
  RelayProcess relay(With({"--max-wait-ms", "0", "--log-load"}, kManyRooms));
  ASSERT_TRUE(relay.Started()) << relay.Log();
  std::vector<std::unique_ptr<ProtocolClient>> players;
  Seat(relay, 12, players);
  ASSERT_FALSE(HasFatalFailure());
  const int16_t unlimited = TryRooms(relay, players, "Unlimited", true);
  EXPECT_EQ(unlimited, rc::Ok) << relay.Log();

  ASSERT_TRUE(quota->Add(relay.Pid())) << quota->Text();
  Play(players, std::chrono::milliseconds(600));
  ASSERT_TRUE(relay.WaitForLog("CPU limit: 0.01 of a core")) << relay.Log();
  // The share of the limit is known from the second load window under it on. Where
  // cpuacct is mounted apart from cpu, the time waiting for a core may already refuse
  // rooms before that; the test looks at the relay once it knows both.
  const std::regex limitUsed(R"(load window: [^\n]*of the CPU limit (\d+)\.\d%)");
  int mostOfLimitUsed = 0;
  for (int attempt = 0; attempt < 8 && mostOfLimitUsed < 45; ++attempt) {
    Play(players, std::chrono::milliseconds(600));
    const std::string log = relay.Log();
    for (auto it = std::sregex_iterator(log.begin(), log.end(), limitUsed); it != std::sregex_iterator(); ++it) {
      mostOfLimitUsed = std::max(mostOfLimitUsed, std::stoi((*it)[1]));
    }
  }
  ASSERT_GE(mostOfLimitUsed, 45) << "the relay never measured the share of its limit it used\n" << relay.Log();
  const int16_t limited = TryRooms(relay, players, "Limited", false);
  EXPECT_EQ(limited, rc::ServerFull) << relay.Log();
  ASSERT_TRUE(relay.WaitForLog("refused room Limited")) << relay.Log();
  const std::string log = relay.Log();
  std::smatch figures;
  // Throttled time may also count as waiting for a core (the kernel's accounting of a held
  // thread varies), so either share may be the larger one that the line names; the share of
  // the limit used must be there, and no larger than the busy share judged.
  ASSERT_TRUE(std::regex_search(log, figures,
                                std::regex(R"(refused room Limited\d+: near capacity: the projected (busy share|share )"
                                           R"(of the CPU limit used) reached --max-busy \(busy (\d+)%[^\n]* of the CPU )"
                                           R"(limit (\d+)%)")))
      << log;
  EXPECT_GE(std::stoi(figures[2]), std::stoi(figures[3])) << figures[0];
}
