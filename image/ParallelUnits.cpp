#include "image/ParallelUnits.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

namespace {

// The helper threads of every RunUnits in the process. They wait for jobs and take part in
// the oldest one that still wants helpers.
class UnitPool {
 public:
  static UnitPool& Shared() {
    static UnitPool* pool = new UnitPool;  // never destroyed: its threads end with the process
    return *pool;
  }

  void Run(UnitJob& job, int helpers) {
    if (helpers > 0) {
      std::lock_guard<std::mutex> lock(Mutex);
      Grow(helpers);
      job.Wanted = std::min<int>(helpers, static_cast<int>(Threads.size()));
      if (job.Wanted > 0) {
        Jobs.push_back(&job);
        Arrived.notify_all();
      }
    }
    for (;;) {
      job.Gate->Pass();
      const int32_t unit = job.Next.fetch_add(1);
      if (unit >= job.Count) break;
      job.Work(job.Context, unit, 0);
    }
    std::unique_lock<std::mutex> lock(Mutex);
    // Helpers that have not joined by now would find nothing left to do.
    Jobs.erase(std::remove(Jobs.begin(), Jobs.end(), &job), Jobs.end());
    job.Wanted = 0;
    Ended.wait(lock, [&] { return job.Finished == job.Joined; });
  }

 private:
  // Called with the mutex held.
  void Grow(int helpers) {
    while (static_cast<int>(Threads.size()) < helpers) {
      try {
        Threads.emplace_back([this] { Help(); });
      } catch (...) {
        return;  // fewer helpers (no thread or no memory for one); the units all get done
      }
    }
  }

  void Help() {
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
      Arrived.wait(lock, [this] { return !Jobs.empty(); });
      UnitJob& job = *Jobs.front();
      const int thread = ++job.Joined;
      if (job.Joined == job.Wanted) Jobs.pop_front();
      lock.unlock();
      platform::SetCurrentThreadPriority(job.Priority);
      for (;;) {
        job.Gate->Check();
        const int32_t unit = job.Next.fetch_add(1);
        if (unit >= job.Count) break;
        job.Work(job.Context, unit, thread);
      }
      lock.lock();
      ++job.Finished;
      Ended.notify_all();
    }
  }

  std::mutex Mutex;
  std::condition_variable Arrived, Ended;
  std::deque<UnitJob*> Jobs;
  std::vector<std::thread> Threads;
};

}  // namespace

void RunUnitJob(UnitJob& job, int helpers) {
  job.Priority = platform::CurrentThreadPriority();
  UnitPool::Shared().Run(job, helpers);
}
