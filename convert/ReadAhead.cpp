#include "convert/ReadAhead.h"

#include <algorithm>

#include "convert/OutputPicture.h"
#include "platform/Threads.h"

namespace {

// A pause holds a helper between rows of a resize too.
void HelperWait(void* view) { static_cast<ProgressView*>(view)->HelperSafePoint(); }

// Pictures of this many pixels or more are resized on every core by the helper that
// converts them too: one alone would otherwise hold the batch back.
constexpr int64_t SharedPicturePixels = int64_t(48) << 20;

}  // namespace

bool ReadAhead::HelperGoesOn(void* context) {
  const ReadAhead& ahead = *static_cast<const ReadAhead*>(context);
  ahead.View.HelperSafePoint();
  return !ahead.Dropping.load() && !ahead.State.Interrupted.load() && !ahead.State.Terminated.load();
}

bool ReadAhead::EncodingStopped(const void* context) { return !HelperGoesOn(const_cast<void*>(context)); }

int ReadAheadThreads() { return platform::FileHelperThreads(); }

ReadAhead::ReadAhead(const ProcessState& state, ProgressView& view, int helpers, uint64_t budgetBytes)
    : State(state), View(view), Budget(budgetBytes) {
  const int priority = platform::CurrentThreadPriority();
  for (int i = 0; i < helpers; ++i) {
    try {
      Threads.emplace_back([this, priority] { Help(priority); });
    } catch (...) {
      break;  // fewer helpers; what they do not load is loaded when taken
    }
  }
}

ReadAhead::~ReadAhead() { Stop(); }

void ReadAhead::Offer(int index, const std::string& path) {
  if (Threads.empty()) return;
  // A conversion is counted at its peak until it is done, then at the picture it made;
  // one whose output is encoded ahead at that encoding's peak from the start, where the
  // budget can hold it.
  const DeclaredConversion declared = ReadDeclaredConversion(path, State);
  if (declared.WorkBytes == 0 || declared.WorkBytes > Budget) return;
  const uint64_t encoding = DeclaredEncodeAheadBytes(declared, State);
  const uint64_t bytes = encoding > declared.WorkBytes && encoding <= Budget ? encoding : declared.WorkBytes;
  std::lock_guard<std::mutex> lock(Mutex);
  if (Stopping) return;
  Slot slot;
  slot.Index = index;
  slot.Path = path;
  slot.Bytes = bytes;
  slot.Threads = declared.Width * declared.Height >= SharedPicturePixels ? 0 : 1;
  Slots.push_back(std::move(slot));
  Changed.notify_all();
}

ReadAhead::Slot* ReadAhead::Find(int index) {
  for (Slot& s : Slots)
    if (s.Index == index) return &s;
  return nullptr;
}

ReadAhead::Slot* ReadAhead::NextToStart() {
  for (Slot& s : Slots) {
    if (s.State != SlotState::Waiting) continue;
    // In list order: a later file does not pass one that waits for memory.
    return HeldBytes + s.Bytes <= Budget ? &s : nullptr;
  }
  return nullptr;
}

void ReadAhead::Help(int priority) {
  platform::SetCurrentThreadPriority(priority);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(Mutex);
      Changed.wait(lock, [this] { return Stopping || NextToStart(); });
      if (Stopping) return;
    }
    // A pause holds the helpers here, before they start a file.
    View.HelperSafePoint();
    std::unique_lock<std::mutex> lock(Mutex);
    if (Stopping) return;
    Slot* slot = NextToStart();
    if (!slot) continue;
    slot->State = SlotState::Loading;
    HeldBytes += slot->Bytes;
    ++StartedLoads;
    const int index = slot->Index;
    const std::string path = slot->Path;
    const FileWork work{RowControl{&HelperGoesOn, this}, SafePoint{&HelperWait, &View}, slot->Threads};
    lock.unlock();
    ConvertedFile converted = ConvertFile(path, State, work);
    // Its output file is made here too when the memory for it can be counted now; else
    // the worker writes it from the picture.
    const uint64_t encodeBytes = EncodeAheadBytes(converted, State);
    if (encodeBytes > 0) {
      lock.lock();
      slot = Find(index);
      const bool room = !Stopping && HeldBytes - slot->Bytes + encodeBytes <= Budget;
      if (room) {
        HeldBytes = HeldBytes - slot->Bytes + encodeBytes;
        slot->Bytes = encodeBytes;
      }
      lock.unlock();
      if (room) EncodeAhead(converted, path, State, work, WebpStop{&EncodingStopped, this});
    }
    lock.lock();
    // The slot is still there: only Take removes a slot in flight, after it is done, and
    // Stop waits for this conversion.
    slot = Find(index);
    HeldBytes -= slot->Bytes;
    slot->Bytes = std::min(slot->Bytes, ConvertedBytes(converted));
    HeldBytes += slot->Bytes;
    slot->Result = std::move(converted);
    slot->State = SlotState::Done;
    Changed.notify_all();
  }
}

ConvertedFile ReadAhead::Take(int index, const std::string& path, const FileWork& work) {
  std::unique_lock<std::mutex> lock(Mutex);
  Slot* slot = Find(index);
  if (slot && slot->State == SlotState::Loading) {
    Changed.wait(lock, [&] { return Find(index)->State == SlotState::Done; });
    slot = Find(index);
  }
  ConvertedFile result;
  bool loaded = false;
  if (slot) {
    if (slot->State == SlotState::Done) {
      result = std::move(slot->Result);
      HeldBytes -= slot->Bytes;
      loaded = true;
    }
    Slots.erase(Slots.begin() + (slot - &Slots.front()));
    Changed.notify_all();
  }
  lock.unlock();
  return loaded ? std::move(result) : ConvertFile(path, State, work);
}

void ReadAhead::Stop() {
  {
    std::unique_lock<std::mutex> lock(Mutex);
    Stopping = true;
    Dropping = true;
    Changed.notify_all();
    // Conversions in flight end on their own; what they made is dropped below.
    Changed.wait(lock, [this] {
      return std::none_of(Slots.begin(), Slots.end(), [](const Slot& s) { return s.State == SlotState::Loading; });
    });
    Slots.clear();
    HeldBytes = 0;
  }
  for (std::thread& t : Threads)
    if (t.joinable()) t.join();
}

int ReadAhead::Started() {
  std::lock_guard<std::mutex> lock(Mutex);
  return StartedLoads;
}
