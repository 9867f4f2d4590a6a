/*
 * Runs queued functions on a small set of background threads. Queue appends to a shared deque and
 * wakes one thread, and Run takes the oldest entry. Mutex guards Work and Stopping but not
 * Threads, so Start, Stop and Queue must not overlap one another.
 */
#include "platform/sdl/DecodeWorkers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sdl/SdlFirstUse.h"

namespace {

// A scene's backdrop and iris mask, its two largest pictures, decode side by side on two
// cores.
constexpr int kThreads = 2;

class Workers {
 public:
  ~Workers() { Stop(); }

  void Start() {
    if (!Threads.empty()) return;
    SettleSdlFirstUse();
    Stopping = false;
    try {
      for (int i = 0; i < kThreads; ++i) Threads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // The threads that did start are enough.
    }
  }

  void Stop() {
    {
      // Without the lock, a thread that had just found nothing to do but was not yet asleep could
      // miss the wake-up, and join would wait forever.
      std::lock_guard<std::mutex> lock(Mutex);
      Stopping = true;
    }
    Wake.notify_all();
    for (std::thread& thread : Threads) thread.join();
    Threads.clear();
  }

  bool Queue(std::function<void()> work) {
    if (Threads.empty()) return false;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Work.push_back(std::move(work));
    }
    Wake.notify_one();
    return true;
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock<std::mutex> lock(Mutex);
        Wake.wait(lock, [this] { return Stopping || !Work.empty(); });
        // Stopping alone does not end a thread: it leaves only once the queue is empty.
        if (Work.empty()) return;
        work = std::move(Work.front());
        Work.pop_front();
      }
      // Runs with the lock released, so the other thread can take work meanwhile.
      work();
    }
  }

  std::mutex Mutex;
  std::condition_variable Wake;
  std::deque<std::function<void()>> Work;
  bool Stopping = false;
  std::vector<std::thread> Threads;
};

Workers& TheWorkers() {
  static Workers workers;
  return workers;
}

}  // namespace

void StartDecodeWorkers() { TheWorkers().Start(); }

void StopDecodeWorkers() { TheWorkers().Stop(); }

bool QueueDecodeWork(std::function<void()> work) { return TheWorkers().Queue(std::move(work)); }
