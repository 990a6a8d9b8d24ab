#pragma once

// Writer: the abstract base of every byte sink written front to back. A writer exposes a
// window of free buffer space, [cursor, limit); writing copies into it inline and calls a
// virtual slow path only when the window is too small, or when the data is large enough that
// a concrete writer may take it over without copying (chains, cords, owned strings and byte
// fills over 255 bytes always reach the slow path).
//
// A concrete writer defines PushSlow, which provides new buffer space; every other slow path
// has a working default built on it. Seeking, sizing, truncation and read mode are optional
// and fail with an unimplemented status by default.
//
// Failures: operations return false once the writer has failed; the failure is kept with
// " at byte <position>" added, and the window becomes empty so that every later write reaches
// a slow path and fails there.
//
// Threads: a writer is used by one thread at a time.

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

class Reader;

namespace writer_internal {

// Destroys a reader through its virtual destructor; null is ignored. Lets a writer own the
// reader of its read mode without seeing the reader's definition.
void DeleteReader(Reader* reader);

// The text of a float or double written by writers: six significant digits in the shorter of
// the fixed and exponent forms.
std::string SixDigitsText(double value);

}  // namespace writer_internal

class Writer : public Object {
 public:
  ~Writer() override;

  // Chains, cords and formatted texts of at most this many bytes are copied when they fit.
  static constexpr size_t kSmallBlockLimit = 255;

  // The window.
  char* start() const { return start_; }
  char* cursor() const { return cursor_; }
  char* limit() const { return limit_; }
  size_t available() const { return static_cast<size_t>(limit_ - cursor_); }
  void move_cursor(size_t length) { cursor_ += length; }
  void set_cursor(char* cursor) { cursor_ = cursor; }

  // The position of the next byte, and of `start`.
  Position pos() const { return start_pos_ + static_cast<size_t>(cursor_ - start_); }
  Position start_pos() const { return start_pos_; }

  // Makes at least `min_length` bytes of window available; false after a failure.
  bool Push(size_t min_length = 1, size_t recommended_length = 0) {
    if (available() >= min_length) return true;
    return PushSlow(min_length, recommended_length);
  }

  bool Write(char src) {
    if (available() == 0 && !PushSlow(1, 0)) return false;
    *cursor_++ = src;
    return true;
  }
  bool Write(string_view src) {
    if (available() >= src.size()) {
      if (!src.empty()) std::memcpy(cursor_, src.data(), src.size());
      cursor_ += src.size();
      return true;
    }
    return WriteSlow(src);
  }
  // Bytes owned by an object that a concrete writer may adopt.
  bool Write(ExternalRef src);
  bool Write(const Chain& src);
  bool Write(Chain&& src);
  bool Write(const Cord& src);
  bool Write(Cord&& src);
  bool Write(ByteFill src) {
    if (src.size() <= available()) {
      std::memset(cursor_, src.fill(), static_cast<size_t>(src.size()));
      cursor_ += src.size();
      return true;
    }
    return WriteSlow(src);
  }

  // Integers in decimal.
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

  // Floating point with six significant digits, as printf's "%g" writes them ("nan", "inf",
  // "-inf"); the sign of a NaN is never written.
  bool Write(float src);
  bool Write(double src);
  bool Write(long double src);

  // Hands the written bytes on, as far as `flush_type` asks.
  bool Flush(FlushType flush_type = FlushType::kFromProcess) { return FlushImpl(flush_type); }

  void SetWriteSizeHint(std::optional<Position> write_size_hint) {
    SetWriteSizeHintImpl(write_size_hint);
  }
  bool Seek(Position new_pos) {
    if (new_pos >= start_pos_ && new_pos <= pos()) {
      cursor_ = start_ + (new_pos - start_pos_);
      return true;
    }
    return SeekSlow(new_pos);
  }
  std::optional<Position> Size() { return SizeImpl(); }
  bool Truncate(Position new_size) { return TruncateImpl(new_size); }
  // A reader of what was written, positioned at `initial_pos`, owned by the writer and valid
  // until the next write; null on failure.
  Reader* ReadMode(Position initial_pos) { return ReadModeImpl(initial_pos); }

  virtual bool SupportsRandomAccess();
  virtual bool SupportsTruncate();
  virtual bool SupportsReadMode();

  // Fails with a resource-exhausted "Writer position overflow".
  bool FailOverflow(SourceLocation location = SourceLocation::current());

 protected:
  Writer() noexcept = default;
  explicit Writer(Closed) noexcept : Object(kClosed) {}
  Writer(Writer&& that) noexcept;
  Writer& operator=(Writer&& that) noexcept;
  void set_buffer(char* start = nullptr, size_t length = 0, size_t cursor_index = 0) {
    start_ = start;
    cursor_ = start + cursor_index;
    limit_ = start + length;
  }
  void set_start_pos(Position start_pos) { start_pos_ = start_pos; }
  void move_start_pos(Position length) { start_pos_ += length; }

  // Records the final position and drops the window.
  void Done() override;
  // Empties the window.
  void OnFail() override;
  // Adds " at byte <position>" while the writer is open.
  Status AnnotateStatusImpl(Status status) override;

  virtual void SetWriteSizeHintImpl(std::optional<Position> write_size_hint);
  // Called when available() < min_length: hands on the written bytes and makes at least
  // `min_length` bytes of window available (keeping pos()), or returns false after Fail().
  virtual bool PushSlow(size_t min_length, size_t recommended_length) = 0;
  // Called when available() < src.size().
  virtual bool WriteSlow(string_view src);
  virtual bool WriteSlow(ExternalRef src);
  virtual bool WriteSlow(const Chain& src);
  virtual bool WriteSlow(Chain&& src);
  virtual bool WriteSlow(const Cord& src);
  virtual bool WriteSlow(Cord&& src);
  // Called when available() < src.size().
  virtual bool WriteSlow(ByteFill src);
  virtual bool FlushImpl(FlushType flush_type);
  // Called for a position outside the written part of the window.
  virtual bool SeekSlow(Position new_pos);
  virtual std::optional<Position> SizeImpl();
  virtual bool TruncateImpl(Position new_size);
  virtual Reader* ReadModeImpl(Position initial_pos);

 private:
  // The printf-style formatter writes its pieces here.
  friend void FormatRawSinkWrite(Writer* sink, string_view piece);

  template <size_t kReservation, typename Integer>
  bool WriteDecimal(Integer src) {
    if (available() < kReservation && !PushSlow(kReservation, 0)) return false;
    cursor_ = write_int_internal::WriteDec(src, cursor_);
    return true;
  }
  // A formatted text: copied when it fits, else handed over as an owned string.
  bool WriteFormatted(std::string&& text);

  char* start_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  Position start_pos_ = 0;
};

inline bool Writer::Write(const Chain& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    src.CopyTo(cursor_);
    cursor_ += src.size();
    return true;
  }
  return WriteSlow(src);
}

inline bool Writer::Write(Chain&& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    src.CopyTo(cursor_);
    cursor_ += src.size();
    return true;
  }
  return WriteSlow(std::move(src));
}

inline bool Writer::Write(const Cord& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    cord_internal::CopyCordToArray(src, cursor_);
    cursor_ += src.size();
    return true;
  }
  return WriteSlow(src);
}

inline bool Writer::Write(Cord&& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    cord_internal::CopyCordToArray(src, cursor_);
    cursor_ += src.size();
    return true;
  }
  return WriteSlow(std::move(src));
}

inline bool Writer::Write(ExternalRef src) {
  const string_view bytes = src.substr();
  if (bytes.size() <= kSmallBlockLimit && available() >= bytes.size()) {
    if (!bytes.empty()) std::memcpy(cursor_, bytes.data(), bytes.size());
    cursor_ += bytes.size();
    return true;
  }
  return WriteSlow(std::move(src));
}

}  // namespace KVTx_plenko
