// An honest reader's latency on orvessa-ranking while 100 slow clients are open, each
// from its own address and sending one byte of its request every 2.5 s, as a ratio
// against the same reader with no slow clients, measured in the same run. Given the
// path of another orvessa-ranking build (say, an older one), measures it the same way
// for comparison:
//   build/bench/ranking-slow-clients-bench [OTHER_ORVESSA_RANKING]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/ranking/RankingTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSlowClients = 100;
constexpr auto kSlowInterval = 2500ms;
constexpr int kReads = 200;
// A reader that waits this long counts as not served; after a few such waits the
// run stops, since a server that starves one reader starves them all.
constexpr auto kReadTimeout = 10s;
constexpr int kTimeoutsBeforeGivingUp = 3;

struct Latencies {
  std::vector<double> ms;  // of the answered reads, sorted
  int attempted = 0;
  int timedOut = 0;

  double Percentile(double p) const {
    if (ms.empty()) return -1;
    std::size_t at = static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1) + 0.5);
    return ms[at];
  }
};

Latencies MeasureReader(int port) {
  Latencies result;
  const std::string request = "GET /api/top?limit=10 HTTP/1.1\r\nHost: bench\r\n\r\n";
  for (int i = 0; i < kReads && result.timedOut < kTimeoutsBeforeGivingUp; ++i) {
    ++result.attempted;
    auto start = Clock::now();
    RawReply reply = RawExchangeFrom("127.0.0.2", port, request, false, kReadTimeout);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (reply.status == 200) {
      result.ms.push_back(ms);
    } else {
      ++result.timedOut;
    }
  }
  std::sort(result.ms.begin(), result.ms.end());
  return result;
}

struct ServerFigures {
  std::string label;
  Latencies quiet;
  Latencies underSlowClients;
  bool started = false;
};

ServerFigures MeasureServer(const std::string& label, const std::string& binary) {
  ServerFigures figures{label, {}, {}, false};
  ScratchFolder dir{"ranking"};
  RankingServerProcess server(dir.File("scores.db"), dir.File("server"));
  if (!binary.empty()) server.UseBinary(binary);
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "ranking-slow-clients-bench: %s: %s\n", label.c_str(), error.c_str());
    return figures;
  }
  figures.started = true;
  // Warm up the first reads of the database and the render cache.
  MeasureReader(server.port());
  figures.quiet = MeasureReader(server.port());
  {
    SlowRequestClients slow(server.port(), kSlowClients, kSlowInterval);
    if (static_cast<int>(slow.fds().size()) != kSlowClients) {
      std::fprintf(stderr, "ranking-slow-clients-bench: only %zu slow clients connected\n",
                   slow.fds().size());
    }
    // Every slow request has started and sent more than once.
    std::this_thread::sleep_for(kSlowInterval * 2);
    figures.underSlowClients = MeasureReader(server.port());
  }
  return figures;
}

void PrintRow(const std::string& label, const char* phase, const Latencies& l, const Latencies& base) {
  auto cell = [](double ms) {
    char text[32];
    if (ms < 0) return std::string("-");
    std::snprintf(text, sizeof text, "%.2f", ms);
    return std::string(text);
  };
  auto ratio = [](double value, double baseline) {
    char text[32];
    if (value < 0 || baseline <= 0) return std::string("-");
    std::snprintf(text, sizeof text, "%.2fx", value / baseline);
    return std::string(text);
  };
  std::string served = std::to_string(l.ms.size()) + "/" + std::to_string(l.attempted);
  if (l.timedOut > 0) {
    served += " (" + std::to_string(l.timedOut) + " waited " +
              std::to_string(std::chrono::seconds(kReadTimeout).count()) + " s)";
  }
  std::printf("%-10s %-22s %-20s %9s %9s %9s %10s %10s\n", label.c_str(), phase, served.c_str(),
              cell(l.Percentile(0.5)).c_str(), cell(l.Percentile(0.99)).c_str(),
              cell(l.ms.empty() ? -1 : l.ms.back()).c_str(),
              ratio(l.Percentile(0.5), base.Percentile(0.5)).c_str(),
              ratio(l.Percentile(0.99), base.Percentile(0.99)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> servers = {{"this", ""}};
  if (argc > 1) servers.emplace_back("other", argv[1]);

  std::printf("ranking-slow-clients-bench: %d reads of /api/top, one at a time; %d slow clients "
              "sending a byte every %.1f s\n",
              kReads, kSlowClients, std::chrono::duration<double>(kSlowInterval).count());
  std::vector<ServerFigures> results;
  for (const auto& [label, binary] : servers) results.push_back(MeasureServer(label, binary));

  std::printf("\n%-10s %-22s %-20s %9s %9s %9s %10s %10s\n", "server", "run", "answered", "p50 ms",
              "p99 ms", "max ms", "p50 ratio", "p99 ratio");
  int status = 0;
  for (const ServerFigures& f : results) {
    if (!f.started) {
      status = 1;
      continue;
    }
    PrintRow(f.label, "no slow clients", f.quiet, f.quiet);
    PrintRow(f.label, "100 slow clients", f.underSlowClients, f.quiet);
  }
  std::printf("(ratios: the same reader against the same server with no slow clients, this run; "
              "load average now %.2f)\n",
              [] {
                double load = 0;
                if (FILE* file = std::fopen("/proc/loadavg", "r")) {
                  if (std::fscanf(file, "%lf", &load) != 1) load = 0;
                  std::fclose(file);
                }
                return load;
              }());
  return status;
}
