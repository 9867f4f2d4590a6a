// The game with threads of its own that use SDL at the moment the game's start-up starts
// its first threads: contention aimed at what SDL sets up once per process at its first
// use. Until that is settled before any thread starts, such a thread can leave SDL without
// the CPU's SIMD features for the rest of the run: other pixels at the edges of blended
// pictures, and music that fails to decode. Everything else is the game as it ships.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "app/GameMain.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStressThreads = 4;
// A start-up that starts no thread of its own (a developer start scene) is not waited for
// longer than this.
constexpr auto kPatience = std::chrono::seconds(5);

// SDL asks the CPU with CPUID several times in a row, and a thread that comes one CPUID
// after another is the one that spoils the answer: the threads go one CPUID apart.
Clock::duration OneCpuid() {
#if defined(__x86_64__) || defined(__i386__)
  constexpr int kSamples = 64;
  unsigned a = 0, b = 0, c = 0, d = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kSamples; ++i) __get_cpuid(0, &a, &b, &c, &d);
  return (Clock::now() - start) / kSamples;
#else
  return std::chrono::microseconds(1);
#endif
}

int ThreadsInProcess() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

void SpinUntil(Clock::time_point when) {
  while (Clock::now() < when) {
  }
}

// The threads watch the process until the game has started threads of its own, then
// each creates a picture as a decoding thread does first, one CPUID after the one before.
class StartupStress {
 public:
  StartupStress() {
    const Clock::duration step = OneCpuid();
    for (int i = 0; i < kStressThreads; ++i) {
      Threads.emplace_back([this, i, step] { Run(i, step); });
    }
  }
  ~StartupStress() {
    for (std::thread& thread : Threads) thread.join();
  }

 private:
  void Run(int index, Clock::duration step) {
    const int ours = kStressThreads + 1;
    const auto giveUp = Clock::now() + kPatience;
    if (index == 0) {
      while (ThreadsInProcess() <= ours && Clock::now() < giveUp) {
      }
      Seen = Clock::now();
      Go = true;
    } else {
      while (!Go && Clock::now() < giveUp) {
      }
    }
    if (!Go) return;
    SpinUntil(Seen.load() + index * step);
    SDL_FreeSurface(SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888));
  }

  std::atomic<bool> Go{false};
  std::atomic<Clock::time_point> Seen{};
  std::vector<std::thread> Threads;
};

}  // namespace

int main(int argc, char** argv) {
  StartupStress stress;
  return GameMain(argc, argv);
}
