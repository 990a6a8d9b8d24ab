#pragma once

// kvtcore::dash::DASHDataInputProvider: the bytes of a DASH reply while it is still arriving.
// One thread appends what the fetcher delivers; another reads through a JavaDataInput and,
// when the bytes it needs have not come yet, sleeps until they do instead of failing.
//
// A read is served from the bytes present whenever they suffice, also after the fetch failed.
// It fails at once with NotEnoughDataException when it needs more bytes and none will come: the
// fetch failed (MarkFailed), adding is done, or the read would reach past the reply limit given
// at creation (a reply never grows beyond that limit, so such a read could only wait forever).
// Appending past the limit marks the provider failed and drops the bytes, so a reply that is
// too large fails every later read that needs them. A read that fails logs one "Needed %zu
// bytes, only %zu left" line, unless the fetch failed: that failure is said by whoever reports
// the fetch, and a line of the reader's beside it would only blame the reply's bytes.
//
// Storage: segments that never move once allocated: runs of bytes the provider copied in and
// fills in place, and chunks the fetcher delivered, kept by reference instead of copied (a
// fetched chunk is immutable). A read inside one segment is served from it, a read across two
// is gathered. The whole reply stays in memory until the provider goes.
//
// Threads: the feeding members (AppendBytes, DoneAdding, MarkFailed) may be called from any
// thread, one at a time; the reading members from one reader thread at a time. Reads block
// only in the reader; appends never block on a reader for longer than a segment lookup.
//
// Hand-over: a reader that finds its bytes missing first watches for them for a few
// microseconds (a feeder that delivers from memory is usually that close behind), and only then
// says how many bytes it waits for and sleeps on the semaphore. The feeder signals a sleeping
// reader once those bytes are there or the reply has ended, so an append costs no wake-up while
// the reader is busy or still short of its read, and every signal meets exactly one wait.

#include "corelib/base/thread_annotations.h"
#include "corelib/container/inlined_vector.h"
#include "network/dash/utils/data_input_provider.h"
#include "platform/foundation/mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::dispatch {
class Semaphore;
}  // namespace platform::dispatch
namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace kvtcore::dash {

class DASHDataInputProvider final : public utils::DataInputProvider {
 public:
  explicit DASHDataInputProvider(size_t maxBytes);
  ~DASHDataInputProvider() override;

  // Feeding. False when the bytes would take the reply past the limit: they are dropped and
  // the provider is failed.
  bool AppendBytes(const void* bytes, size_t length);
  // The same for a delivered chunk: a large immutable one is kept without a copy.
  bool AppendData(std::shared_ptr<const platform::foundation::Data> data);
  // No more bytes will come.
  void DoneAdding();
  // The fetch failed: every read that still needs bytes fails at once.
  void MarkFailed();
  // Bytes appended so far.
  size_t BytesAdded() const;

  // Reading (DataInputProvider).
  bool IsAtEnd() const override;
  uint8_t ReadUnsignedByte() override;
  uint16_t ReadBEUnsignedShort() override;
  uint32_t ReadBEInt() override;
  uint64_t ReadBELong() override;
  void ReadBytes(void* destination, size_t length) override;
  void ReadBytesRaw(size_t length, const std::function<void(const void*)>& visitor) override;
  // Copies the runs straight into the block, unlocked: a block across segments is copied
  // once, not gathered first.
  std::shared_ptr<platform::foundation::Data> ReadData(size_t length) override;
  void SkipBytes(size_t length) override;
  size_t BytesConsumed() const override;

 private:
  // A run of bytes inside one segment.
  struct Piece {
    const uint8_t* bytes;
    size_t length;
  };
  // Most reads lie inside one segment or across two and allocate nothing.
  using Pieces = KVTx_corex::InlinedVector<Piece, 2>;

  // Bytes of a copied run (`owned`, filled up to capacity) or of a kept chunk (`shared`, full).
  struct Segment {
    std::unique_ptr<uint8_t[]> owned;
    std::shared_ptr<const platform::foundation::Data> shared;
    const uint8_t* bytes = nullptr;
    size_t capacity = 0;
    size_t size = 0;
  };

  // With the lock held: returns once `length` bytes lie past the read position, releasing the
  // lock while it waits for them (the lock is held again on return); throws
  // NotEnoughDataException when they never will come.
  void EnsureBytesLeft(size_t length) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Ensures `length` bytes are there (EnsureBytesLeft), then walks them under the lock,
  // calling piece(bytes, n) for each run inside one segment, and moves the read position past
  // them.
  template <typename PieceFn>
  void Consume(size_t length, PieceFn&& piece);
  // Consume, keeping the runs to copy after the lock is released: bytes below a segment's
  // size never change.
  Pieces ConsumePieces(size_t length);
  // After a change by the feeder (lock held): whether the sleeping reader must be woken, which
  // the caller does with data_ready_semaphore_ once the lock is released.
  bool TakeReaderToWake() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Appends under the lock: copies `bytes`, or keeps `chunk` (whose bytes they are) when given.
  // False when the reply would pass its limit.
  bool AppendLocked(const uint8_t* bytes, size_t length,
                    std::shared_ptr<const platform::foundation::Data> chunk)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Signals the reader when the caller's change completes its read.
  void WakeReaderIfDue(bool due);

  const size_t maxBytes_;
  const std::shared_ptr<platform::dispatch::Semaphore> data_ready_semaphore_;

  mutable platform::foundation::Mutex mutex_;
  // Mirrors of size_ and of (doneAdding_ or gotError_), written under the lock, for a
  // spinning reader that watches without it.
  std::atomic<size_t> published_{0};
  std::atomic<bool> ended_{false};
  // The reader sleeps (or is about to) on data_ready_semaphore_ until size_ reaches wakeAt_ or the
  // reply ends, and then needs one signal.
  bool readerWaiting_ GUARDED_BY(mutex_) = false;
  size_t wakeAt_ GUARDED_BY(mutex_) = 0;
  bool doneAdding_ GUARDED_BY(mutex_) = false;
  bool gotError_ GUARDED_BY(mutex_) = false;
  bool fetchFailed_ GUARDED_BY(mutex_) = false;
  // Segments are appended, never moved or freed before the provider; bytes below a
  // segment's size never change, so the reader copies them without the lock.
  std::vector<Segment> segments_ GUARDED_BY(mutex_);
  size_t size_ GUARDED_BY(mutex_) = 0;

  // The read position, moved by the reader under the lock.
  size_t offset_ GUARDED_BY(mutex_) = 0;
  size_t readSegment_ GUARDED_BY(mutex_) = 0;
  size_t readInSegment_ GUARDED_BY(mutex_) = 0;
  // Reader only: where a read across segments is gathered.
  std::vector<uint8_t> gather_;
};

}  // namespace kvtcore::dash
