#pragma once
// Converting ahead: while the worker writes the current file, helper threads convert the
// next ones (decode and resize into their output pictures, ConvertFile), so a batch does
// not wait on one file at a time; for outputs whose encoding takes longest (EncodesAhead)
// they make the output files' bytes too, so those are encoded side by side. Nothing of it
// shows: the worker takes each converted file when its turn comes, and goes through that
// file's steps, messages and questions then.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/FileConversion.h"

// Helper threads for this processor (platform::FileHelperThreads).
int ReadAheadThreads();

// What the conversions in flight and the files that wait for their turn may hold
// together, each conversion counted at its peak: memory a 32-bit process has beside a
// conversion at the limit of the size rule.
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
  // Offers a file for converting ahead, files in list order. One whose header declares no
  // size, or whose conversion needs more than the whole budget at its peak, is left to be
  // converted when taken. Its output file is encoded ahead after the conversion only if
  // the budget has room for that peak then (a helper does not wait for memory holding a
  // picture).
  void Offer(int index, const std::string& path);
  // File `index` converted: the one converted ahead, after waiting for a conversion in
  // flight; else converted here and now with `work`.
  ConvertedFile Take(int index, const std::string& path, const FileWork& work);
  // Starts nothing more and drops what waits; returns once no conversion runs.
  void Stop();
  // Conversions begun on helper threads so far.
  int Started();

 private:
  enum class SlotState { Waiting, Loading, Done };
  struct Slot {
    int Index = 0;
    std::string Path;
    uint64_t Bytes = 0;
    int Threads = 1;  // of its resize (FileWork::Threads)
    SlotState State = SlotState::Waiting;
    ConvertedFile Result;
  };

  void Help(int priority);
  // Whether a helper's work goes on (a RowControl): not when the run is stopped or Stop
  // drops what is made. A pause holds the helper here.
  static bool HelperGoesOn(void* context);
  // The stop of an encoding ahead (a WebpStop), by the same rule.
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
