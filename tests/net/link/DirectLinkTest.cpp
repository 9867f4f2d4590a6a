// "Settings.txt" and the host and guest set-up over real loopback sockets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/link/DirectLink.h"
#include "net/link/LinkState.h"
#include "net/link/LinkWatch.h"
#include "RawBlockPeer.h"

namespace {

namespace fs = std::filesystem;

// Runs each case in a fresh working directory, where "Settings.txt" is looked for.
class DirectLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = fs::current_path();
    Dir = fs::temp_directory_path() / ("orvessa-directlink-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    fs::current_path(Dir);
    PeerAddress = IPDATA{127, 0, 0, 1};
  }
  void TearDown() override {
    fs::current_path(Previous);
    fs::remove_all(Dir);
    if (LinkHandle != -1) CloseNetWork(LinkHandle);
    StopListenNetWork();
    LinkEnded();
  }
  void WriteSettings(const std::string& content) { std::ofstream("Settings.txt") << content; }

  fs::path Previous, Dir;
};

std::string Bytes(IPDATA ip) {
  return std::to_string(ip.d1) + "." + std::to_string(ip.d2) + "." + std::to_string(ip.d3) + "." +
         std::to_string(ip.d4);
}

TEST_F(DirectLinkTest, SettingsReplaceTheAddressOnlyWhenTheyBeginWithOne) {
  // Each number keeps its low 8 bits: 300 becomes 300 - 256 = 44, 256 becomes 0 and -1 becomes
  // 255. The long run of nines is one less than a multiple of 256, hence 255 too. Text that does
  // not start with four dotted numbers leaves the address as it was.
  const struct {
    const char* Content;
    const char* Expected;
  } cases[] = {
      {"192.168.0.5", "192.168.0.5"},
      {"  10.0.0.7\r\nanything else", "10.0.0.7"},
      {"300.1.2.256", "44.1.2.0"},
      {"-1.2.3.4", "255.2.3.4"},
      {"99999999999999999999.1.2.3", "255.1.2.3"},  // low 8 bits of the exact number
      {"1.2.3.4.5", "1.2.3.4"},
      {"1.2.3", "127.0.0.1"},
      {"host.example", "127.0.0.1"},
      {"", "127.0.0.1"},
      {"1..2.3", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    PeerAddress = IPDATA{127, 0, 0, 1};
    WriteSettings(c.Content);
    // False means the file was there, whether or not its text held an address.
    EXPECT_FALSE(LoadSettings()) << c.Content;
    EXPECT_EQ(Bytes(PeerAddress), c.Expected) << c.Content;
  }
}

TEST_F(DirectLinkTest, AMissingFileKeepsTheLastAddress) {
  WriteSettings("192.168.0.5");
  LoadSettings();
  fs::remove("Settings.txt");
  // True reports the missing file. PeerAddress keeps what the earlier read stored and does not
  // fall back to a default.
  EXPECT_TRUE(LoadSettings());
  EXPECT_EQ(Bytes(PeerAddress), "192.168.0.5");
  WriteSettings("10.1.1.1");
  LoadSettings();
  EXPECT_EQ(Bytes(PeerAddress), "10.1.1.1") << "a second read replaces it";
}

TEST_F(DirectLinkTest, HostAcceptsOneGuestThenStopsListening) {
  const int port = FreeLoopbackPort();
  IPDATA mine{};
  // Returns 0 on success and fills in the host's own address.
  ASSERT_EQ(StartHosting(mine, port), 0);
  EXPECT_NE(mine.d1, 0);
  // With nobody connected the call returns false and leaves the link globals untouched, so it can
  // be repeated until a guest comes.
  EXPECT_FALSE(AcceptGuest());
  EXPECT_EQ(LinkHandle, -1);
  EXPECT_EQ(LinkState, LinkClosed);

  RawBlockPeer guest;
  ASSERT_TRUE(guest.Connect(port, std::chrono::seconds(5)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls because the connection may take a moment to show up. A timeout just ends the loop; the
  // checks after it are what fail.
  while (!AcceptGuest() && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_NE(LinkHandle, -1);
  EXPECT_EQ(LinkState, LinkHost);
  RawBlockPeer second;
  EXPECT_FALSE(second.Connect(port, std::chrono::milliseconds(200))) << "one opponent only";
}

// Strangers that connect right behind the guest, before the host's next pump: the guest is
// kept and every stranger is closed at once, also past the platform's cap on waiting
// connections. A stranger's loss never touches the link; the guest's does.
TEST_F(DirectLinkTest, StrangersBehindTheGuestAreClosedAndTheirLossLeavesTheLinkAlone) {
  // Both rounds run inside one case without TearDown between them, so each has to end with the
  // link closed before the next StartHosting.
  for (const int strangerCount : {1, 40}) {
    SCOPED_TRACE(strangerCount);
    const int port = FreeLoopbackPort();
    IPDATA mine{};
    ASSERT_EQ(StartHosting(mine, port), 0);
    RawBlockPeer guest;
    ASSERT_TRUE(guest.Connect(port, std::chrono::seconds(5)));
    std::vector<std::unique_ptr<RawBlockPeer>> strangers;
    for (int i = 0; i < strangerCount; ++i) {
      strangers.push_back(std::make_unique<RawBlockPeer>());
      ASSERT_TRUE(strangers.back()->Connect(port, std::chrono::seconds(5)));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!AcceptGuest() && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_EQ(LinkState, LinkHost);
    const int link = LinkHandle;
    for (auto& stranger : strangers) {
      // Checked before this side closes, so the end it sees is the host's doing.
      EXPECT_TRUE(stranger->EndedByOtherSide(std::chrono::seconds(5))) << "a stranger kept";
      stranger->Close(true);
    }
    // Two bytes from the guest tell which connection was kept: they show up on the link only if it
    // is the guest's.
    ASSERT_TRUE(guest.SendBytes("hi", 2));
    const auto heard = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Running the watch while waiting gives the strangers' losses a chance to be handled, and the
    // link must come through that unchanged.
    while (GetNetWorkDataLength(link) < 2 && std::chrono::steady_clock::now() < heard) {
      WatchLostConnection();
    }
    EXPECT_EQ(GetNetWorkDataLength(link), 2) << "the first to connect is the guest";
    EXPECT_EQ(LinkState, LinkHost);
    EXPECT_EQ(LinkHandle, link);

    guest.Close();
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // This time the lost connection is the link itself, so the same watch has to close the state
    // and reset the handle to -1.
    while (LinkState != LinkClosed && std::chrono::steady_clock::now() < gone) {
      WatchLostConnection();
    }
    EXPECT_EQ(LinkState, LinkClosed);
    EXPECT_EQ(LinkHandle, -1);
  }
}

// A stranger connecting and closing again as fast as it can, abortively or not, while real
// guests come one after another: every guest is taken and the stranger never is, so the
// lobby never turns ready for it.
TEST_F(DirectLinkTest, AStrangerChurningConnectionsNeverBecomesTheGuest) {
  using namespace std::chrono_literals;
  const int port = FreeLoopbackPort();
  std::atomic<bool> stop{false};
  std::atomic<int> churned{0};
  std::thread stranger([&] {
    for (int i = 0; !stop; ++i) {
      RawBlockPeer churn;
      if (churn.Connect(port, 20ms)) {
        churn.Close(i % 2 == 1);
        ++churned;
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    IPDATA mine{};
    ASSERT_EQ(StartHosting(mine, port), 0);
    const int churnedBefore = churned;
    const auto aloneUntil = std::chrono::steady_clock::now() + 2 * kDefaultGuestGraceMs * 1ms;
    bool taken = false;
    while (!taken && std::chrono::steady_clock::now() < aloneUntil) taken = AcceptGuest();
    EXPECT_FALSE(taken) << "the stranger was taken as the guest";
    EXPECT_GT(churned - churnedBefore, 10) << "the stranger did not churn";
    if (taken) break;

    RawBlockPeer guest;
    ASSERT_TRUE(guest.Connect(port, 5s));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!AcceptGuest() && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_EQ(LinkState, LinkHost) << "the guest was not taken";
    ASSERT_TRUE(guest.SendBytes("hi", 2));
    const auto heard = std::chrono::steady_clock::now() + 5s;
    while (GetNetWorkDataLength(LinkHandle) < 2 && std::chrono::steady_clock::now() < heard) {
    }
    EXPECT_EQ(GetNetWorkDataLength(LinkHandle), 2) << "the link is not the guest's";
    CloseNetWork(LinkHandle);
    LinkEnded();
  }
  stop = true;
  stranger.join();
}

// The watch asks about the link's own connection only: another connection's loss is its
// owner's to see (score sending watches its own), and neither closes the link nor is closed.
TEST_F(DirectLinkTest, TheLossOfAnotherConnectionLeavesTheLinkAlone) {
  RawBlockPeer host, other;
  const int hostPort = host.Listen();
  const int otherPort = other.Listen();
  ASSERT_TRUE(ConnectToHost(hostPort));
  const int link = LinkHandle;
  const int unrelated = ConnectNetWork(IPDATA{127, 0, 0, 1}, otherPort);
  ASSERT_NE(unrelated, -1);
  ASSERT_TRUE(other.Accept(std::chrono::seconds(5)));
  other.Close(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (IsNetWorkLost(unrelated) != 1 && std::chrono::steady_clock::now() < deadline) {
    WatchLostConnection();
  }
  ASSERT_EQ(IsNetWorkLost(unrelated), 1);
  WatchLostConnection();
  EXPECT_EQ(LinkState, LinkGuest);
  EXPECT_EQ(LinkHandle, link);
  EXPECT_EQ(IsNetWorkLost(link), 0);
  EXPECT_EQ(GetNetWorkDataLength(unrelated), 0) << "left open for its owner to close";
  EXPECT_EQ(CloseNetWork(unrelated), 0);
}

// A connection that was accepted and lost before the host took one (a port probe, a guest
// that gave up at once) is closed, and the live guest behind it becomes the link.
TEST_F(DirectLinkTest, AConnectionLostBeforeItIsTakenIsNotTheGuest) {
  const int port = FreeLoopbackPort();
  IPDATA mine{};
  ASSERT_EQ(StartHosting(mine, port), 0);
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "probe reset" : "probe closed");
    RawBlockPeer probe;
    ASSERT_TRUE(probe.Connect(port, std::chrono::seconds(5)));
    probe.Close(reset);
  }
  RawBlockPeer guest;
  ASSERT_TRUE(guest.Connect(port, std::chrono::seconds(5)));
  ASSERT_TRUE(guest.SendBytes("hi", 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!AcceptGuest() && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_EQ(LinkState, LinkHost);
  const auto heard = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (GetNetWorkDataLength(LinkHandle) < 2 && std::chrono::steady_clock::now() < heard) {
  }
  EXPECT_EQ(GetNetWorkDataLength(LinkHandle), 2) << "the live guest is the link";
  EXPECT_EQ(IsNetWorkLost(LinkHandle), 0);
}

TEST_F(DirectLinkTest, StoppingHostingClosesConnectionsNotYetTaken) {
  const int port = FreeLoopbackPort();
  IPDATA mine{};
  ASSERT_EQ(StartHosting(mine, port), 0);
  RawBlockPeer early;
  ASSERT_TRUE(early.Connect(port, std::chrono::seconds(5)));
  // The platform accepts the connection in its pump, before the host asks.
  PumpNetwork();
  StopHosting();
  EXPECT_TRUE(early.EndedByOtherSide(std::chrono::seconds(5)));
  EXPECT_EQ(LinkState, LinkClosed);
}

TEST_F(DirectLinkTest, AGuestConnectsToTheHostOrFailsAtOnce) {
  RawBlockPeer host;
  const int hostPort = host.Listen();
  ASSERT_GT(hostPort, 0);
  ASSERT_TRUE(ConnectToHost(hostPort));
  EXPECT_NE(LinkHandle, -1);
  EXPECT_EQ(LinkState, LinkGuest);
  EXPECT_TRUE(host.Accept(std::chrono::seconds(5)));

  CloseNetWork(LinkHandle);
  LinkEnded();
  const int closedPort = FreeLoopbackPort();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(ConnectToHost(closedPort));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(LinkHandle, -1);
  EXPECT_EQ(LinkState, LinkClosed);
}

}  // namespace
