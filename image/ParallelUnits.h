#pragma once
// Work split into independent units and shared by a few threads: the resampler's passes and
// the turning of pictures. The calling thread takes part, so work that could get no helper
// still gets done.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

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

// One call of RunUnits as the shared helper threads see it.
struct UnitJob {
  void (*Work)(void* context, int32_t unit, int thread) = nullptr;
  void* Context = nullptr;
  int32_t Count = 0;
  std::atomic<int32_t> Next{0};
  SafePointGate* Gate = nullptr;
  int Priority = 0;
  // Guarded by the pool: helpers still wanted, helpers that joined, helpers done.
  int Wanted = 0;
  int Joined = 0;
  int Finished = 0;
};

// Hands out the job's units to the calling thread (thread 0, which passes the safe point
// before each unit) and to up to `helpers` threads of a pool the process keeps, made as
// they are first needed: starting threads for every pass would cost more than a pass
// takes under Wine (about 12 ms for 14 threads). Returns once every unit is done.
void RunUnitJob(UnitJob& job, int helpers);

// Runs work(unit, thread) for unit 0 .. count - 1 on `threads` threads (the calling thread
// is thread 0, the others have numbers below `threads`), handing out units one at a time;
// the calling thread passes the safe point before each of its units, and helpers hold
// there while it waits. Units are independent, so the split cannot change a byte. Helpers
// run at the calling thread's priority. Several calls may run at once on different threads.
template <typename UnitWork>
void RunUnits(int threads, int32_t count, const SafePoint& safePoint, UnitWork work) {
  SafePointGate gate(safePoint);
  UnitJob job;
  job.Work = [](void* context, int32_t unit, int thread) { (*static_cast<UnitWork*>(context))(unit, thread); };
  job.Context = &work;
  job.Count = count;
  job.Gate = &gate;
  RunUnitJob(job, threads - 1);
}
