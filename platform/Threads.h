#pragma once
// Thread priority of the calling thread, so helper threads can run at the priority
// of the thread that starts them (the worker's lowest priority on Windows).
namespace platform {
int CurrentThreadPriority();
void SetCurrentThreadPriority(int priority);

// What a thread that decodes pictures needs while it lives: COM, set up for it alone, for
// the system's picture service on Windows; nothing on the host.
class DecoderThreadScope {
 public:
  DecoderThreadScope();
  ~DecoderThreadScope();
  DecoderThreadScope(const DecoderThreadScope&) = delete;
  DecoderThreadScope& operator=(const DecoderThreadScope&) = delete;

 private:
  bool Initialised = false;
};
}  // namespace platform
