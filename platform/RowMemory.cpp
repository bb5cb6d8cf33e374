// Row memory: blocks of a megabyte and more that are given back are kept for the next
// rows of about their size. Fresh memory costs far more than clearing a used block (under
// Wine a fresh 36 MB block costs 24 ms on one thread and twice that on four at once, its
// clearing 3 ms), and a batch asks for blocks of the same few sizes file after file.
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/BitmapServices.h"
#include "platform/RowMemory.h"

namespace platform {

namespace {

// Each block starts with its capacity; the rows follow, 16-byte aligned as the system's
// block is.
constexpr size_t HeaderBytes = 16;
constexpr size_t SmallestKept = size_t(1) << 20;
// What kept blocks may hold together: the rasters of a few photos in flight, small beside
// what a 32-bit process has, and given up whenever an allocation would fail.
constexpr size_t MostKept = size_t(128) << 20;

struct KeptBlocks {
  std::mutex Lock;
  std::deque<char*> Blocks;  // oldest first
  size_t Bytes = 0;
};

KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;  // never destroyed: rows may outlive statics
  return *kept;
}

size_t& CapacityOf(char* block) { return *reinterpret_cast<size_t*>(block); }

// A kept block that holds `bytes` without wasting more than a quarter of it, or null.
char* TakeKept(size_t bytes) {
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.Lock);
  auto best = kept.Blocks.end();
  for (auto it = kept.Blocks.begin(); it != kept.Blocks.end(); ++it) {
    const size_t capacity = CapacityOf(*it);
    if (capacity >= bytes && capacity - bytes <= bytes / 4 && (best == kept.Blocks.end() || capacity < CapacityOf(*best)))
      best = it;
  }
  if (best == kept.Blocks.end()) return nullptr;
  char* block = *best;
  kept.Blocks.erase(best);
  kept.Bytes -= CapacityOf(block);
  return block;
}

void FreeKept() {
  KeptBlocks& kept = Kept();
  std::deque<char*> blocks;
  {
    std::lock_guard<std::mutex> hold(kept.Lock);
    blocks.swap(kept.Blocks);
    kept.Bytes = 0;
  }
  for (char* block : blocks) SystemFreeBlock(block);
}

}  // namespace

void* AllocateZeroedRows(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX - HeaderBytes) return nullptr;
  if (bytes >= SmallestKept) {
    if (char* block = TakeKept(bytes)) {
      std::memset(block + HeaderBytes, 0, bytes);
      return block + HeaderBytes;
    }
  }
  char* block = static_cast<char*>(SystemZeroedBlock(HeaderBytes + bytes));
  if (!block && bytes >= SmallestKept) {
    FreeKept();
    block = static_cast<char*>(SystemZeroedBlock(HeaderBytes + bytes));
  }
  if (!block) return nullptr;
  CapacityOf(block) = bytes;
  return block + HeaderBytes;
}

void FreeRows(void* rows) {
  if (!rows) return;
  char* block = static_cast<char*>(rows) - HeaderBytes;
  const size_t capacity = CapacityOf(block);
  if (capacity < SmallestKept || capacity > MostKept) {
    SystemFreeBlock(block);
    return;
  }
  std::deque<char*> dropped;
  {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.Lock);
    kept.Blocks.push_back(block);
    kept.Bytes += capacity;
    while (kept.Bytes > MostKept) {
      dropped.push_back(kept.Blocks.front());
      kept.Bytes -= CapacityOf(kept.Blocks.front());
      kept.Blocks.pop_front();
    }
  }
  for (char* old : dropped) SystemFreeBlock(old);
}

}  // namespace platform
