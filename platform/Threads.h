#pragma once
// Thread priority of the calling thread, so helper threads can run at the priority
// of the thread that starts them (the worker's lowest priority on Windows).
namespace platform {
int CurrentThreadPriority();
void SetCurrentThreadPriority(int priority);
}  // namespace platform
