#pragma once

// BackwardWriter: the abstract base of byte sinks written back to front. Every write puts its
// bytes in front of everything written before, so the output is the pieces in reverse order
// of the calls, each piece in its own byte order. The window is [limit, cursor): the cursor
// moves down, and the written bytes lie between the cursor and `start`.
//
// A concrete backward writer defines PushSlow; everything else has a default built on it.
// Chains and cords over 255 bytes always reach the slow path, where they may be shared.
//
// Failures: as for Writer; after a failure the window is empty and writes return false.
//
// Threads: used by one thread at a time.

#include "bytes/plenko/base/byte_fill.h"
#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/cord_utils.h"
#include "bytes/plenko/base/external_ref.h"
#include "bytes/plenko/base/object.h"
#include "bytes/plenko/base/types.h"
#include "bytes/plenko/bytes/write_int_internal.h"
#include "corelib/numeric/int128.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

namespace KVTx_plenko {

class BackwardWriter : public Object {
 public:
  ~BackwardWriter() override;

  static constexpr size_t kSmallBlockLimit = 255;

  // The window: free space [limit, cursor), written bytes [cursor, start).
  char* start() const { return start_; }
  char* cursor() const { return cursor_; }
  char* limit() const { return limit_; }
  size_t available() const { return static_cast<size_t>(cursor_ - limit_); }
  // Claims `length` bytes below the cursor for the caller to fill.
  void move_cursor(size_t length) { cursor_ -= length; }
  void set_cursor(char* cursor) { cursor_ = cursor; }

  // The number of bytes written so far.
  Position pos() const { return start_pos_ + static_cast<size_t>(start_ - cursor_); }
  Position start_pos() const { return start_pos_; }

  bool Push(size_t min_length = 1, size_t recommended_length = 0) {
    if (available() >= min_length) return true;
    return PushSlow(min_length, recommended_length);
  }

  bool Write(char src) {
    if (available() == 0 && !PushSlow(1, 0)) return false;
    *--cursor_ = src;
    return true;
  }
  bool Write(string_view src) {
    if (available() >= src.size()) {
      cursor_ -= src.size();
      if (!src.empty()) std::memcpy(cursor_, src.data(), src.size());
      return true;
    }
    return WriteSlow(src);
  }
  bool Write(ExternalRef src);
  bool Write(const Chain& src);
  bool Write(Chain&& src);
  bool Write(const Cord& src);
  bool Write(Cord&& src);
  bool Write(ByteFill src) {
    if (src.size() <= available()) {
      cursor_ -= src.size();
      std::memset(cursor_, src.fill(), static_cast<size_t>(src.size()));
      return true;
    }
    return WriteSlow(src);
  }

  bool Write(signed char src) { return WriteDecimal<4>(int32_t{src}); }
  bool Write(unsigned char src) { return WriteDecimal<3>(uint32_t{src}); }
  bool Write(short src) { return WriteDecimal<6>(int32_t{src}); }
  bool Write(unsigned short src) { return WriteDecimal<5>(uint32_t{src}); }
  bool Write(int src) { return WriteDecimal<11>(int32_t{src}); }
  bool Write(unsigned src) { return WriteDecimal<10>(uint32_t{src}); }
  bool Write(long src) { return WriteDecimal<20>(int64_t{src}); }
  bool Write(unsigned long src) { return WriteDecimal<20>(uint64_t{src}); }
  bool Write(long long src) { return WriteDecimal<20>(static_cast<int64_t>(src)); }
  bool Write(unsigned long long src) { return WriteDecimal<20>(static_cast<uint64_t>(src)); }
  bool Write(KVTx_corex::int128 src) { return WriteDecimal<40>(src); }
  bool Write(KVTx_corex::uint128 src) { return WriteDecimal<39>(src); }

  bool Write(float src);
  bool Write(double src);
  bool Write(long double src);

  bool Flush(FlushType flush_type = FlushType::kFromProcess) { return FlushImpl(flush_type); }
  void SetWriteSizeHint(std::optional<Position> write_size_hint) {
    SetWriteSizeHintImpl(write_size_hint);
  }
  bool Truncate(Position new_size) { return TruncateImpl(new_size); }

  virtual bool SupportsTruncate();

  // Fails with a resource-exhausted "BackwardWriter position overflow".
  bool FailOverflow(SourceLocation location = SourceLocation::current());

 protected:
  BackwardWriter() noexcept = default;
  explicit BackwardWriter(Closed) noexcept : Object(kClosed) {}
  BackwardWriter(BackwardWriter&& that) noexcept;
  BackwardWriter& operator=(BackwardWriter&& that) noexcept;
  // A window of `length` bytes ending at `start` (the cursor `cursor_index` bytes below it).
  void set_buffer(char* limit = nullptr, size_t length = 0, size_t cursor_index = 0) {
    limit_ = limit;
    start_ = limit + length;
    cursor_ = start_ - cursor_index;
  }
  void set_start_pos(Position start_pos) { start_pos_ = start_pos; }
  void move_start_pos(Position length) { start_pos_ += length; }

  void Done() override;
  void OnFail() override;
  Status AnnotateStatusImpl(Status status) override;

  virtual void SetWriteSizeHintImpl(std::optional<Position> write_size_hint);
  // Called when available() < min_length: hands on the written bytes and makes at least
  // `min_length` bytes available below the cursor, or returns false after Fail().
  virtual bool PushSlow(size_t min_length, size_t recommended_length) = 0;
  virtual bool WriteSlow(string_view src);
  virtual bool WriteSlow(ExternalRef src);
  virtual bool WriteSlow(const Chain& src);
  virtual bool WriteSlow(Chain&& src);
  virtual bool WriteSlow(const Cord& src);
  virtual bool WriteSlow(Cord&& src);
  virtual bool WriteSlow(ByteFill src);
  virtual bool FlushImpl(FlushType flush_type);
  virtual bool TruncateImpl(Position new_size);

 private:
  template <size_t kReservation, typename Integer>
  bool WriteDecimal(Integer src) {
    if (available() < kReservation && !PushSlow(kReservation, 0)) return false;
    cursor_ = write_int_internal::WriteDecBackward(src, cursor_);
    return true;
  }
  bool WriteFormatted(std::string&& text);

  char* start_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  Position start_pos_ = 0;
};

inline bool BackwardWriter::Write(const Chain& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    cursor_ -= src.size();
    src.CopyTo(cursor_);
    return true;
  }
  return WriteSlow(src);
}

inline bool BackwardWriter::Write(Chain&& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    cursor_ -= src.size();
    src.CopyTo(cursor_);
    return true;
  }
  return WriteSlow(std::move(src));
}

inline bool BackwardWriter::Write(const Cord& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    cursor_ -= src.size();
    cord_internal::CopyCordToArray(src, cursor_);
    return true;
  }
  return WriteSlow(src);
}

inline bool BackwardWriter::Write(Cord&& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    cursor_ -= src.size();
    cord_internal::CopyCordToArray(src, cursor_);
    return true;
  }
  return WriteSlow(std::move(src));
}

inline bool BackwardWriter::Write(ExternalRef src) {
  const string_view bytes = src.substr();
  if (bytes.size() <= kSmallBlockLimit && available() >= bytes.size()) {
    cursor_ -= bytes.size();
    if (!bytes.empty()) std::memcpy(cursor_, bytes.data(), bytes.size());
    return true;
  }
  return WriteSlow(std::move(src));
}

}  // namespace KVTx_plenko
