// The worker thread object on its own: suspended start, priority, body and end
// handler on the thread, self-release.
#include "ui/WorkerThread_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

TEST(WorkerThread, RunsBodyThenEndHandlerOnItsThreadAndReleasesItself) {
  auto token = std::make_shared<int>(0);  // held only by the object's handlers
  std::atomic<bool> bodyRan{false};
  std::atomic<DWORD> bodyThread{0}, endThread{0};
  std::atomic<bool> finishedAtEnd{false};
  int data = 42;
  HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ui::WorkerThread* worker = nullptr;

  worker = ui::WorkerThread::CreateSuspended(
      &data,
      [&, token](void* d) {
        bodyThread = GetCurrentThreadId();
        bodyRan = *static_cast<int*>(d) == 42;
        return 7;
      },
      [&, token] {
        endThread = GetCurrentThreadId();
        finishedAtEnd = worker->Finished();
        SetEvent(ended);
      });
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(token.use_count(), 3);
  Sleep(100);
  EXPECT_FALSE(bodyRan.load()) << "created suspended";
  worker->SetPriority(THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(worker->Priority(), THREAD_PRIORITY_LOWEST);
  const DWORD id = worker->ThreadId();
  EXPECT_NE(id, GetCurrentThreadId());

  worker->Resume();
  ASSERT_EQ(WaitForSingleObject(ended, 10000), WAIT_OBJECT_0);
  // The object (and with it its handlers) goes right after the end handler.
  for (int i = 0; i < 500 && token.use_count() > 1; ++i) Sleep(10);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_TRUE(bodyRan.load());
  EXPECT_EQ(bodyThread.load(), id);
  EXPECT_EQ(endThread.load(), id);
  EXPECT_TRUE(finishedAtEnd.load());
  CloseHandle(ended);
}

}  // namespace
