// The operator's side of both servers: the metrics text as Prometheus' own checker reads
// it, the HTTP port that serves it with health and readiness, and JSON log lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "servers/common/MetricsRegistry.h"
#include "servers/common/OperationsEndpoint.h"
#include "servers/common/StructuredLog.h"
#include "testkit/ScratchFolder.h"

namespace {

// Checks metrics rendering, bind address parsing, the operations HTTP port and JSON log lines in
// process, with real loopback sockets for the port. One sample registry, filled on first use,
// feeds both the rendering test and the port tests, so its values must stay fixed once filled. The
// rendered text is compared with expected lines and then piped through promtool, which the shell
// must be able to find. The port tests bind port 0 and ask the endpoint which port it got. The
// connecting helper returns a descriptor the caller must close, or a negative value on failure.
int ConnectLoopbackTcp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Runs Prometheus' promtool over `text`; returns its output, sets `passed`.
std::string PromtoolCheck(const std::string& text, bool& passed) {
  ScratchFolder folder("promtool");
  std::string input = folder.File("metrics.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before promtool opens it.
  std::ofstream(input) << text;
  // Folding stderr into stdout lets the pipe carry promtool's complaints into the failure message.
  std::string command = "promtool check metrics < '" + input + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    passed = false;
    return "cannot run promtool";
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // pclose waits for the shell and returns its status. If the shell cannot find promtool it exits
  // nonzero, so a missing tool fails the test instead of passing unnoticed.
  passed = pclose(pipe) == 0;
  return output;
}

MetricsRegistry& SampleRegistry() {
  static MetricsRegistry registry;
  static bool filled = false;
  // Without this guard each further call would add to the counters again, turning the forwarded
  // count from 3 into 6.
  if (!filled) {
    filled = true;
    registry.Counter("orvessa_test_events_total", "Events, by what became of them.", {{"result", "forwarded"}})
        .Add(3);
    // A label value from a peer: quotes, a backslash and a newline must not break the line.
    registry.Counter("orvessa_test_events_total", "Events, by what became of them.",
                     {{"result", "refused \"bad\\\nthing\""}})
        .Add();
    registry.Gauge("orvessa_test_busy_ratio", "Share of the time busy.").Set(0.25);
    registry.GaugeFunction("orvessa_test_rooms", "Rooms open.", [] { return 7.0; }, {{"role", "game"}});
    MetricHistogram& latency =
        registry.Histogram("orvessa_test_latency_seconds", "Latency.", {0.001, 0.01, 0.1});
    // One value falls at or below 0.001, two more by 0.01, one more by 0.1, and 2.0 exceeds the
    // last bound. The cumulative buckets are therefore 1, 3, 4 and, for +Inf, 5.
    for (double value : {0.0005, 0.005, 0.005, 0.05, 2.0}) latency.Observe(value);
  }
  return registry;
}

}  // namespace

TEST(MetricsText, RendersEveryKindAsPrometheusReadsIt) {
  std::string text = SampleRegistry().Render();
  EXPECT_NE(text.find("# TYPE orvessa_test_events_total counter\n"), std::string::npos) << text;
  EXPECT_NE(text.find("orvessa_test_events_total{result=\"forwarded\"} 3\n"), std::string::npos) << text;
  // Once the C++ escapes are removed, the expected label holds a backslash before each inner
  // quote, a doubled backslash, and a backslash followed by the letter n in place of the newline.
  EXPECT_NE(text.find("orvessa_test_events_total{result=\"refused \\\"bad\\\\\\nthing\\\"\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("orvessa_test_busy_ratio 0.25\n"), std::string::npos) << text;
  EXPECT_NE(text.find("orvessa_test_rooms{role=\"game\"} 7\n"), std::string::npos) << text;
  // Buckets are cumulative and end with +Inf, which equals the count.
  for (const char* line : {"orvessa_test_latency_seconds_bucket{le=\"0.001\"} 1\n",
                           "orvessa_test_latency_seconds_bucket{le=\"0.01\"} 3\n",
                           "orvessa_test_latency_seconds_bucket{le=\"0.1\"} 4\n",
                           "orvessa_test_latency_seconds_bucket{le=\"+Inf\"} 5\n",
                           "orvessa_test_latency_seconds_count 5\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  }
  bool passed = false;
  std::string verdict = PromtoolCheck(text, passed);
  EXPECT_TRUE(passed) << verdict << "\n" << text;
}

TEST(MetricsText, RefusesNamesPrometheusCannotRead) {
  MetricsRegistry registry;
  EXPECT_THROW(registry.Counter("2bad", "x"), std::invalid_argument);
  EXPECT_THROW(registry.Counter("bad-name", "x"), std::invalid_argument);
  // Prometheus reserves label names starting with two underscores for its own use.
  EXPECT_THROW(registry.Counter("ok_total", "x", {{"__reserved", "v"}}), std::invalid_argument);
  registry.Counter("same_total", "x");
  // A name keeps the kind it was first registered with, so asking for the same one as a gauge
  // throws.
  EXPECT_THROW(registry.Gauge("same_total", "x"), std::invalid_argument);
}

TEST(BindAddressText, TakesAddressesWithPortsOnly) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
  };
  // Brackets are required around IPv6 and refused around IPv4; without them the last colon in
  // ::1:9100 could belong to the address. Port 0 is valid and 65535 is the highest.
  for (const Case& c : {Case{"127.0.0.1:9100", true, "127.0.0.1", 9100}, Case{"[::1]:0", true, "::1", 0},
                        Case{"0.0.0.0:65535", true, "0.0.0.0", 65535}, Case{"127.0.0.1", false, "", 0},
                        Case{"::1:9100", false, "", 0}, Case{"127.0.0.1:65536", false, "", 0},
                        Case{"127.0.0.1:9x", false, "", 0}, Case{":9100", false, "", 0},
                        Case{"[]:9100", false, "", 0}, Case{"[127.0.0.1]:9100", false, "", 0}}) {
    BindAddress address;
    std::string mustBe;
    EXPECT_EQ(ParseBindAddress(c.text, address, mustBe), c.valid) << c.text;
    // Host and port are compared only after a successful parse; what a refused text leaves in them
    // is not pinned down.
    if (c.valid) {
      EXPECT_EQ(address.host, c.host) << c.text;
      EXPECT_EQ(address.port, c.port) << c.text;
    }
  }
}

TEST(OperationsPort, ServesMetricsHealthAndReadiness) {
  // Atomic because the test changes it while the endpoint's readiness callback may read it from
  // another thread.
  std::atomic<bool> ready{true};
  std::string error;
  auto endpoint = OperationsEndpoint::Start(
      BindAddress{"127.0.0.1", 0}, SampleRegistry(),
      [&ready](std::string& reason) {
        if (!ready) reason = "draining";
        return ready.load();
      },
      error);
  ASSERT_NE(endpoint, nullptr) << error;
  httplib::Client client("127.0.0.1", endpoint->Port());
  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->status, 200);
  EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // Byte equality holds only because nothing updates the sample registry between the scrape and
  // this second rendering.
  EXPECT_EQ(metrics->body, SampleRegistry().Render());

  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  auto readiness = client.Get("/readyz");
  ASSERT_TRUE(readiness);
  EXPECT_EQ(readiness->status, 200);
  ready = false;
  readiness = client.Get("/readyz");
  ASSERT_TRUE(readiness);
  EXPECT_EQ(readiness->status, 503);
  EXPECT_EQ(readiness->body, "not ready: draining\n");
  // Still alive while not ready: a supervisor must not restart a draining server.
  health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);

  auto other = client.Get("/admin");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  auto posted = client.Post("/metrics", "x", "text/plain");
  ASSERT_TRUE(posted);
  // Only success is ruled out; the exact refusal status is left open.
  EXPECT_NE(posted->status, 200);
}

TEST(OperationsPort, SilentConnectionsDoNotStopTheScrape) {
  std::string error;
  auto endpoint = OperationsEndpoint::Start(BindAddress{"127.0.0.1", 0}, SampleRegistry(),
                                            [](std::string&) { return true; }, error);
  ASSERT_NE(endpoint, nullptr) << error;
  // Far more connections than the port serves at once, each sending nothing.
  std::vector<int> sockets;
  for (int i = 0; i < 24; ++i) {
    int fd = ConnectLoopbackTcp(endpoint->Port());
    ASSERT_GE(fd, 0);
    sockets.push_back(fd);
  }
  httplib::Client client("127.0.0.1", endpoint->Port());
  // The scrape has to wait its turn behind the silent connections, so these limits must exceed the
  // time needed to cut off those ahead of it.
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(10, 0);
  // Each silent one is cut off after its second; the scrape is served after them.
  auto metrics = client.Get("/metrics");
  // Closed before the assertion, which returns from the test on failure and would leave the
  // descriptors open.
  for (int fd : sockets) close(fd);
  ASSERT_TRUE(metrics) << httplib::to_string(metrics.error());
  EXPECT_EQ(metrics->status, 200);
}

TEST(JsonLog, OneObjectPerLineWithPeersTextEscaped) {
  std::string line = JsonLogLine(LogLevel::Warning, "request_refused",
                                 {{"peer", "127.0.0.1:5000"},
                                  {"name", "a\nb\u2028c\u0085d\"e"},
                                  {"raw", std::string("\xff\xfe ok", 5)}});
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  // The first newline found must be the last character, which proves that the one inside the
  // peer's name was escaped.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and pass
  // this comparison.
  for (unsigned char c : line) EXPECT_LT(c, 0x80) << line;  // everything beyond ASCII is escaped
  // The ordered variant keeps keys as they appear in the line; the default json type sorts them,
  // which would defeat the order check at the end.
  auto parsed = nlohmann::ordered_json::parse(line);
  EXPECT_EQ(parsed["level"], "warning");
  EXPECT_EQ(parsed["event"], "request_refused");
  EXPECT_EQ(parsed["peer"], "127.0.0.1:5000");
  EXPECT_EQ(parsed["name"], "a\nb\u2028c\u0085d\"e");
  // Each of the two invalid bytes becomes its own replacement character, and the valid text after
  // them survives.
  EXPECT_EQ(parsed["raw"], "\uFFFD\uFFFD ok");
  std::string time = parsed["time"];
  // Ten characters of date, the T, twelve of time with milliseconds and the Z make 24.
  EXPECT_EQ(time.size(), 24u) << time;  // 2027-01-03T12:00:00.123Z
  EXPECT_EQ(time.back(), 'Z');
  std::vector<std::string> keys;
  for (auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "level", "event", "peer", "name", "raw"}));
}
