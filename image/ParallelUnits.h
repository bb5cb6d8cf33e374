#pragma once
// Work split into independent units and shared by a few threads: the resampler's passes and
// the turning of pictures. The calling thread takes part, so work that could get no helper
// still gets done.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "image/Resampler.h"
#include "platform/Threads.h"

// Holds helper threads while the calling thread waits in its safe point.
class SafePointGate {
 public:
  explicit SafePointGate(const SafePoint& safePoint) : Point(safePoint) {}

  // Calling thread, between rows.
  void Pass() {
    if (!Point.Wait) return;
    Holding.store(true);
    Point();
    Holding.store(false);
    if (Waiting.load() > 0) {
      std::lock_guard<std::mutex> lock(Mutex);
      Released.notify_all();
    }
  }

  // Helper threads, between rows.
  void Check() {
    if (!Holding.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> lock(Mutex);
    Waiting.fetch_add(1);
    Released.wait(lock, [this] { return !Holding.load(); });
    Waiting.fetch_sub(1);
  }

 private:
  const SafePoint& Point;
  std::atomic<bool> Holding{false};
  std::atomic<int> Waiting{0};
  std::mutex Mutex;
  std::condition_variable Released;
};

// Runs work(unit, thread) for unit 0 .. count - 1 on `threads` threads (the calling thread
// is thread 0), handing out units one at a time; the calling thread passes the safe point
// before each of its units, and helpers hold there while it waits. Units are independent,
// so the split cannot change a byte. Helpers run at the calling thread's priority.
template <typename UnitWork>
void RunUnits(int threads, int32_t count, const SafePoint& safePoint, UnitWork work) {
  std::atomic<int32_t> next{0};
  SafePointGate gate(safePoint);
  std::vector<std::thread> helpers;
  if (threads > 1) {
    const int priority = platform::CurrentThreadPriority();
    helpers.reserve(threads - 1);
    for (int t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back([&, t, priority] {
          platform::SetCurrentThreadPriority(priority);
          for (;;) {
            gate.Check();
            const int32_t unit = next.fetch_add(1);
            if (unit >= count) return;
            work(unit, t);
          }
        });
      } catch (...) {
        break;  // fewer helpers (no thread or no memory for one); the units all get done
      }
    }
  }
  for (;;) {
    gate.Pass();
    const int32_t unit = next.fetch_add(1);
    if (unit >= count) break;
    work(unit, 0);
  }
  for (std::thread& h : helpers) h.join();
}
