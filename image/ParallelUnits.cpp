#include "image/ParallelUnits.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

namespace {

// The helper threads of every RunUnits and PoolTask in the process. They wait for work and
// take part in the oldest job that still wants helpers, else run the oldest task.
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
      if (job.Point) {
        job.Gate->Hold();
        (*job.Point)();
        job.Gate->Release();
      } else {
        job.Gate->Check();
      }
      const int32_t unit = job.Next.fetch_add(1);
      if (unit >= job.Count) break;
      job.Work(job.Context, unit, 0);
    }
    // A job without helpers touches nothing shared: the read-ahead's threads each convert
    // a file alone, a job every few rows, and a contended lock would cost each of them a
    // call to the system (to the server under Wine).
    if (helpers <= 0) return;
    std::unique_lock<std::mutex> lock(Mutex);
    // Helpers that have not joined by now would find nothing left to do.
    Jobs.erase(std::remove(Jobs.begin(), Jobs.end(), &job), Jobs.end());
    job.Wanted = 0;
    Ended.wait(lock, [&] { return job.Finished == job.Joined; });
  }

  void Start(PoolTask& task, int helpers) {
    std::lock_guard<std::mutex> lock(Mutex);
    Grow(std::max(1, helpers));
    task.At = PoolTask::Stage::Queued;
    Tasks.push_back(&task);
    Arrived.notify_all();
  }

  void Join(PoolTask& task) {
    std::unique_lock<std::mutex> lock(Mutex);
    if (task.At == PoolTask::Stage::Queued) {
      Tasks.erase(std::remove(Tasks.begin(), Tasks.end(), &task), Tasks.end());
      task.At = PoolTask::Stage::Idle;
      lock.unlock();
      task.Run(task.Context);
      return;
    }
    TaskEnded.wait(lock, [&] { return task.At == PoolTask::Stage::Idle; });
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
    // The priority this helper runs at: set anew only when a job or task wants another.
    int priority = platform::CurrentThreadPriority();
    auto runAt = [&priority](int wanted) {
      if (wanted == priority) return;
      platform::SetCurrentThreadPriority(wanted);
      priority = wanted;
    };
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
      Arrived.wait(lock, [this] { return !Jobs.empty() || !Tasks.empty(); });
      if (Jobs.empty()) {
        PoolTask& task = *Tasks.front();
        Tasks.pop_front();
        task.At = PoolTask::Stage::Running;
        lock.unlock();
        runAt(task.Priority);
        task.Run(task.Context);
        lock.lock();
        task.At = PoolTask::Stage::Idle;
        TaskEnded.notify_all();
        continue;
      }
      UnitJob& job = *Jobs.front();
      const int thread = ++job.Joined;
      if (job.Joined == job.Wanted) Jobs.pop_front();
      lock.unlock();
      runAt(job.Priority);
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
  std::condition_variable Arrived, Ended, TaskEnded;
  std::deque<UnitJob*> Jobs;
  std::deque<PoolTask*> Tasks;
  std::vector<std::thread> Threads;
};

}  // namespace

void RunUnitJob(UnitJob& job, int helpers) {
  // Asking for the priority is a call to the system (to the server under Wine), which a
  // job that the calling thread does alone does not need.
  if (helpers > 0) job.Priority = platform::CurrentThreadPriority();
  UnitPool::Shared().Run(job, helpers);
}

void PoolTask::Start(void (*run)(void*), void* context, int helpers) {
  Run = run;
  Context = context;
  Priority = platform::CurrentThreadPriority();
  UnitPool::Shared().Start(*this, helpers);
}

void PoolTask::Join() { UnitPool::Shared().Join(*this); }
