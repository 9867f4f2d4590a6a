// The relay's load as admission reads it, against a real relay process that another
// process keeps from its core: the time it waits for the core must count, or it would go
// on taking rooms it cannot serve in time.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"
#include "servers/relay/load/ThreadCoreTime.h"

using namespace orv::relay_server;

namespace op = orv::wire::relay::op;
namespace rc = orv::wire::relay::rc;

namespace {

bool PinThreadToCpu(pid_t tid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(tid, sizeof set, &set) == 0;
}

// Threads that spin on one CPU until destroyed.
class CpuHogs {
 public:
  CpuHogs(int cpu, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, cpu] {
        PinThreadToCpu(0, cpu);
        // Back to the normal priority where allowed, should the test itself run niced.
        setpriority(PRIO_PROCESS, 0, 0);
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~CpuHogs() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace

// The relay does almost no work of its own here, so a working share alone would stay near
// zero and let every room in; it is refused only because the wait for its core is counted.
TEST(RelayLoadSignal, TimeKeptFromItsCoreRefusesNewRooms) {
  if (!ThreadCoreTime().Read()) GTEST_SKIP() << "this kernel does not count per-thread core time";
  RelayProcess relay({"--max-busy", "40"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  EXPECT_EQ(Reserve(relay.MasterPort(), op::CreateRoom, "Before").returnCode, rc::Ok) << "a core of its own";

  // The relay below every ordinary thread on one CPU, beside spinning threads. The idle
  // class rather than a nice value: a test itself run niced leaves too few nice steps
  // between the two for the spinners to keep the relay waiting once it wakes.
  const int cpu = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) - 1;
  ASSERT_TRUE(PinThreadToCpu(relay.Pid(), cpu));
  const sched_param idle{.sched_priority = 0};
  ASSERT_EQ(sched_setscheduler(relay.Pid(), SCHED_IDLE, &idle), 0);
  int16_t answer = rc::Ok;
  {
    CpuHogs hogs(cpu, 2);
    // Each load window is half a second; a refusal is due within a few of them.
    for (int attempt = 0; attempt < 20 && answer == rc::Ok; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      answer = Reserve(relay.MasterPort(), op::CreateRoom, "Contended" + std::to_string(attempt)).returnCode;
    }
  }
  EXPECT_EQ(answer, rc::ServerFull) << relay.Log();
  ASSERT_TRUE(relay.WaitForLog("refused room Contended")) << relay.Log();
  std::smatch shares;
  const std::string log = relay.Log();
  ASSERT_TRUE(std::regex_search(log, shares, std::regex(R"(busy (\d+)%, of which waiting for a core (\d+)%)")))
      << log;
  EXPECT_GE(std::stoi(shares[1]), 40);
  EXPECT_GE(std::stoi(shares[2]), 20) << "the wait for the core, not the relay's own work, filled it";
}
