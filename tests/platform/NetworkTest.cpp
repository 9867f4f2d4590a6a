// TCP connections on loopback with real sockets: connect, accept, send, partial
// receive, loss detection.
#include "platform/Network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/sdl/Internal.h"

namespace {

constexpr IPDATA kLoopback{127, 0, 0, 1};

// Polls until the condition holds, pumping like the frame loop does; false after a
// generous deadline.
bool Eventually(const std::function<bool()>& condition) {
  // The condition runs once a turn and not again after it holds, so it may have side effects:
  // SetUp accepts a connection in it, and the large send is drained in it. Pumping comes first, so
  // each check sees the newest state.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    PumpNetwork();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, which is then read back, so the tests need no fixed
    // port number.
    ASSERT_EQ(PreparationListenNetWork(0), 0);
    Port = GetListenNetWorkPort();
    ASSERT_GT(Port, 0);
    Client = ConnectNetWork(kLoopback, Port);
    ASSERT_NE(Client, -1);
    // The assignment inside the condition keeps the accepted handle. -1 means that no connection
    // is waiting yet, and the polling goes on.
    ASSERT_TRUE(Eventually([&] { return (Server = GetNewAcceptNetWork()) != -1; }));
  }
  // This also runs when an assertion in SetUp fails. It has to end the listening as well, because
  // PreparationListenNetWork gives -1 while a listener is still up and the next SetUp would fail.
  void TearDown() override { CloseAllNetWork(); }

  int Port = -1;
  int Client = -1;
  int Server = -1;
};

TEST_F(NetworkTest, AcceptsOnceAndKnowsThePeer) {
  // Both ends of the connection live in this one process, so each needs a handle of its own.
  EXPECT_NE(Client, Server);
  EXPECT_EQ(GetNewAcceptNetWork(), -1) << "one connect is accepted once";
  IPDATA peer{};
  ASSERT_EQ(GetNetWorkIP(Server, &peer), 0);
  EXPECT_EQ(peer.d1, 127);
  EXPECT_EQ(peer.d4, 1);
}

TEST_F(NetworkTest, BytesArriveInOrderAndCanBeReadInParts) {
  std::vector<unsigned char> sent(1460 * 3);
  // The values count from 0 to 255 and start over, so a part read from a wrong offset shows up
  // unless it is off by a multiple of 256.
  std::iota(sent.begin(), sent.end(), 0);
  ASSERT_EQ(NetWorkSend(Client, sent.data(), static_cast<int>(sent.size())), 0);
  // TCP may deliver the bytes in pieces, and the exact counts below hold only once all 4380 have
  // arrived.
  ASSERT_TRUE(Eventually([&] { return GetNetWorkDataLength(Server) == 1460 * 3; }));

  std::vector<unsigned char> peeked(10);
  EXPECT_EQ(NetWorkRecvToPeek(Server, peeked.data(), 10), 10);
  EXPECT_EQ(GetNetWorkDataLength(Server), 1460 * 3) << "a peek removes nothing";

  std::vector<unsigned char> got(1000);
  EXPECT_EQ(NetWorkRecv(Server, got.data(), 1000), 1000);
  EXPECT_EQ(std::vector<unsigned char>(sent.begin(), sent.begin() + 1000), got);
  EXPECT_EQ(std::vector<unsigned char>(sent.begin(), sent.begin() + 10), peeked);
  EXPECT_EQ(GetNetWorkDataLength(Server), 1460 * 3 - 1000);

  std::vector<unsigned char> rest(5000);
  // Asking for more than is waiting returns what there is: 4380 - 1000 = 3380 bytes, not 5000 and
  // not an error.
  EXPECT_EQ(NetWorkRecv(Server, rest.data(), 5000), 1460 * 3 - 1000);
  // Only the filled part may be compared, so the unused end of the buffer is cut off.
  rest.resize(1460 * 3 - 1000);
  EXPECT_EQ(std::vector<unsigned char>(sent.begin() + 1000, sent.end()), rest);
  EXPECT_EQ(GetNetWorkDataLength(Server), 0);
  // An empty but living connection gives 0, while -1 is kept for handles that are not valid.
  EXPECT_EQ(NetWorkRecv(Server, rest.data(), 10), 0);
}

TEST_F(NetworkTest, ALargeSendNeverBlocksAndArrivesWhole) {
  // Far more than the socket buffers hold: the rest waits in the send queue.
  std::vector<unsigned char> sent(4 << 20);
  // The i / 251 term shifts the pattern as it goes, so it does not simply repeat every 256 bytes:
  // byte 0 is 0 and byte 256 is 1. A lost or swapped block would therefore show.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<unsigned char>(i * 7 + i / 251);
  const auto before = std::chrono::steady_clock::now();
  // Nothing reads at the other end until this call returns, as both ends share one thread. A send
  // that waited for room would never get it.
  ASSERT_EQ(NetWorkSend(Client, sent.data(), static_cast<int>(sent.size())), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));

  std::vector<unsigned char> got;
  // The pumping in Eventually goes on between the reads. One turn takes at most 65536 bytes, so
  // the 4 MiB need 64 turns or more.
  ASSERT_TRUE(Eventually([&] {
    std::vector<unsigned char> part(1 << 16);
    const int n = NetWorkRecv(Server, part.data(), static_cast<int>(part.size()));
    got.insert(got.end(), part.begin(), part.begin() + n);
    return got.size() == sent.size();
  }));
  EXPECT_TRUE(got == sent);
}

TEST_F(NetworkTest, PeerCloseIsReportedOnItsHandleAndEarlierBytesStayReadable) {
  const char message[] = "last words";
  ASSERT_EQ(PreparationListenNetWork(0), -1) << "still listening from the set-up";
  const int bystander = ConnectNetWork(kLoopback, Port);
  ASSERT_NE(bystander, -1);
  EXPECT_EQ(IsNetWorkLost(Server), 0);
  // sizeof counts the terminating zero, so 11 bytes travel and the received buffer can be compared
  // as a string.
  ASSERT_EQ(NetWorkSend(Client, message, sizeof(message)), 0);
  ASSERT_EQ(CloseNetWork(Client), 0);

  ASSERT_TRUE(Eventually([&] { return IsNetWorkLost(Server) == 1; }));
  EXPECT_EQ(IsNetWorkLost(Server), 1) << "the loss stays reported until the handle is closed";
  EXPECT_EQ(IsNetWorkLost(bystander), 0) << "another connection's loss is not this one's";
  EXPECT_EQ(IsNetWorkLost(Client), -1) << "a closed handle is no connection";

  char got[sizeof(message)] = {};
  EXPECT_EQ(NetWorkRecv(Server, got, sizeof(got)), static_cast<int>(sizeof(message)));
  EXPECT_STREQ(got, message);
  EXPECT_EQ(NetWorkSend(Server, message, sizeof(message)), -1) << "nothing goes to a lost peer";
  EXPECT_EQ(CloseNetWork(Server), 0);
  EXPECT_EQ(GetNetWorkDataLength(Server), -1) << "a closed handle is gone";
}

TEST_F(NetworkTest, ListeningTwiceFailsAndStoppingRefusesNewConnections) {
  EXPECT_EQ(PreparationListenNetWork(0), -1);
  ASSERT_EQ(StopListenNetWork(), 0);
  EXPECT_EQ(GetListenNetWorkPort(), -1);
  EXPECT_EQ(ConnectNetWork(kLoopback, Port), -1);
  // The answer 0 instead of -1 shows that the handle is still valid, with nothing waiting on it.
  EXPECT_EQ(GetNetWorkDataLength(Client), 0) << "established connections stay up";
}

TEST(NetworkFailures, ARefusedConnectFailsAtOnce) {
  // A port that was just free: nothing listens there.
  ASSERT_EQ(PreparationListenNetWork(0), 0);
  // The port must be read before the listening stops, since afterwards the answer is -1.
  const int port = GetListenNetWorkPort();
  ASSERT_EQ(StopListenNetWork(), 0);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(ConnectNetWork(kLoopback, port), -1);
  // The short limit tells a refusal apart from a connect that merely waited for its timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST(NetworkFailures, AnUnansweredConnectGivesUpAfterTheTimeout) {
  // A listener that never accepts and whose backlog is full leaves further handshakes
  // unanswered, like a host that drops packets.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port is still 0 here, so the system chooses one, and getsockname below reads it back into
  // the same structure.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  ASSERT_EQ(SetConnectNetWorkTimeout(500), 0);
  std::vector<int> connections;
  std::chrono::steady_clock::duration waited{};
  // The first connects may succeed while the backlog fills up, so the loop goes on until one
  // fails. If all 16 succeed, waited stays zero and the lower limit below fails the test.
  for (int i = 0; i < 16; ++i) {
    const auto before = std::chrono::steady_clock::now();
    const int handle = ConnectNetWork(kLoopback, port);
    if (handle == -1) {
      waited = std::chrono::steady_clock::now() - before;
      break;
    }
    connections.push_back(handle);
  }
  // The timeout would outlast this test, so it is set to 3000 and the short one does not reach
  // later connects.
  SetConnectNetWorkTimeout(3000);
  CloseAllNetWork();
  close(listener);
  // The lower limit shows that the connect waited and was not refused at once. It lies a little
  // under the 500 set above to leave room for timer rounding.
  EXPECT_GE(waited, std::chrono::milliseconds(450));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(NetworkFailures, BadHandlesAndArgumentsFail) {
  char buffer[4] = {};
  EXPECT_EQ(NetWorkSend(12345, buffer, 4), -1);
  EXPECT_EQ(NetWorkRecv(12345, buffer, 4), -1);
  EXPECT_EQ(GetNetWorkDataLength(12345), -1);
  EXPECT_EQ(CloseNetWork(12345), -1);
  EXPECT_EQ(ConnectNetWork(kLoopback, 0), -1);
  // A port has 16 bits, so 70000 must be turned down and not cut to 4464.
  EXPECT_EQ(ConnectNetWork(kLoopback, 70000), -1);
  EXPECT_EQ(IsNetWorkLost(12345), -1);
  EXPECT_EQ(GetNewAcceptNetWork(), -1);
}

TEST(NetworkAddresses, ResolvesNamesAndKnowsItsOwnAddress) {
  IPDATA ip{};
  ASSERT_EQ(GetHostIPbyName("localhost", &ip), 0);
  // Only the first number is checked, because the whole 127 block is loopback.
  EXPECT_EQ(ip.d1, 127);
  // The top-level name "invalid" is reserved and never resolves, so this fails on any normal
  // network.
  EXPECT_EQ(GetHostIPbyName("no-such-host.invalid", &ip), -1);
  IPDATA own{};
  ASSERT_EQ(GetMyIPAddress(&own), 0);
  EXPECT_NE(own.d1, 0);
}

}  // namespace
