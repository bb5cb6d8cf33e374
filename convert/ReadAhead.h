#pragma once
// Decoding ahead: while the worker resizes and writes the current file, helper threads
// load the next ones (decode, 24-bit rows, turned upright), so a batch does not wait on
// one decoder at a time; for outputs whose encoding takes longest (EncodesAhead) they make
// the output files' bytes too, so those are encoded side by side. Nothing of it shows: the
// worker takes each picture or output when its file becomes current, and goes through
// that file's steps, messages and questions then.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/SourcePicture.h"

// Helper threads for this processor (platform::FileHelperThreads).
int ReadAheadThreads();

// What the loads in flight and the pictures that wait for their turn may hold together,
// each load counted at its peak: memory a 32-bit process has beside a conversion at the
// limit of the size rule. Batches of 12-megapixel photos go as fast with 256 MB as with
// 512 MB, on every number of helpers.
constexpr uint64_t ReadAheadBudgetBytes = uint64_t(256) << 20;

class ReadAhead {
 public:
  // `helpers` threads, at the calling thread's priority; with 0 every picture is loaded
  // when it is taken.
  ReadAhead(const ProcessState& state, ProgressView& view, int helpers,
            uint64_t budgetBytes = ReadAheadBudgetBytes);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  int Helpers() const { return static_cast<int>(Threads.size()); }
  // Offers a file for loading ahead, files in list order. One whose header declares no
  // size, or whose load needs more than the whole budget at its peak, is left to be
  // loaded when taken. Its output is made ahead after the load only if the budget has
  // room for that peak then (a helper does not wait for memory holding a picture).
  void Offer(int index, const std::string& path);
  // The picture of file `index`: the one loaded ahead, after waiting for a load in flight;
  // else loaded here and now.
  SourcePicture Take(int index, const std::string& path);
  // Starts nothing more and drops what waits; returns once no load runs.
  void Stop();
  // Loads begun on helper threads so far.
  int Started();

 private:
  enum class SlotState { Waiting, Loading, Done };
  struct Slot {
    int Index = 0;
    std::string Path;
    uint64_t Bytes = 0;
    SlotState State = SlotState::Waiting;
    SourcePicture Result;
  };

  void Help(int priority);
  // The stop of an encoding ahead (a WebpStop): the run is interrupted or Stop drops
  // what is made. A pause holds the helper here.
  static bool EncodingStopped(const void* context);
  // The first waiting slot that the budget lets start now, or null.
  Slot* NextToStart();
  Slot* Find(int index);

  const ProcessState& State;
  ProgressView& View;
  const uint64_t Budget;
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<Slot> Slots;
  uint64_t HeldBytes = 0;
  bool Stopping = false;
  std::atomic<bool> Dropping{false};  // Stopping, read without the lock
  int StartedLoads = 0;
  std::vector<std::thread> Threads;
};
