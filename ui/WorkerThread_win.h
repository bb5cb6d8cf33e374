#pragma once
// The worker thread object: made suspended, runs its body once on its own thread,
// then its end handler on the same thread, and releases itself.
#include <windows.h>

#include <atomic>
#include <functional>

namespace ui {

class WorkerThread {
 public:
  using Body = std::function<int(void* data)>;
  using EndHandler = std::function<void()>;

  // A suspended thread that will run `body(data)`, mark itself finished, close its
  // handle, run `onEnd` and delete this object. Null when no thread can be made.
  static WorkerThread* CreateSuspended(void* data, Body body, EndHandler onEnd);

  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Only while the thread has not finished (before Resume, or while it is known to
  // be waiting): once it has finished the object may be gone.
  void SetPriority(int priority);
  int Priority() const;
  DWORD ThreadId() const { return threadId_; }
  bool Finished() const { return finished_.load(); }

  // Starts the thread. The object must not be touched afterwards unless the caller
  // knows that the thread is still running.
  void Resume();

 private:
  WorkerThread(void* data, Body body, EndHandler onEnd)
      : data_(data), body_(std::move(body)), onEnd_(std::move(onEnd)) {}
  ~WorkerThread() = default;
  static unsigned __stdcall Run(void* self);

  void* data_;
  Body body_;
  EndHandler onEnd_;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  std::atomic<bool> finished_{false};
};

}  // namespace ui
