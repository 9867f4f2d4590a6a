// The game with threads of its own that use SDL at the moment the game's start-up starts
// its first threads: contention aimed at what SDL sets up once per process at its first
// use. Until that is settled before any thread starts, such a thread can leave SDL without
// the CPU's SIMD features for the rest of the run: other pixels at the edges of blended
// pictures, and music that fails to decode. Everything else is the game as it ships.
#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "app/GameMain.h"

namespace {

using Clock = std::chrono::steady_clock;

// As many as a loaded two-core machine runs at once.
constexpr int kStressThreads = 2;
// Long enough for every woken thread to be running when the first of them begins.
constexpr auto kWakeUp = std::chrono::microseconds(200);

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

// When the game starts its first thread, the start-up's first, the threads each ask SDL
// what the CPU can do, as its blitters and audio converters do at their first use, one
// CPUID after the one before, while the game waits for them.
class StartupStress {
 public:
  StartupStress() : Step(OneCpuid()) {
    for (int i = 0; i < kStressThreads; ++i) Threads.emplace_back([this, i] { Run(i); });
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait(lock, [this] { return Waiting == kStressThreads; });
  }
  ~StartupStress() {
    Release();
    for (std::thread& thread : Threads) thread.join();
  }

  // Lets the threads go, the first time only, and waits until they are done.
  void Burst() {
    if (!Release()) return;
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait(lock, [this] { return Done == kStressThreads; });
  }

 private:
  bool Release() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      if (Released) return false;
      Released = true;
      Start = Clock::now() + kWakeUp;
    }
    Changed.notify_all();
    return true;
  }

  void Run(int index) {
    Clock::time_point at;
    {
      std::unique_lock<std::mutex> lock(Mutex);
      ++Waiting;
      Changed.notify_all();
      Changed.wait(lock, [this] { return Released; });
      at = Start + index * Step;
    }
    while (Clock::now() < at) {
    }
    SDL_HasSSE2();
    {
      std::lock_guard<std::mutex> lock(Mutex);
      ++Done;
    }
    Changed.notify_all();
  }

  const Clock::duration Step;
  std::mutex Mutex;
  std::condition_variable Changed;
  int Waiting = 0, Done = 0;
  bool Released = false;
  Clock::time_point Start{};
  std::vector<std::thread> Threads;
};

StartupStress* TheStress = nullptr;

}  // namespace

// Every thread of the program starts here, in front of the C library's pthread_create:
// the stress's own as they are made, then the game's.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                              void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (TheStress) TheStress->Burst();
  return create(thread, attributes, run, argument);
}

int main(int argc, char** argv) {
  StartupStress stress;
  TheStress = &stress;
  return GameMain(argc, argv);
}
