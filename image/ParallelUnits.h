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

// Holds the threads working on units while one thread waits (in a safe point, or in a
// pause between a decoder's rows): that thread holds the gate around its wait, the
// workers check it between units.
class UnitGate {
 public:
  void Hold() { Holding.store(true); }
  void Release() {
    Holding.store(false);
    if (Waiting.load() > 0) {
      std::lock_guard<std::mutex> lock(Mutex);
      Released.notify_all();
    }
  }
  void Check() {
    if (!Holding.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> lock(Mutex);
    Waiting.fetch_add(1);
    Released.wait(lock, [this] { return !Holding.load(); });
    Waiting.fetch_sub(1);
  }

 private:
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
  UnitGate* Gate = nullptr;
  // Passed by the calling thread before each of its units, the gate held meanwhile; without
  // one the calling thread checks the gate as the helpers do.
  const SafePoint* Point = nullptr;
  int Priority = 0;
  // Guarded by the pool: helpers still wanted, helpers that joined, helpers done.
  int Wanted = 0;
  int Joined = 0;
  int Finished = 0;
};

// Hands out the job's units to the calling thread (thread 0) and to up to `helpers` threads
// of a pool the process keeps, made as they are first needed: starting threads for every
// pass would cost more than a pass takes under Wine (about 12 ms for 14 threads). Returns
// once every unit is done.
void RunUnitJob(UnitJob& job, int helpers);

// A job of `work` over units 0 .. count - 1, run by RunUnitJob.
template <typename UnitWork>
void RunWork(int threads, int32_t count, UnitGate& gate, const SafePoint* point, UnitWork& work) {
  UnitJob job;
  job.Work = [](void* context, int32_t unit, int thread) { (*static_cast<UnitWork*>(context))(unit, thread); };
  job.Context = &work;
  job.Count = count;
  job.Gate = &gate;
  job.Point = point;
  RunUnitJob(job, threads - 1);
}

// Runs work(unit, thread) for unit 0 .. count - 1 on `threads` threads (the calling thread
// is thread 0, the others have numbers below `threads`), handing out units one at a time;
// the calling thread passes the safe point before each of its units, and helpers hold
// there while it waits. Units are independent, so the split cannot change a byte. Helpers
// run at the calling thread's priority. Several calls may run at once on different threads.
template <typename UnitWork>
void RunUnits(int threads, int32_t count, const SafePoint& safePoint, UnitWork work) {
  UnitGate gate;
  RunWork(threads, count, gate, safePoint.Wait ? &safePoint : nullptr, work);
}

// The same with a gate that another thread holds: every thread, the calling one too, checks
// it before each unit.
template <typename UnitWork>
void RunGatedUnits(int threads, int32_t count, UnitGate& gate, UnitWork work) {
  RunWork(threads, count, gate, nullptr, work);
}

// Work that one helper of the same pool does while the thread that started it goes on (the
// row resize beside the decoder that gives it rows); the work may run units itself.
class PoolTask {
 public:
  PoolTask() = default;
  ~PoolTask() { Join(); }
  PoolTask(const PoolTask&) = delete;
  PoolTask& operator=(const PoolTask&) = delete;

  // Hands run(context) to the pool, which then has at least `helpers` threads; the task
  // must not be running (Join first). It runs at the calling thread's priority.
  void Start(void (*run)(void*), void* context, int helpers);
  // Returns once the work is done; runs it on the calling thread when no helper has taken
  // it yet, so it never waits for a busy pool.
  void Join();

  // Guarded by the pool.
  enum class Stage : uint8_t { Idle, Queued, Running };
  Stage At = Stage::Idle;
  void (*Run)(void*) = nullptr;
  void* Context = nullptr;
  int Priority = 0;
};
