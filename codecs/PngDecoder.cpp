#include "codecs/PngDecoder.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "codecs/ByteOrder.h"
#include "platform/RasterLayout.h"
#include "platform/Threads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the row converters read pixels as little-endian words"
#endif

namespace {

constexpr uint8_t Signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

constexpr uint32_t ChunkCode(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}
constexpr uint32_t ChunkIhdr = ChunkCode("IHDR");
constexpr uint32_t ChunkPlte = ChunkCode("PLTE");
constexpr uint32_t ChunkIdat = ChunkCode("IDAT");
constexpr uint32_t ChunkIend = ChunkCode("IEND");
constexpr uint32_t ChunkTrns = ChunkCode("tRNS");

// Raster plus row buffers of one decode: the program's budget for rasters.
constexpr uint64_t MaxDecodeBytes = platform::RasterBudgetBytes;
// Bytes readable after each scanline buffer: the filters load whole 4- or 8-byte
// words at a row's last pixel.
constexpr size_t RowSlack = 16;
// The image data are read from the stream this much at a time.
constexpr size_t PieceBytes = size_t(64) << 10;
// The largest chunk read whole, before the image data: a palette and its CRC.
constexpr uint64_t MaxHeldChunkBytes = 3 * 256 + 4;
// zlib's inflate state (some 7 KB) and its 32 KB window.
constexpr uint64_t InflateBytes = uint64_t(40) << 10;
// What the heap adds to the blocks of a row decode (the allocator's headers and rounding).
constexpr uint64_t BlockOverheadBytes = 8 * 32;

// A row decode inflates on a helper thread beside its rows (unfiltering, converting and
// giving them) once the picture has this many pixels, 32 Mi. Below it the helper saves
// little: the inflate takes most of a decode (nine tenths for a 12-megapixel photo), and
// under Wine starting the thread and waiting for the first block cost some milliseconds
// (bench/png's png_rows_bench); small pictures are also what the read-ahead decodes
// several at a time, a thread each, where a helper only adds threads. And the ring stays
// within about a fiftieth of the picture the decode gives, as all its buffers do.
constexpr uint64_t InflateBesidePixels = uint64_t(32) << 20;
// The helper inflates into a ring of two blocks of scanlines, each of at most BlockRows
// scanlines, BlockBytes bytes and a quarter of the picture's rows (at least one scanline):
// the calling thread is quicker than inflate, so it is done with one block before the
// other is filled, and every hand-over costs a wake-up (dear under Wine), so that two
// large blocks beat more small ones; a picture of few rows still goes round the ring.
constexpr size_t RingBlocks = 2;
constexpr size_t BlockRows = 64;
constexpr size_t BlockBytes = size_t(1) << 20;
// The heap a helper thread takes beside the ring (the thread's own state, and its
// thread-local storage where the platform puts that on the heap).
constexpr uint64_t HelperThreadBytes = uint64_t(4) << 10;

unsigned ProcessorThreads() {
  static const unsigned threads = std::thread::hardware_concurrency();
  return threads;
}

// How a row decode of a picture of these sides and scanlines of `scanline` bytes (without
// their filter type) inflates: beside the rows (Beside, in blocks of Rows scanlines
// `Stride` bytes apart) or on the calling thread. A scanline longer than a block is
// inflated on the calling thread.
struct RowPlan {
  bool Beside = false;
  size_t Rows = 0;
  size_t Stride = 0;
};

RowPlan PlanRows(uint64_t width, uint64_t height, uint64_t scanline, PngInflateThread where) {
  RowPlan plan;
  const uint64_t stride = scanline + 1 + RowSlack;
  if (where == PngInflateThread::Calling || stride > BlockBytes) return plan;
  if (where == PngInflateThread::Automatic && (ProcessorThreads() < 2 || width * height < InflateBesidePixels))
    return plan;
  plan.Beside = true;
  plan.Stride = size_t(stride);
  plan.Rows = size_t(std::min<uint64_t>({BlockRows, BlockBytes / stride, (height + 3) / 4}));
  return plan;
}

// Memory whose allocation failure is an answer, not an exception.
class ByteBlock {
 public:
  ByteBlock() = default;
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;
  ~ByteBlock() { Release(); }

  // At least `bytes` (at least 1) of memory; the contents are not kept when it grows.
  bool Reserve(size_t bytes) {
    if (bytes <= Capacity && Data) return true;
    Release();
    Data = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!Data) return false;
    Capacity = bytes;
    return true;
  }
  // Exactly `bytes` of zeros.
  bool Zeroed(size_t bytes) {
    Release();
    Data = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!Data) return false;
    Capacity = bytes;
    return true;
  }
  void Release() {
    std::free(Data);
    Data = nullptr;
    Capacity = 0;
  }
  bool Held() const { return Data != nullptr; }

  uint8_t* Data = nullptr;
  size_t Capacity = 0;
};

// ---------------------------------------------------------------------------------
// Row converters: one unfiltered scanline (PNG sample order) to `count` output pixels.

using RowConverter = void (*)(const uint8_t* src, uint8_t* dst, uint32_t count);

// Sub-byte samples, most significant bits first, one output byte each.
template <int Depth>
void ExpandSamples(const uint8_t* src, uint8_t* dst, uint32_t count) {
  constexpr int PerByte = 8 / Depth;
  constexpr unsigned Max = (1u << Depth) - 1;
  uint32_t x = 0;
  for (; x + PerByte <= count; x += PerByte) {
    const unsigned v = *src++;
    for (int k = 0; k < PerByte; ++k) dst[x + k] = uint8_t((v >> (8 - Depth * (k + 1))) & Max);
  }
  if (x < count) {
    const unsigned v = *src;
    for (int k = 0; x < count; ++k, ++x) dst[x] = uint8_t((v >> (8 - Depth * (k + 1))) & Max);
  }
}

void CopySamples(const uint8_t* src, uint8_t* dst, uint32_t count) { std::memcpy(dst, src, count); }

// The first byte of every `Step` bytes: 16-bit grey, grey with alpha.
template <int Step>
void TakeFirstByte(const uint8_t* src, uint8_t* dst, uint32_t count) {
  for (uint32_t x = 0; x < count; ++x) dst[x] = src[Step * x];
}

// Truecolour pixels read as one little-endian word R,G,B,next, byte-swapped and shifted
// to B,G,R,0 and written as a word: the 0 lands on the next pixel's first byte, which
// the next step overwrites. The last pixel goes byte by byte so that nothing beyond
// either row is read or written.
// Step: 3 bytes a pixel (RGB) or 4 (RGBA, the alpha byte skipped).
template <int Step>
void Rgb8ToBgr(const uint8_t* src, uint8_t* dst, uint32_t count) {
  for (uint32_t x = 1; x < count; ++x, src += Step, dst += 3) {
    uint32_t v;
    std::memcpy(&v, src, 4);
    v = __builtin_bswap32(v) >> 8;
    std::memcpy(dst, &v, 4);
  }
  dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
}

// 16-bit truecolour: the high (first) byte of red, green and blue.
template <int Step>
void Rgb16ToBgr(const uint8_t* src, uint8_t* dst, uint32_t count) {
  for (uint32_t x = 1; x < count; ++x, src += Step, dst += 3) {
    const uint32_t v = uint32_t(src[4]) | uint32_t(src[2]) << 8 | uint32_t(src[0]) << 16;
    std::memcpy(dst, &v, 4);
  }
  dst[0] = src[4], dst[1] = src[2], dst[2] = src[0];
}

// ---------------------------------------------------------------------------------
// Opacity of one unfiltered scanline, `count` pixels written `step` bytes apart: the
// alpha sample (its high byte at 16 bits), or from tRNS, 0 where a pixel equals the key
// (grey and truecolour, compared at the full depth) and the index's entry of the table
// (palette; 255 past its end).

struct Transparency {
  bool Given = false;
  uint16_t Key[3] = {};  // grey, or red, green, blue
  uint8_t Table[256] = {};
};

// The sample of pixel x of a scanline at a depth of 1 to 16 bits and `samples` a pixel.
inline uint32_t SampleAt(const uint8_t* src, uint32_t x, uint32_t depth, uint32_t samples, uint32_t k) {
  if (depth == 8) return src[samples * x + k];
  if (depth == 16) return uint32_t(src[2 * (samples * x + k)]) << 8 | src[2 * (samples * x + k) + 1];
  const uint32_t perByte = 8 / depth;
  const uint32_t shift = 8 - depth * (x % perByte + 1);
  return (src[x / perByte] >> shift) & ((1u << depth) - 1);
}

void AlphaOfScanline(const uint8_t* src, uint8_t* dst, uint32_t count, size_t step, uint8_t colourType,
                     uint32_t depth, const Transparency& t) {
  switch (colourType) {
    case 4:
      for (uint32_t x = 0; x < count; ++x) dst[x * step] = src[(depth / 8) * (2 * x + 1)];
      return;
    case 6:
      for (uint32_t x = 0; x < count; ++x) dst[x * step] = src[(depth / 8) * (4 * x + 3)];
      return;
    case 0:
      for (uint32_t x = 0; x < count; ++x) dst[x * step] = SampleAt(src, x, depth, 1, 0) == t.Key[0] ? 0 : 255;
      return;
    case 2:
      for (uint32_t x = 0; x < count; ++x) {
        const bool key = SampleAt(src, x, depth, 3, 0) == t.Key[0] && SampleAt(src, x, depth, 3, 1) == t.Key[1] &&
                         SampleAt(src, x, depth, 3, 2) == t.Key[2];
        dst[x * step] = key ? 0 : 255;
      }
      return;
    case 3:
      for (uint32_t x = 0; x < count; ++x) dst[x * step] = t.Table[SampleAt(src, x, depth, 1, 0)];
      return;
  }
}

// ---------------------------------------------------------------------------------
// Filters, undone in place. `cur` and `prev` point at the scanline bytes (after the
// filter-type byte); `len` is the scanline length, a multiple of Step for Step > 1.

inline uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  if (pb <= pc) return uint8_t(b);
  return uint8_t(c);
}

void UnfilterUp(uint8_t* cur, const uint8_t* prev, size_t len) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= len; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), _mm_add_epi8(x, b));
  }
#endif
  for (; i < len; ++i) cur[i] = uint8_t(cur[i] + prev[i]);
}

template <int Step>
void UnfilterSubScalar(uint8_t* cur, const uint8_t*, size_t len) {
  for (size_t i = Step; i < len; ++i) cur[i] = uint8_t(cur[i] + cur[i - Step]);
}

template <int Step>
void UnfilterAverageScalar(uint8_t* cur, const uint8_t* prev, size_t len) {
  const size_t first = len < size_t(Step) ? len : size_t(Step);
  for (size_t i = 0; i < first; ++i) cur[i] = uint8_t(cur[i] + (prev[i] >> 1));
  for (size_t i = Step; i < len; ++i) cur[i] = uint8_t(cur[i] + ((cur[i - Step] + prev[i]) >> 1));
}

template <int Step>
void UnfilterPaethScalar(uint8_t* cur, const uint8_t* prev, size_t len) {
  const size_t first = len < size_t(Step) ? len : size_t(Step);
  for (size_t i = 0; i < first; ++i) cur[i] = uint8_t(cur[i] + prev[i]);
  for (size_t i = Step; i < len; ++i)
    cur[i] = uint8_t(cur[i] + PaethPredictor(cur[i - Step], prev[i], prev[i - Step]));
}

// Steps 1 and 2 one byte at a time: keep the byte to the left in a register, so the
// chain does not wait on a store.
template <>
void UnfilterSubScalar<1>(uint8_t* cur, const uint8_t*, size_t len) {
  uint8_t a = 0;
  for (size_t i = 0; i < len; ++i) cur[i] = a = uint8_t(cur[i] + a);
}

#if defined(__SSE2__)
// One pixel of Step bytes in the low bytes of a register. Loads of 3 and 6 bytes take
// a whole word: the row buffers have slack after every row. Stores are exact.
template <int Step>
inline __m128i LoadPixel(const uint8_t* p) {
  if constexpr (Step <= 4) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  } else {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
}

template <int Step>
inline void StorePixel(uint8_t* p, __m128i v) {
  if constexpr (Step <= 4) {
    const int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, Step);
  } else if constexpr (Step == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
    alignas(16) uint8_t t[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    std::memcpy(p, t, Step);
  }
}

template <int Step>
void UnfilterSubSse2(uint8_t* cur, const uint8_t*, size_t len) {
  __m128i a = _mm_setzero_si128();
  for (size_t i = 0; i < len; i += Step) {
    a = _mm_add_epi8(LoadPixel<Step>(cur + i), a);
    StorePixel<Step>(cur + i, a);
  }
}

template <int Step>
void UnfilterAverageSse2(uint8_t* cur, const uint8_t* prev, size_t len) {
  // avg_epu8 rounds up; taking back the low bit of a ^ b makes it (a + b) >> 1.
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  for (size_t i = 0; i < len; i += Step) {
    const __m128i b = LoadPixel<Step>(prev + i);
    const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(LoadPixel<Step>(cur + i), avg);
    StorePixel<Step>(cur + i, a);
  }
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Paeth on all bytes of a pixel at once, in 16-bit lanes: p - a = b - c, p - b = a - c
// and p - c = (b - c) + (a - c); ties go to a, then b, as in the scalar predictor.
template <int Step>
void UnfilterPaethSse2(uint8_t* cur, const uint8_t* prev, size_t len) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;
  for (size_t i = 0; i < len; i += Step) {
    const __m128i b = _mm_unpacklo_epi8(LoadPixel<Step>(prev + i), zero);
    __m128i pa = _mm_sub_epi16(b, c);
    __m128i pb = _mm_sub_epi16(a, c);
    __m128i pc = _mm_add_epi16(pa, pb);
    pa = Abs16(pa), pb = Abs16(pb), pc = Abs16(pc);
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i pred =
        Select(_mm_cmpeq_epi16(smallest, pa), a, Select(_mm_cmpeq_epi16(smallest, pb), b, c));
    const __m128i r = _mm_add_epi8(LoadPixel<Step>(cur + i), _mm_packus_epi16(pred, pred));
    StorePixel<Step>(cur + i, r);
    a = _mm_unpacklo_epi8(r, zero);
    c = b;
  }
}
#endif

using FilterFunction = void (*)(uint8_t* cur, const uint8_t* prev, size_t len);

// Sub, Up, Average and Paeth for one filter step.
struct FilterSet {
  FilterFunction Sub, Up, Average, Paeth;
};

template <int Step>
constexpr FilterSet FiltersFor() {
#if defined(__SSE2__)
  if constexpr (Step >= 3)
    return {UnfilterSubSse2<Step>, UnfilterUp, UnfilterAverageSse2<Step>, UnfilterPaethSse2<Step>};
#endif
  return {UnfilterSubScalar<Step>, UnfilterUp, UnfilterAverageScalar<Step>, UnfilterPaethScalar<Step>};
}

FilterSet FiltersForStep(uint32_t step) {
  switch (step) {
    case 1: return FiltersFor<1>();
    case 2: return FiltersFor<2>();
    case 3: return FiltersFor<3>();
    case 4: return FiltersFor<4>();
    case 6: return FiltersFor<6>();
    default: return FiltersFor<8>();
  }
}

// ---------------------------------------------------------------------------------

struct Adam7Pass {
  uint32_t FirstRow, FirstColumn, RowStep, ColumnStep;
};
// Column steps and first columns are the column masks 0x80, 0x08, 0x88, 0x22, 0xAA,
// 0x55 and 0xFF of the seven passes.
constexpr Adam7Pass Adam7Passes[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                      {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
constexpr Adam7Pass WholeImage = {0, 0, 1, 1};

// The scanlines of a row decode that inflates beside its rows. The helper thread fills the
// blocks in turn and hands each over; the calling thread takes them in the same order,
// unfilters and gives their rows, and hands each back. The counts, the end and the chunks
// read are guarded by the mutex; a block belongs to one thread at a time.
class InflateRing {
 public:
  struct Block {
    ByteBlock Bytes;
    size_t Rows = 0;  // scanlines filled
    // The scanline whose inflating read the end of the zlib stream, and the stream's check
    // value (Adler-32 of every scanline up to that one's end); past the block when none did.
    size_t EndsAt = 0;
    uint32_t Trailer = 0;
    // For each scanline: how many chunks of image data must be read to their end (CRC
    // checked, next header read) for a fault found in it to count as found: those the
    // helper had read when the scanline was inflated, and the one it was in.
    uint64_t Settles[BlockRows] = {};
  };
  // What the calling thread tells the helper: go on; stop inflating and read the chunk it
  // is in to its end; stop at once.
  enum Order : int { Go, Settle, Stop };

  InflateRing() = default;
  InflateRing(const InflateRing&) = delete;
  InflateRing& operator=(const InflateRing&) = delete;
  ~InflateRing() { StopAndJoin(); }

  bool Allocate(size_t blockBytes) {
    for (Block& b : Blocks)
      if (!b.Bytes.Zeroed(blockBytes)) return false;
    return true;
  }
  // Runs run() on a thread of its own; false when none can be started.
  template <typename Run>
  bool Start(Run run) {
    try {
      Thread = std::thread(run);
      return true;
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  void StopAndJoin() {
    if (!Thread.joinable()) return;
    Tell(Stop);
    Thread.join();
  }

  // --- the helper's side
  Order Told() const { return Order(Orders.load(std::memory_order_relaxed)); }
  // The next block to fill, once the calling thread has handed it back; none when told
  // to stop or settle.
  Block* Empty() {
    std::unique_lock<std::mutex> lock(Mutex);
    Freed.wait(lock, [this] { return Filled - Returned < RingBlocks || Told() != Go; });
    return Told() != Go ? nullptr : &Blocks[Filled % RingBlocks];
  }
  // The block Empty gave is filled; `chunks` read to their end so far.
  void Hand(uint64_t chunks) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      ++Filled;
      Chunks = chunks;
    }
    Ready.notify_one();
  }
  // Nothing more comes: `settled`, every scanline was inflated and the image data read
  // to their end.
  void End(bool settled, uint64_t chunks) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Ended = true;
      AllSettled = settled;
      Chunks = chunks;
    }
    Ready.notify_one();
  }

  // --- the calling thread's side
  // The next filled block, in turn; none once the helper ended before filling it.
  Block* Next() {
    std::unique_lock<std::mutex> lock(Mutex);
    Ready.wait(lock, [this] { return Filled > Returned || Ended; });
    return Filled > Returned ? &Blocks[Returned % RingBlocks] : nullptr;
  }
  // The block Next gave goes back to the helper.
  void Return() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      ++Returned;
    }
    Freed.notify_one();
  }
  // Whether `chunks` chunks are read to their end: at once when the helper has read them,
  // else it is told to stop inflating and read the chunk it is in to its end.
  bool Settled(uint64_t chunks) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      if (Chunks >= chunks) return true;
    }
    Tell(Settle);
    std::unique_lock<std::mutex> lock(Mutex);
    Ready.wait(lock, [this] { return Ended; });
    return Chunks >= chunks;
  }
  // Once the helper ends after the last block: whether the image data were read to
  // their end.
  bool Finish() {
    std::unique_lock<std::mutex> lock(Mutex);
    Ready.wait(lock, [this] { return Ended; });
    return AllSettled;
  }

 private:
  void Tell(Order order) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Orders.store(order, std::memory_order_relaxed);
    }
    Freed.notify_one();
  }

  Block Blocks[RingBlocks];
  std::thread Thread;
  std::mutex Mutex;
  std::condition_variable Ready;  // a block filled, or the end
  std::condition_variable Freed;  // a block handed back, or an order
  // Read by the helper between scanlines and pieces without the mutex; changed under it.
  std::atomic<int> Orders{Go};
  uint64_t Filled = 0, Returned = 0;
  uint64_t Chunks = 0;
  bool Ended = false;
  bool AllSettled = false;
};

// The working state of one decode. Its destructor is the one clean-up.
class PngDecode {
 public:
  PngDecode(ReadStream& stream, bool keepAlpha) : Stream(stream), KeepAlpha(keepAlpha) {}
  PngDecode(const PngDecode&) = delete;
  PngDecode& operator=(const PngDecode&) = delete;
  ~PngDecode() { CleanUp(); }

  int Run(BitmapPtr& result);
  int RunRows(RowSink& sink, PngInflateThread where);

 private:
  bool Read(void* buffer, size_t count);
  uint64_t Remaining() const { return Size - Pos; }
  bool ReadChunkHeader();
  bool ReadChunkData();
  // Chunk types are names of four letters whose case carries meaning: compared exactly.
  bool IsChunk(uint32_t code) const { return ChunkType == code; }

  int ReadSignatureAndHeader();
  int ReadHeader();
  int ReadChunksBeforeImage();
  int ChooseLayout();
  int CreateRaster();
  int StartImageData();
  int DecodeImageData();
  int DecodePass(const Adam7Pass& pass);
  bool Unfilter(uint8_t* cur, const uint8_t* prev, size_t len) const;
  int DecodeRowsBeside();
  void InflateBeside(int priority);
  bool FillScanline(uint8_t* out, size_t bytes);
  int Inflate();
  bool TakeNextImageData();
  bool ReadPiece();
  bool SettleImageData();
  void EmitRow(const Adam7Pass& pass, uint32_t y, uint32_t passWidth, const uint8_t* scanline);
  bool GiveRow(const uint8_t* scanline);
  int Finish(BitmapPtr& result);
  void CleanUp();

  size_t PassScanline(uint32_t passWidth) const {
    return size_t((uint64_t(passWidth) * BitsPerPixel + 7) / 8);
  }
  uint8_t* RowAddress(uint32_t y) const { return Bits + Stride * (size_t(Height) - 1 - y); }
  // On the helper thread: the calling thread said stop (Stopped), or stop or settle (Told).
  bool Stopped() const { return Ring && Ring->Told() == InflateRing::Stop; }
  bool Told() const { return Ring && Ring->Told() != InflateRing::Go; }

  int ReadTransparency();

  ReadStream& Stream;
  const bool KeepAlpha;
  // The rows go to this sink (DecodePngRows), else into the raster.
  RowSink* Sink = nullptr;
  uint64_t StartPos = 0;
  uint64_t Size = 0;
  uint64_t Pos = 0;

  uint32_t ChunkLength = 0;
  uint32_t ChunkType = 0;
  uint32_t ChunkCrc = 0;  // of the chunk's type and what is read of its data
  ByteBlock Chunk;

  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColourType = 0;
  uint8_t Interlace = 0;
  bool PaletteSeen = false;
  uint32_t PaletteEntries = 0;
  Transparency Trns;
  // The opacity is kept (KeepAlpha, and the picture has alpha samples or tRNS).
  bool WithAlpha = false;
  std::vector<uint8_t> Alpha;

  // Header and colour table of the output raster, zero-filled.
  platform::BitmapInfo Info{};

  RowConverter Convert = nullptr;
  FilterSet Filters{};
  uint32_t FilterStep = 0;
  uint32_t BitsPerPixel = 0;
  uint32_t OutBytes = 0;
  size_t ScanlineLength = 0;
  size_t Stride = 0;

  platform::BitmapHandle Section = nullptr;
  uint8_t* Bits = nullptr;

  z_stream Zip{};
  bool ZipActive = false;

  // The image data: a piece of the current chunk at a time, of which inflate has not
  // taken InLeft bytes from InPos on; ChunkUnread bytes of the chunk's data are still in
  // the stream.
  ByteBlock Piece;
  size_t InPos = 0;
  size_t InLeft = 0;
  uint64_t ChunkUnread = 0;
  // A chunk of image data could not be read, failed its CRC, or no chunk header follows.
  bool DataBroken = false;
  // Chunks of image data read to their end: CRC checked, the next chunk header read.
  uint64_t ChunksRead = 0;

  // A row decode that inflates beside its rows: the helper thread runs InflateBeside,
  // which alone then uses the stream, zlib and the piece.
  RowPlan Plan;
  std::unique_ptr<InflateRing> Ring;
  // There inflate leaves the zlib stream's Adler-32 to the calling thread, which has time
  // to spare: the helper keeps the last four bytes inflate took, which are the stream's
  // check value once it ends (inflate reads the check value right after the last block,
  // at a byte boundary, and ends there).
  uint32_t LastInput = 0;
  bool StreamEnded = false;
  uint32_t Trailer = 0;

  // Two scanline buffers, used in turn as the current and the previous row.
  ByteBlock Scanlines[2];
  ByteBlock PassRow;
  // A row of colour table indices, for rows of grey and palette pictures.
  ByteBlock IndexRow;
};

bool PngDecode::Read(void* buffer, size_t count) {
  if (!Stream.Read(buffer, count)) return false;
  Pos += count;
  return true;
}

bool PngDecode::ReadChunkHeader() {
  uint8_t h[8];
  if (Remaining() < 8 || !Read(h, 8)) return false;
  ChunkLength = BigEndian32(h);
  ChunkType = BigEndian32(h + 4);
  ChunkCrc = uint32_t(crc32(0, h + 4, 4));
  return true;
}

bool PngDecode::ReadChunkData() {
  const uint64_t bytes = uint64_t(ChunkLength) + 4;
  if (Remaining() < bytes || bytes > std::numeric_limits<size_t>::max()) return false;
  if (!Chunk.Reserve(size_t(bytes)) || !Read(Chunk.Data, size_t(bytes))) return false;
  uint32_t crc = ChunkCrc;
  if (ChunkLength) crc = uint32_t(crc32(crc, Chunk.Data, ChunkLength));
  return crc == BigEndian32(Chunk.Data + ChunkLength);
}

int PngDecode::Run(BitmapPtr& result) {
  int status = ReadSignatureAndHeader();
  if (status == PngOk) status = ReadChunksBeforeImage();
  if (status == PngOk) status = ChooseLayout();
  if (status == PngOk) status = CreateRaster();
  if (status == PngOk) status = StartImageData();
  if (status == PngOk) status = DecodeImageData();
  if (status == PngOk) status = Finish(result);
  return status;
}

int PngDecode::RunRows(RowSink& sink, PngInflateThread where) {
  Sink = &sink;
  int status = ReadSignatureAndHeader();
  if (status == PngOk && Interlace != 0) status = PngInterlaced;
  if (status == PngOk) status = ReadChunksBeforeImage();
  if (status == PngOk) status = ChooseLayout();
  if (status == PngOk) {
    Plan = PlanRows(Width, Height, ScanlineLength, where);
    RowForm form;
    form.Width = int32_t(Width);
    form.Height = int32_t(Height);
    form.Alpha = WithAlpha;
    if (!sink.Begin(form)) status = PngUnsupported;
  }
  if (status == PngOk) status = StartImageData();
  if (status == PngOk) status = DecodeImageData();
  return status;
}

int PngDecode::ReadSignatureAndHeader() {
  StartPos = Pos = Stream.Position();
  Size = Stream.Size();
  if (StartPos > Size || Size - StartPos < 30) return PngBadSignature;
  uint8_t signature[8];
  if (!Read(signature, 8) || std::memcmp(signature, Signature, 8) != 0) return PngBadSignature;
  return ReadHeader();
}

int PngDecode::ReadHeader() {
  if (!ReadChunkHeader()) return PngChunkHeader;
  if (!IsChunk(ChunkIhdr)) return PngChunkOrder;
  if (!ReadChunkData()) return PngHeaderData;
  if (ChunkLength != 13) return PngBadHeader;
  const uint8_t* d = Chunk.Data;
  Width = BigEndian32(d);
  Height = BigEndian32(d + 4);
  BitDepth = d[8];
  ColourType = d[9];
  if (Width == 0 || Height == 0 || d[10] != 0 || d[11] != 0) return PngBadHeader;
  if (d[12] > 1) return PngBadInterlace;
  Interlace = d[12];
  return PngOk;
}

int PngDecode::ReadChunksBeforeImage() {
  while (Pos < Size) {
    if (!ReadChunkHeader()) return PngChunkHeader;
    if (IsChunk(ChunkPlte)) {
      if (PaletteSeen || ChunkLength % 3 != 0 || ChunkLength > 768 || ColourType == 0 ||
          ColourType == 4)
        return PngChunkOrder;
      if (!ReadChunkData()) return PngHeaderData;
      for (uint32_t i = 0; i < ChunkLength / 3; ++i) {
        const uint8_t* rgb = Chunk.Data + 3 * i;
        Info.Palette[i] = {rgb[2], rgb[1], rgb[0], 0};
      }
      PaletteSeen = true;
      PaletteEntries = ChunkLength / 3;
    } else if (KeepAlpha && IsChunk(ChunkTrns)) {
      const int status = ReadTransparency();
      if (status != PngOk) return status;
    } else if (IsChunk(ChunkIdat)) {
      if (ColourType == 3 && !PaletteSeen) return PngChunkOrder;
      return PngOk;  // its data are read when the first scanline is needed
    } else {
      if (Remaining() < uint64_t(ChunkLength) + 4 || !Stream.Skip(uint64_t(ChunkLength) + 4))
        return PngChunkHeader;
      Pos += uint64_t(ChunkLength) + 4;
      if (IsChunk(ChunkIend)) return PngChunkOrder;
    }
  }
  // No image data: the first scanline finds the last chunk read is not "IDAT".
  return PngOk;
}

// A tRNS chunk that is damaged, repeated or does not fit the colour type gives no
// transparency: the picture decodes as it would without it.
int PngDecode::ReadTransparency() {
  const uint64_t bytes = uint64_t(ChunkLength) + 4;
  if (Remaining() < bytes) return PngChunkHeader;
  const uint64_t next = Pos + bytes;
  const bool read = !Trns.Given && ChunkLength <= 256 && ReadChunkData();
  if (Pos < next) {
    if (!Stream.Skip(next - Pos)) return PngChunkHeader;
    Pos = next;
  }
  if (!read) return PngOk;
  const uint8_t* d = Chunk.Data;
  if (ColourType == 0 && ChunkLength == 2) {
    Trns.Key[0] = uint16_t(d[0] << 8 | d[1]);
  } else if (ColourType == 2 && ChunkLength == 6) {
    for (int k = 0; k < 3; ++k) Trns.Key[k] = uint16_t(d[2 * k] << 8 | d[2 * k + 1]);
  } else if (ColourType == 3 && PaletteSeen) {
    std::memset(Trns.Table, 255, sizeof Trns.Table);
    std::memcpy(Trns.Table, d, std::min<uint32_t>(ChunkLength, PaletteEntries));
  } else {
    return PngOk;
  }
  Trns.Given = true;
  return PngOk;
}

int PngDecode::ChooseLayout() {
  uint32_t samples = 0;
  OutBytes = 1;
  switch (ColourType) {
    case 0:
    case 3:
      samples = 1;
      switch (BitDepth) {
        case 1: Convert = ExpandSamples<1>; break;
        case 2: Convert = ExpandSamples<2>; break;
        case 4: Convert = ExpandSamples<4>; break;
        case 8: Convert = CopySamples; break;
        case 16: Convert = ColourType == 0 ? TakeFirstByte<2> : nullptr; break;
      }
      break;
    case 2:
      samples = 3;
      OutBytes = 3;
      Convert = BitDepth == 8 ? Rgb8ToBgr<3> : BitDepth == 16 ? Rgb16ToBgr<6> : nullptr;
      break;
    case 4:
      samples = 2;
      Convert = BitDepth == 8 ? TakeFirstByte<2> : BitDepth == 16 ? TakeFirstByte<4> : nullptr;
      break;
    case 6:
      samples = 4;
      OutBytes = 3;
      Convert = BitDepth == 8 ? Rgb8ToBgr<4> : BitDepth == 16 ? Rgb16ToBgr<8> : nullptr;
      break;
  }
  if (!Convert) return PngUnsupported;

  if (ColourType == 0 || ColourType == 4) {
    const uint32_t n = BitDepth == 16 ? 255 : (1u << BitDepth) - 1;
    const uint32_t step = 255 / n;
    for (uint32_t i = 0; i <= n; ++i) {
      const uint8_t grey = uint8_t(i * step);
      Info.Palette[i] = {grey, grey, grey, 0};
    }
  }

  BitsPerPixel = samples * BitDepth;
  FilterStep = BitDepth < 8 ? 1 : BitsPerPixel / 8;
  Filters = FiltersForStep(FilterStep);

  // Sizes in 64 bits, each checked before the next builds on it.
  if (Width > uint32_t(std::numeric_limits<int32_t>::max()) ||
      Height > uint32_t(std::numeric_limits<int32_t>::max()))
    return PngUnsupported;
  const uint64_t outRow = uint64_t(OutBytes) * Width;
  const uint64_t stride = (outRow + 3) & ~uint64_t(3);
  const uint64_t scanline = (uint64_t(Width) * BitsPerPixel + 7) / 8;
  if (stride > MaxDecodeBytes || scanline > MaxDecodeBytes) return PngUnsupported;
  const uint64_t scanlines = 2 * (scanline + 1 + RowSlack);
  WithAlpha = KeepAlpha && (ColourType == 4 || ColourType == 6 || Trns.Given);
  // A row decode holds its scanlines and a row of indices: the picture is the sink's.
  uint64_t held = scanlines + (OutBytes == 1 ? Width : 0);
  if (!Sink) {
    const uint64_t raster = stride * Height;
    const uint64_t passRow = Interlace ? outRow : 0;
    const uint64_t alpha = WithAlpha ? uint64_t(Width) * Height : 0;
    held = raster + scanlines + passRow + alpha;
  }
  if (held > MaxDecodeBytes) return PngUnsupported;

  ScanlineLength = size_t(scanline);
  Stride = size_t(stride);
  return PngOk;
}

int PngDecode::CreateRaster() {
  Info.Header = platform::InfoHeaderFor(int32_t(Width), int32_t(Height), uint16_t(OutBytes * 8));
  void* bits = nullptr;
  Section = platform::CreateDibSection(Info, &bits);
  if (!Section || !bits) return PngUnsupported;
  Bits = static_cast<uint8_t*>(bits);
  return PngOk;
}

int PngDecode::StartImageData() {
  if (inflateInit(&Zip) < 0) return PngInflateInit;
  ZipActive = true;
  for (ByteBlock& row : Scanlines)
    if (!row.Zeroed(ScanlineLength + 1 + RowSlack)) return PngUnsupported;
  if (Sink) {
    if (OutBytes == 1 && !IndexRow.Reserve(Width)) return PngUnsupported;
    if (Plan.Beside) {
      Ring.reset(new (std::nothrow) InflateRing);
      if (!Ring || !Ring->Allocate(Plan.Rows * Plan.Stride)) return PngUnsupported;
    }
    return PngOk;
  }
  if (Interlace && !PassRow.Reserve(size_t(OutBytes) * Width)) return PngUnsupported;
  if (WithAlpha) {
    try {
      Alpha.assign(size_t(Width) * Height, 255);
    } catch (const std::bad_alloc&) {
      return PngUnsupported;
    }
  }
  return PngOk;
}

// Every pass, then what the image data still owe: a fault found in a chunk counts only
// once that chunk is read to its end, its CRC checked and the next chunk header read, so
// that the status is the same however the data are read (a cut or damaged chunk gives
// the image data status, whatever else is wrong inside it).
int PngDecode::DecodeImageData() {
  if (Ring) {
    const int priority = platform::CurrentThreadPriority();
    if (Ring->Start([this, priority] { InflateBeside(priority); })) return DecodeRowsBeside();
    Ring.reset();
  }
  int status = PngOk;
  if (Interlace == 0) {
    status = DecodePass(WholeImage);
  } else {
    for (const Adam7Pass& pass : Adam7Passes) {
      status = DecodePass(pass);
      if (status != PngOk) break;
    }
  }
  if (status == PngStopped) return status;
  return SettleImageData() ? status : PngImageData;
}

// The current chunk must be image data: its first piece becomes inflate's input. Empty
// image data chunks are passed over.
bool PngDecode::TakeNextImageData() {
  do {
    if (!IsChunk(ChunkIdat) || Remaining() < uint64_t(ChunkLength) + 4) {
      DataBroken = true;
      return false;
    }
    // Every chunk of image data lies in what is left of the stream.
    if (!Piece.Held() && !Piece.Reserve(size_t(std::min<uint64_t>(PieceBytes, Remaining())))) {
      DataBroken = true;
      return false;
    }
    ChunkUnread = ChunkLength;
    if (!ReadPiece()) return false;
  } while (InLeft == 0);
  return true;
}

// The next piece of the current image data chunk; at the chunk's end its CRC is checked
// and the next chunk header read.
bool PngDecode::ReadPiece() {
  const size_t bytes = size_t(std::min<uint64_t>(ChunkUnread, Piece.Capacity));
  bool read = bytes == 0 || Read(Piece.Data, bytes);
  if (read && bytes) ChunkCrc = uint32_t(crc32(ChunkCrc, Piece.Data, uInt(bytes)));
  ChunkUnread -= bytes;
  InPos = 0;
  InLeft = bytes;
  if (read && ChunkUnread == 0) {
    uint8_t crc[4];
    read = Read(crc, 4) && BigEndian32(crc) == ChunkCrc && ReadChunkHeader();
    if (read) ++ChunksRead;
  }
  if (!read) DataBroken = true;
  return read;
}

// Reads the current chunk to its end, as a fault found inside it waits for (unless the
// rows beside were stopped, which need no status any more).
bool PngDecode::SettleImageData() {
  while (!DataBroken && ChunkUnread > 0 && !Stopped()) ReadPiece();
  return !DataBroken;
}

int PngDecode::Inflate() {
  Zip.next_in = Piece.Data + InPos;
  Zip.avail_in = uInt(InLeft);
  const int rc = inflate(&Zip, Z_PARTIAL_FLUSH);
  const size_t taken = InLeft - Zip.avail_in;
  if (Ring) {
    for (size_t i = taken > 4 ? taken - 4 : 0; i < taken; ++i) LastInput = LastInput << 8 | Piece.Data[InPos + i];
    if (rc == Z_STREAM_END && !StreamEnded) {
      StreamEnded = true;
      Trailer = LastInput;
    }
  }
  InPos += taken;
  InLeft = Zip.avail_in;
  return rc;
}

// Inflates exactly `bytes` bytes (a filter-type byte and a scanline) into `out`, taking
// the next piece whenever the current one is used up and the next image data chunk
// whenever the current chunk is.
bool PngDecode::FillScanline(uint8_t* out, size_t bytes) {
  Zip.next_out = out;
  Zip.avail_out = uInt(bytes);
  for (;;) {
    if (Told()) return false;
    if (InLeft == 0 && !(ChunkUnread > 0 ? ReadPiece() : TakeNextImageData())) return false;
    const int rc = Inflate();
    if (rc == Z_STREAM_END) return Zip.avail_out == 0 && InLeft == 0 && ChunkUnread == 0;
    if (rc != Z_OK) return false;
    if (Zip.avail_out == 0) break;
  }
  // With input left, inflate reads on past the scanline's last byte (block ends, code
  // tables, the next code) until it needs room for output, and what it meets there can
  // fail the scanline: it is given the rest of the chunk, a piece at a time, as if the
  // chunk were one piece.
  while (InLeft == 0 && ChunkUnread > 0) {
    if (Told()) return false;
    if (!ReadPiece()) return false;
    const int rc = Inflate();
    if (rc == Z_STREAM_END) return InLeft == 0 && ChunkUnread == 0;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
  }
  return true;
}

void PngDecode::EmitRow(const Adam7Pass& pass, uint32_t y, uint32_t passWidth,
                        const uint8_t* scanline) {
  uint8_t* row = RowAddress(y);
  if (WithAlpha)
    AlphaOfScanline(scanline, Alpha.data() + size_t(Width) * y + pass.FirstColumn, passWidth, pass.ColumnStep,
                    ColourType, BitDepth, Trns);
  // Rows of the whole image and of pass 7 fill every column: straight into the raster.
  if (pass.ColumnStep == 1) {
    Convert(scanline, row, passWidth);
    return;
  }
  Convert(scanline, PassRow.Data, passWidth);
  const uint8_t* src = PassRow.Data;
  const size_t step = pass.ColumnStep;
  if (OutBytes == 1) {
    uint8_t* dst = row + pass.FirstColumn;
    for (uint32_t k = 0; k < passWidth; ++k) dst[k * step] = src[k];
  } else {
    uint8_t* dst = row + 3 * size_t(pass.FirstColumn);
    for (uint32_t k = 0; k < passWidth; ++k, src += 3, dst += 3 * step) std::memcpy(dst, src, 3);
  }
}

// One scanline as the sink's row: grey and palette samples through the colour table the
// raster would have.
bool PngDecode::GiveRow(const uint8_t* scanline) {
  uint8_t* colours = Sink->ColourRow();
  if (OutBytes == 3) {
    Convert(scanline, colours, Width);
  } else {
    Convert(scanline, IndexRow.Data, Width);
    for (uint32_t x = 0; x < Width; ++x, colours += 3) {
      const platform::PaletteEntry& c = Info.Palette[IndexRow.Data[x]];
      colours[0] = c.Blue, colours[1] = c.Green, colours[2] = c.Red;
    }
  }
  if (WithAlpha) AlphaOfScanline(scanline, Sink->OpacityRow(), Width, 1, ColourType, BitDepth, Trns);
  return Sink->Commit();
}

int PngDecode::DecodePass(const Adam7Pass& pass) {
  if (pass.FirstColumn >= Width || pass.FirstRow >= Height) return PngOk;
  const uint32_t passWidth = (Width - 1 - pass.FirstColumn) / pass.ColumnStep + 1;
  const size_t len = PassScanline(passWidth);
  uint8_t* cur = Scanlines[0].Data;
  uint8_t* prev = Scanlines[1].Data;
  std::memset(prev, 0, len + 1);  // the row above the first is all zeros
  for (uint32_t y = pass.FirstRow; y < Height; y += pass.RowStep) {
    if (!FillScanline(cur, len + 1)) return PngImageData;
    if (!Unfilter(cur, prev, len)) return PngBadFilter;
    if (!Sink) {
      EmitRow(pass, y, passWidth, cur + 1);
    } else if (!GiveRow(cur + 1)) {
      return PngStopped;
    }
    std::swap(cur, prev);
  }
  return PngOk;
}

// A scanline (its filter type first) unfiltered in place over the one above it; false for
// a filter type no PNG has.
bool PngDecode::Unfilter(uint8_t* cur, const uint8_t* prev, size_t len) const {
  switch (cur[0]) {
    case 0: return true;
    case 1: Filters.Sub(cur + 1, prev + 1, len); return true;
    case 2: Filters.Up(cur + 1, prev + 1, len); return true;
    case 3: Filters.Average(cur + 1, prev + 1, len); return true;
    case 4: Filters.Paeth(cur + 1, prev + 1, len); return true;
    default: return false;
  }
}

// The rows of a decode that inflates beside them, with the statuses DecodePass and
// DecodeImageData give on one thread, found in the same order. The rows are taken in
// turn, so a fault of the calling thread's (a bad filter type, the sink's stop) is met
// before any the helper found in a later scanline:
// - a scanline the helper could not inflate (inflate's error, a chunk cut, damaged or not
//   followed by a header, the image data ending early) ends the rows where DecodePass
//   would, with the image data status, whatever the helper read after it;
// - a bad filter type counts once the chunk its scanline was inflated in is read to its
//   end, CRC and next header (SettleImageData): the helper may have read past it already
//   (its Settles are done), else it stops inflating and reads that chunk's rest, a read
//   failing there gives the image data status;
// - the zlib stream's check value, which the helper leaves to this thread, fails the
//   scanline whose inflating reached it, before that scanline's filter type is looked at;
// - a stop from the sink counts at once;
// - after the last row, the helper's reading of the rest of the last chunk decides.
int PngDecode::DecodeRowsBeside() {
  InflateRing& ring = *Ring;
  const size_t len = ScanlineLength;
  uint8_t* above = Scanlines[1].Data;  // the row above the first is all zeros
  uLong adler = adler32(0, nullptr, 0);
  for (uint32_t y = 0; y < Height;) {
    InflateRing::Block* block = ring.Next();
    if (!block) return PngImageData;
    const uint8_t* prev = above;
    for (size_t r = 0; r < block->Rows; ++r, ++y) {
      uint8_t* cur = block->Bytes.Data + r * Plan.Stride;
      // A wrong check value fails the scanline that reached it, as inflate would.
      adler = adler32(adler, cur, uInt(len + 1));
      if (r == block->EndsAt && adler != block->Trailer) return PngImageData;
      if (!Unfilter(cur, prev, len)) return ring.Settled(block->Settles[r]) ? PngBadFilter : PngImageData;
      if (!GiveRow(cur + 1)) return PngStopped;
      prev = cur;
    }
    std::memcpy(above, prev, len + 1);
    ring.Return();
  }
  return ring.Finish() ? PngOk : PngImageData;
}

// The helper thread's part: every scanline inflated in turn into the ring's blocks, each
// with the chunks that its faults wait for, then the rest of the chunk it ended in (the
// last one, or the one whose scanline could not be inflated, so that the faults in the
// scanlines before wait for it as on one thread). Told to settle, it stops inflating and
// reads the chunk it is in to its end; told to stop, it just ends.
void PngDecode::InflateBeside(int priority) {
  platform::SetCurrentThreadPriority(priority);
  inflateValidate(&Zip, 0);
  InflateRing& ring = *Ring;
  const size_t bytes = ScanlineLength + 1;
  uint32_t y = 0;
  bool inflated = true;
  while (inflated && y < Height) {
    InflateRing::Block* block = ring.Empty();
    if (!block) break;
    block->Rows = 0;
    block->EndsAt = Plan.Rows;
    while (block->Rows < Plan.Rows && y < Height) {
      const bool ended = StreamEnded;
      if (!FillScanline(block->Bytes.Data + block->Rows * Plan.Stride, bytes)) {
        inflated = false;
        break;
      }
      if (StreamEnded && !ended) {
        block->EndsAt = block->Rows;
        block->Trailer = Trailer;
      }
      block->Settles[block->Rows++] = ChunksRead + (ChunkUnread > 0 ? 1 : 0);
      ++y;
    }
    if (block->Rows) ring.Hand(ChunksRead);
  }
  const bool settled = ring.Told() != InflateRing::Stop && SettleImageData();
  ring.End(y == Height && settled, ChunksRead);
}

// Without memory for the Bitmap the allocation fails here as anywhere else in the
// program, and the conversion of the file answers it; the section is still this decode's
// and goes with it.
int PngDecode::Finish(BitmapPtr& result) {
  BitmapPtr bitmap = Bitmap::Create(0, 0);
  bitmap->AdoptHandle(Section);
  if (bitmap->Handle() != Section) return PngUnsupported;
  Section = nullptr;
  Bits = nullptr;
  bitmap->Alpha = std::move(Alpha);
  result = std::move(bitmap);
  return PngOk;
}

void PngDecode::CleanUp() {
  // The helper first: it reads the members that go below, the pointer to the ring too.
  if (Ring) Ring->StopAndJoin();
  Ring.reset();
  Chunk.Release();
  Piece.Release();
  Stream.Seek(StartPos);
  if (ZipActive) inflateEnd(&Zip);
  ZipActive = false;
  for (ByteBlock& row : Scanlines) row.Release();
  if (Section) platform::DeleteHandle(Section);
  Section = nullptr;
  Bits = nullptr;
  PassRow.Release();
  IndexRow.Release();
}

}  // namespace

int DecodePng(ReadStream& stream, BitmapPtr& result, bool keepAlpha) {
  result.reset();
  PngDecode decode(stream, keepAlpha);
  return decode.Run(result);
}

int DecodePngRows(ReadStream& stream, RowSink& sink, bool keepAlpha, PngInflateThread where) {
  PngDecode decode(stream, keepAlpha);
  return decode.RunRows(sink, where);
}

namespace {

// A depth that no PNG has is counted as 16 bits: such a picture is refused before its
// rows are made.
uint64_t ScanlineBytesOf(const PictureHeader& header) {
  const int type = header.PngColourType;
  const uint64_t samples = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  const uint64_t depth = header.PngBitDepth > 0 && header.PngBitDepth <= 16 ? uint64_t(header.PngBitDepth) : 16;
  const uint64_t width = header.Width > 0 ? uint64_t(header.Width) : 0;
  return (width * samples * depth + 7) / 8;
}

RowPlan AutomaticPlan(const PictureHeader& header) {
  return PlanRows(header.Width > 0 ? uint64_t(header.Width) : 0, header.Height > 0 ? uint64_t(header.Height) : 0,
                  ScanlineBytesOf(header), PngInflateThread::Automatic);
}

}  // namespace

bool PngInflatesBeside(const PictureHeader& header) { return AutomaticPlan(header).Beside; }

uint64_t PngRowDecodeBytes(const PictureHeader& header) {
  const uint64_t width = header.Width > 0 ? uint64_t(header.Width) : 0;
  const uint64_t scanlines = 2 * (ScanlineBytesOf(header) + 1 + RowSlack);
  const uint64_t indices = header.PngColourType == 2 || header.PngColourType == 6 ? 0 : width;
  const RowPlan plan = AutomaticPlan(header);
  const uint64_t ring =
      plan.Beside ? RingBlocks * uint64_t(plan.Rows) * plan.Stride + sizeof(InflateRing) + HelperThreadBytes : 0;
  return scanlines + indices + ring + PieceBytes + InflateBytes + MaxHeldChunkBytes + BlockOverheadBytes;
}
