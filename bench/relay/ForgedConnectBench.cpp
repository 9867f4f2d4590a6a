// Real connects of an address while a forger sends connects in that address's name and
// reads nothing back: the share of the real ones the relay never counted connected, their
// median time to connect, and the relay's CPU, at growing forged rates, each against the
// same relay with no forger in the same run. With --before PATH, another build of the
// relay is measured beside this one, for before/after figures.
//
// Options: relay_forged_connect_bench --help.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/OptionTable.h"
#include "bench/support/Measures.h"
#include "tests/servers/relay/ForgedConnects.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

// The address worn, as in the relay's hostile tests: honest bench processes use 127.0.0.1.
constexpr char kVictim[] = "127.0.0.2";
// The relay's CPU is read over this much of a forged flood; the system counts it in ticks
// of 10 ms.
constexpr auto kCpuWindow = std::chrono::seconds(3);

struct Options {
  std::vector<size_t> rates = {2500, 5000, 10000, 20000, 200000, 2000000};
  int connects = 20;
  int timeoutMs = 1000;
  std::string before;
};

struct Figures {
  size_t rate = 0;
  int tried = 0;
  int failed = 0;
  double medianMs = 0;
  double cpuMsPerSecond = 0;  // the relay's
};

// One step: the forger at rate (none for 0), the real connects made while it runs.
Figures Measure(const RelayProcess& relay, size_t rate, const Options& options) {
  Figures figures{.rate = rate};
  std::unique_ptr<ConnectForger> forger;
  if (rate > 0) forger = std::make_unique<ConnectForger>(std::vector<std::string>{kVictim}, relay.GamePort(), rate);
  // Time for the forger to take every place the address has.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpuBefore = ProcessCpuSeconds(relay.Pid());
  std::this_thread::sleep_for(kCpuWindow);
  figures.cpuMsPerSecond =
      (ProcessCpuSeconds(relay.Pid()) - cpuBefore) * 1000 / std::chrono::duration<double>(kCpuWindow).count();
  const RealConnects real = MakeRealConnects(relay, relay.GamePort(), kVictim, options.connects,
                                             std::chrono::milliseconds(options.timeoutMs));
  figures.tried = real.tried;
  figures.failed = real.failed;
  if (!real.connectedMs.empty()) figures.medianMs = Median(real.connectedMs);
  forger.reset();
  // The forged connects still pending time out before the next step.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  return figures;
}

std::vector<Figures> MeasureRelay(const std::string& label, const std::string& binary, const Options& options) {
  RelayProcess relay({}, binary);
  if (!relay.Started()) {
    std::fprintf(stderr, "the %s relay did not start:\n%s", label.c_str(), relay.Log().c_str());
    return {};
  }
  std::vector<Figures> all;
  all.push_back(Measure(relay, 0, options));
  for (const size_t rate : options.rates) all.push_back(Measure(relay, rate, options));
  std::printf("%s relay: %d real connects a step, %d ms each at most\n", label.c_str(), options.connects,
              options.timeoutMs);
  std::printf("  %12s %8s %12s %10s %14s %10s\n", "forged B/s", "failed", "median ms", "vs quiet", "relay CPU ms/s",
              "vs quiet");
  const Figures& quiet = all.front();
  for (const Figures& f : all) {
    const double share = f.tried > 0 ? 100.0 * f.failed / f.tried : 0;
    std::printf("  %12zu %7.0f%% %12.2f %9.2fx %14.1f %9.2fx\n", f.rate, share, f.medianMs,
                quiet.medianMs > 0 && f.medianMs > 0 ? f.medianMs / quiet.medianMs : 0, f.cpuMsPerSecond,
                quiet.cpuMsPerSecond > 0 ? f.cpuMsPerSecond / quiet.cpuMsPerSecond : 0);
  }
  return all;
}

OptionReader RateList(std::vector<size_t>& rates) {
  return [&rates](std::string_view text, std::string& mustBe) {
    std::vector<size_t> read;
    while (!text.empty()) {
      const size_t comma = text.find(',');
      const std::string_view item = text.substr(0, comma);
      size_t value = 0;
      const auto [stop, error] = std::from_chars(item.data(), item.data() + item.size(), value);
      if (item.empty() || error != std::errc() || stop != item.data() + item.size() || value == 0) {
        mustBe = "bytes a second above 0, comma-separated";
        return false;
      }
      read.push_back(value);
      text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    if (read.empty()) {
      mustBe = "bytes a second above 0, comma-separated";
      return false;
    }
    rates = read;
    return true;
  };
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  OptionTable table("relay_forged_connect_bench",
                    "Real connects of one address while a forger sends connects in its name and reads\n"
                    "nothing: failures, time to connect and the relay's CPU, against no forger.");
  table
      .Value("--rates", "LIST",
             "forged bytes a second, comma-separated (default\n2500,5000,10000,20000,200000,2000000)",
             RateList(options.rates))
      .Value("--connects", "N", "real connects a step (default 20)", OptionNumber(options.connects, 1, 10000))
      .Value("--timeout-ms", "MS", "time a real connect has (default 1000)",
             OptionNumber(options.timeoutMs, 10, 60000))
      .Value("--before", "RELAY", "also run this older relay binary, for a before/after comparison",
             OptionNonEmptyText(options.before));
  const ParsedCommandLine parsed = table.Parse(argc, argv);
  if (parsed.outcome == CommandLineOutcome::Help) {
    std::fputs(table.Help().c_str(), stdout);
    return 0;
  }
  if (parsed.outcome == CommandLineOutcome::Error) {
    std::fputs(table.ErrorLine(parsed.error).c_str(), stderr);
    return 2;
  }
  std::vector<Figures> before;
  if (!options.before.empty()) {
    before = MeasureRelay("before", options.before, options);
    if (before.empty()) return 1;
  }
  const std::vector<Figures> now = MeasureRelay("this", ORVESSA_RELAY_BINARY, options);
  if (now.empty()) return 1;
  if (!before.empty()) {
    std::printf("this relay against the before relay, step by step:\n");
    std::printf("  %12s %16s %18s\n", "forged B/s", "failed (before)", "relay CPU (x before)");
    for (size_t i = 0; i < now.size() && i < before.size(); ++i) {
      std::printf("  %12zu %7d (%6d) %17.2fx\n", now[i].rate, now[i].failed, before[i].failed,
                  before[i].cpuMsPerSecond > 0 ? now[i].cpuMsPerSecond / before[i].cpuMsPerSecond : 0);
    }
  }
  return 0;
}
