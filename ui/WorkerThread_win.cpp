#include "ui/WorkerThread_win.h"

#include <process.h>

namespace ui {

WorkerThread* WorkerThread::CreateSuspended(void* data, Body body, EndHandler onEnd) {
  auto* worker = new WorkerThread(data, std::move(body), std::move(onEnd));
  unsigned id = 0;
  // The C runtime's thread start, so its per-thread data is set up and released.
  uintptr_t handle = _beginthreadex(nullptr, 0, &WorkerThread::Run, worker, CREATE_SUSPENDED, &id);
  if (handle == 0) {
    delete worker;
    return nullptr;
  }
  worker->thread_ = reinterpret_cast<HANDLE>(handle);
  worker->threadId_ = id;
  return worker;
}

void WorkerThread::SetPriority(int priority) {
  if (thread_) SetThreadPriority(thread_, priority);
}

int WorkerThread::Priority() const {
  return thread_ ? GetThreadPriority(thread_) : THREAD_PRIORITY_ERROR_RETURN;
}

void WorkerThread::Resume() { ResumeThread(thread_); }

unsigned __stdcall WorkerThread::Run(void* self) {
  auto* worker = static_cast<WorkerThread*>(self);
  const int exitCode = worker->body_ ? worker->body_(worker->data_) : 0;
  worker->finished_.store(true);
  CloseHandle(worker->thread_);
  worker->thread_ = nullptr;
  if (worker->onEnd_) worker->onEnd_();
  delete worker;
  return static_cast<unsigned>(exitCode);
}

}  // namespace ui
