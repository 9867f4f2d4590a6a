// The relay's receive buffer: the size it got is logged at start, and datagrams the system
// dropped because the buffer was full are logged, counted, while the relay serves on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/servers/common/ScrapeSupport.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

// Sends count datagrams of size bytes to the loopback port from a socket of its own.
void Blast(uint16_t port, int count, size_t size) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::vector<uint8_t> bytes(size, 0xFF);
  for (int i = 0; i < count; ++i) {
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  close(fd);
}

}  // namespace

TEST(RelayReceiveBuffer, ABurstPastAFullBufferIsLoggedAsDropped) {
  RelayProcess relay({"--socket-buffer-kib", "64", "--metrics-bind", "127.0.0.1:0"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  EXPECT_TRUE(relay.WaitForLog("game port: receive buffer of 64 KiB")) << relay.Log();

  // A relay that does not read while a burst arrives: the buffer holds what it can.
  ASSERT_EQ(kill(relay.Pid(), SIGSTOP), 0);
  Blast(relay.GamePort(), 3000, 512);
  ASSERT_EQ(kill(relay.Pid(), SIGCONT), 0);

  ASSERT_TRUE(relay.WaitForLog("datagram(s) arriving faster than the relay read them")) << relay.Log();
  std::smatch line;
  const std::string log = relay.Log();
  ASSERT_TRUE(std::regex_search(log, line, std::regex(R"(game port: the system dropped (\d+) datagram\(s\).*--socket-buffer-kib 64\))")))
      << log;
  // 64 KiB holds a few hundred small datagrams at most, so most of the burst was lost.
  EXPECT_GT(std::stoi(line[1]), 1000);
  EXPECT_EQ(log.find("master port: the system dropped"), std::string::npos) << "only the port that overflowed";
  EXPECT_TRUE(relay.Running());
  // The operator's figures say the same: what the system dropped, and what the relay read
  // and refused as malformed, both out of the one burst.
  const std::string scrape = GetFromOperator(relay.MetricsPort(), "/metrics").body;
  const double dropped = Sample(scrape, "orvessa_relay_datagrams_dropped_total{role=\"game\"}");
  const double refused = Sample(scrape, "orvessa_relay_datagrams_refused_total{role=\"game\",reason=\"malformed\"}");
  EXPECT_EQ(dropped, std::stod(line[1])) << scrape;
  EXPECT_GT(refused, 0) << scrape;
  EXPECT_LE(dropped + refused, 3000) << scrape;
  EXPECT_EQ(Sample(scrape, "orvessa_relay_datagrams_dropped_total{role=\"master\"}"), 0) << scrape;
}
