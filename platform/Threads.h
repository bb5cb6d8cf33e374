#pragma once
// Thread priority of the calling thread, so helper threads can run at the priority
// of the thread that starts them (the worker's lowest priority on Windows).
namespace platform {
// Threads that convert the next files beside the worker on this processor: one fewer than
// its cores, at most 16, none on one core. Each converts a file on its own, and a batch
// goes faster with every core they take (bench/batch's pictrim_read_ahead_bench).
int FileHelperThreads();
int CurrentThreadPriority();
void SetCurrentThreadPriority(int priority);
}  // namespace platform
