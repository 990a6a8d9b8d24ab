#include "network/dash/dash_data_input_provider.h"

#include "base/report_error.h"
#include "platform/dispatch/semaphore.h"
#include "platform/foundation/data.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

namespace kvtcore::dash {

namespace provider_limits {

// A reply's first segment; later ones double, so a long reply needs few segments and few
// reads span two of them.
constexpr size_t kFirstSegmentBytes = size_t{64} << 10;

// Delivered chunks from this size on are kept rather than copied.
constexpr size_t kKeptChunkBytes = size_t{4} << 10;

// How long a reader watches for new bytes before it sleeps.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(20);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

[[noreturn]] void FailRead(size_t needed, size_t left, bool quietly) {
  if (!quietly) {
    KVTCLogInternal(__func__, __FILE__, __LINE__, "Needed %zu bytes, only %zu left", needed, left);
  }
  throw utils::DataInputProvider::NotEnoughDataException();
}

}  // namespace provider_limits

DASHDataInputProvider::DASHDataInputProvider(size_t maxBytes)
    : maxBytes_(maxBytes), data_ready_semaphore_(platform::dispatch::Semaphore::create(0)) {}

DASHDataInputProvider::~DASHDataInputProvider() = default;

bool DASHDataInputProvider::AppendBytes(const void* bytes, size_t length) {
  bool accepted;
  bool due;
  {
    platform::foundation::MutexLock lock(mutex_);
    if (gotError_ || doneAdding_) return !gotError_;
    accepted = AppendLocked(static_cast<const uint8_t*>(bytes), length, nullptr);
    due = TakeReaderToWake();
  }
  WakeReaderIfDue(due);
  return accepted;
}

bool DASHDataInputProvider::AppendData(std::shared_ptr<const platform::foundation::Data> data) {
  if (data == nullptr) return AppendBytes(nullptr, 0);
  const uint8_t* bytes = data->bytes();
  const size_t length = data->length();
  // Small chunks are copied: kept one by one they would split reads into many pieces. A mutable
  // buffer may still change under the reader, so it is always copied.
  const bool keep = length >= provider_limits::kKeptChunkBytes &&
                    dynamic_cast<const platform::foundation::MutableData*>(data.get()) == nullptr;
  bool accepted;
  bool due;
  {
    platform::foundation::MutexLock lock(mutex_);
    if (gotError_ || doneAdding_) return !gotError_;
    accepted = AppendLocked(bytes, length, keep ? std::move(data) : nullptr);
    due = TakeReaderToWake();
  }
  WakeReaderIfDue(due);
  return accepted;
}

bool DASHDataInputProvider::AppendLocked(const uint8_t* in, size_t length,
                                         std::shared_ptr<const platform::foundation::Data> chunk) {
  if (length > maxBytes_ - size_) {
    gotError_ = true;
    return false;
  }
  if (length == 0) return true;
  if (chunk != nullptr) {
    // The run being filled ends here: later bytes follow the chunk, not the run's free room.
    if (!segments_.empty()) segments_.back().capacity = segments_.back().size;
    Segment segment;
    segment.shared = std::move(chunk);
    segment.bytes = in;
    segment.capacity = segment.size = length;
    segments_.push_back(std::move(segment));
    size_ += length;
    return true;
  }
  size_t remaining = length;
  while (remaining > 0) {
    if (segments_.empty() || segments_.back().size == segments_.back().capacity) {
      const size_t previous = segments_.empty() ? 0 : segments_.back().capacity;
      const size_t capacity =
          std::min(std::max({provider_limits::kFirstSegmentBytes, previous * 2, remaining}),
                   maxBytes_ - size_);
      Segment segment;
      segment.owned = std::make_unique_for_overwrite<uint8_t[]>(capacity);
      segment.bytes = segment.owned.get();
      segment.capacity = capacity;
      segments_.push_back(std::move(segment));
    }
    Segment& last = segments_.back();
    const size_t n = std::min(remaining, last.capacity - last.size);
    std::memcpy(last.owned.get() + last.size, in, n);
    last.size += n;
    size_ += n;
    in += n;
    remaining -= n;
  }
  return true;
}

void DASHDataInputProvider::WakeReaderIfDue(bool due) {
  if (due) data_ready_semaphore_->signal();
}

void DASHDataInputProvider::DoneAdding() {
  bool due;
  {
    platform::foundation::MutexLock lock(mutex_);
    doneAdding_ = true;
    due = TakeReaderToWake();
  }
  WakeReaderIfDue(due);
}

void DASHDataInputProvider::MarkFailed() {
  bool due;
  {
    platform::foundation::MutexLock lock(mutex_);
    gotError_ = true;
    fetchFailed_ = true;
    due = TakeReaderToWake();
  }
  WakeReaderIfDue(due);
}

bool DASHDataInputProvider::TakeReaderToWake() {
  const bool ended = doneAdding_ || gotError_;
  published_.store(size_, std::memory_order_release);
  ended_.store(ended, std::memory_order_release);
  if (!readerWaiting_ || (size_ < wakeAt_ && !ended)) return false;
  readerWaiting_ = false;
  return true;
}

size_t DASHDataInputProvider::BytesAdded() const {
  platform::foundation::MutexLock lock(mutex_);
  return size_;
}

bool DASHDataInputProvider::IsAtEnd() const {
  platform::foundation::MutexLock lock(mutex_);
  return doneAdding_ && offset_ == size_;
}

size_t DASHDataInputProvider::BytesConsumed() const {
  platform::foundation::MutexLock lock(mutex_);
  return offset_;
}

void DASHDataInputProvider::EnsureBytesLeft(size_t length) {
  for (;;) {
    // Bytes already here are served even after a failed fetch: the parts that arrived whole
    // stay readable, and the outcome does not hang on whether the failure came first.
    const size_t left = size_ - offset_;
    if (left >= length) return;
    // Bytes past the limit never come: failing now keeps a hostile length from parking the
    // reader until the fetch times out.
    if (doneAdding_ || gotError_ || length > maxBytes_ - offset_) {
      provider_limits::FailRead(length, left, fetchFailed_);
    }
    // Cannot overflow: length <= maxBytes_ - offset_.
    const size_t wanted = offset_ + length;
    mutex_.unlock();
    // A feeder copying from memory is a chunk's memcpy behind: waiting for it this briefly is
    // far cheaper than sleeping and being woken. A feeder on the network is much slower, and
    // then the reader gives up after a few microseconds and sleeps.
    const auto spinUntil = std::chrono::steady_clock::now() + provider_limits::kSpinBeforeSleep;
    bool ready = false;
    for (int i = 0; !ready; ++i) {
      if (published_.load(std::memory_order_acquire) >= wanted ||
          ended_.load(std::memory_order_acquire)) {
        ready = true;
      } else if (i % 64 == 63 && std::chrono::steady_clock::now() >= spinUntil) {
        break;
      } else {
        provider_limits::CpuRelax();
      }
    }
    mutex_.lock();
    // Bytes or the end that came since the check would not signal: look again instead.
    if (ready || size_ >= wanted || doneAdding_ || gotError_) continue;
    readerWaiting_ = true;
    wakeAt_ = wanted;
    mutex_.unlock();
    // Exactly one signal answers readerWaiting_, so the count never runs ahead of the waits.
    data_ready_semaphore_->wait();
    mutex_.lock();
  }
}

template <typename PieceFn>
void DASHDataInputProvider::Consume(size_t length, PieceFn&& piece) {
  platform::foundation::MutexLock lock(mutex_);
  EnsureBytesLeft(length);
  size_t needed = length;
  while (needed > 0) {
    const Segment& segment = segments_[readSegment_];
    const size_t n = std::min(segment.size - readInSegment_, needed);
    if (n > 0) piece(segment.bytes + readInSegment_, n);
    readInSegment_ += n;
    needed -= n;
    // Only the last segment can have room left, so a full one with a successor is done.
    if (readInSegment_ == segment.capacity && readSegment_ + 1 < segments_.size()) {
      ++readSegment_;
      readInSegment_ = 0;
    }
  }
  offset_ += length;
}

uint8_t DASHDataInputProvider::ReadUnsignedByte() {
  uint8_t value;
  ReadBytes(&value, 1);
  return value;
}

uint16_t DASHDataInputProvider::ReadBEUnsignedShort() {
  uint16_t value;
  ReadBytes(&value, sizeof(value));
  return value;
}

uint32_t DASHDataInputProvider::ReadBEInt() {
  uint32_t value;
  ReadBytes(&value, sizeof(value));
  return value;
}

uint64_t DASHDataInputProvider::ReadBELong() {
  uint64_t value;
  ReadBytes(&value, sizeof(value));
  return value;
}

void DASHDataInputProvider::ReadBytes(void* destination, size_t length) {
  auto* out = static_cast<uint8_t*>(destination);
  Consume(length, [&](const uint8_t* bytes, size_t n) {
    std::memcpy(out, bytes, n);
    out += n;
  });
}

DASHDataInputProvider::Pieces DASHDataInputProvider::ConsumePieces(size_t length) {
  Pieces pieces;
  Consume(length, [&](const uint8_t* bytes, size_t n) { pieces.push_back({bytes, n}); });
  return pieces;
}

void DASHDataInputProvider::ReadBytesRaw(size_t length,
                                         const std::function<void(const void*)>& visitor) {
  const Pieces pieces = ConsumePieces(length);
  // The visitor runs without the lock, so a slow one never holds up the feeding thread.
  if (pieces.size() <= 1) {
    const uint8_t none = 0;
    visitor(pieces.empty() ? &none : pieces[0].bytes);
    return;
  }
  gather_.resize(length);
  uint8_t* out = gather_.data();
  for (const Piece& piece : pieces) {
    std::memcpy(out, piece.bytes, piece.length);
    out += piece.length;
  }
  visitor(gather_.data());
}

std::shared_ptr<platform::foundation::Data> DASHDataInputProvider::ReadData(size_t length) {
  const Pieces pieces = ConsumePieces(length);
  if (pieces.size() <= 1) {
    return pieces.empty() ? platform::foundation::Data::create()
                          : platform::foundation::Data::create(pieces[0].bytes, pieces[0].length);
  }
  std::string bytes;
  bytes.reserve(length);
  for (const Piece& piece : pieces) {
    bytes.append(reinterpret_cast<const char*>(piece.bytes), piece.length);
  }
  return platform::foundation::Data::create(std::move(bytes));
}

void DASHDataInputProvider::SkipBytes(size_t length) {
  Consume(length, [](const uint8_t*, size_t) {});
}

}  // namespace kvtcore::dash
