#pragma once
// Thread priority of the calling thread, so helper threads can run at the priority
// of the thread that starts them (the worker's lowest priority on Windows).
namespace platform {
// Threads that decode the next files beside the worker on this processor: one fewer than
// its cores, at most 4, none on one core. BMP and JPEG batches gain little past 2, PNG
// ones up to 4, whose decoding takes several times as long as the resize (bench/batch's
// pictrim_read_ahead_bench).
int FileHelperThreads();
int CurrentThreadPriority();
void SetCurrentThreadPriority(int priority);
}  // namespace platform
