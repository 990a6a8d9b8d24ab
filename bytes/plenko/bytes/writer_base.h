#pragma once

// WriterBase: what Writer and BackwardWriter share, written once for both directions. A writer
// exposes a window of free buffer space between the cursor and `limit`; writing copies into it
// inline and calls a virtual slow path only when the window is too small, or when the data is
// large enough that a concrete writer may take it over without copying (chains, cords, owned
// strings and byte fills over 255 bytes always reach the slow path).
//
// The direction is fixed at compile time, so the inline paths cost what hand-written ones do:
// a forward writer's cursor moves up from `start` towards `limit`, the written bytes lying in
// [start, cursor); a backward writer's cursor moves down from `start` towards `limit`, the
// written bytes lying in [cursor, start), so that every write lands in front of the ones before.
//
// A concrete writer defines PushSlow, which provides new buffer space; every other slow path has
// a working default built on it. Truncation is optional and fails with an unimplemented status
// by default.
//
// Failures: operations return false once the writer has failed; the failure is kept with
// " at byte <position>" added, and the window becomes empty so that every later write reaches a
// slow path and fails there.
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

enum class WriteDirection { kForward, kBackward };

namespace writer_internal {

// The text of a float or double written by writers: six significant digits in the shorter of
// the fixed and exponent forms.
std::string FloatToString(double value);

}  // namespace writer_internal

template <WriteDirection kDirection>
class WriterBase : public Object {
 public:
  static constexpr bool kBackward = kDirection == WriteDirection::kBackward;

  // Chains, cords and formatted texts of at most this many bytes are copied when they fit.
  static constexpr size_t kSmallBlockLimit = 255;

  // The window.
  char* start() const { return start_; }
  char* cursor() const { return cursor_; }
  char* limit() const { return limit_; }
  size_t available() const {
    return static_cast<size_t>(kBackward ? cursor_ - limit_ : limit_ - cursor_);
  }
  // Claims `length` bytes at the cursor that the caller filled (forward) or will fill (backward).
  void move_cursor(size_t length) {
    if constexpr (kBackward) {
      cursor_ -= length;
    } else {
      cursor_ += length;
    }
  }
  void set_cursor(char* cursor) { cursor_ = cursor; }

  // The number of bytes written so far: the position of the next byte of a forward writer.
  Position pos() const {
    return start_pos_ + static_cast<size_t>(kBackward ? start_ - cursor_ : cursor_ - start_);
  }
  Position start_pos() const { return start_pos_; }

  // Makes at least `min_length` bytes of window available; false after a failure.
  bool Push(size_t min_length = 1, size_t recommended_length = 0) {
    if (available() >= min_length) return true;
    return PushSlow(min_length, recommended_length);
  }

  bool Write(char src) {
    if (available() == 0 && !PushSlow(1, 0)) return false;
    *Claim(1) = src;
    return true;
  }
  bool Write(string_view src) {
    if (available() >= src.size()) {
      char* dest = Claim(src.size());
      if (!src.empty()) std::memcpy(dest, src.data(), src.size());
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
      std::memset(Claim(static_cast<size_t>(src.size())), src.fill(),
                  static_cast<size_t>(src.size()));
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
  // "-inf"); the sign of a NaN is never written. Each writer adds long double.
  bool Write(float src);
  bool Write(double src);

  // Hands the written bytes on, as far as `flush_type` asks.
  bool Flush(FlushType flush_type = FlushType::kFromProcess) { return FlushImpl(flush_type); }
  void SetWriteSizeHint(std::optional<Position> write_size_hint) {
    SetWriteSizeHintImpl(write_size_hint);
  }
  bool Truncate(Position new_size) { return TruncateImpl(new_size); }

  // Fails with a resource-exhausted "Writer position overflow" ("BackwardWriter ...").
  bool FailOverflow(SourceLocation location = SourceLocation::current());

 protected:
  WriterBase() noexcept = default;
  explicit WriterBase(Closed) noexcept : Object(kClosed) {}
  WriterBase(WriterBase&& that) noexcept;
  WriterBase& operator=(WriterBase&& that) noexcept;
  ~WriterBase() override;

  void set_window(char* start, char* cursor, char* limit) {
    start_ = start;
    cursor_ = cursor;
    limit_ = limit;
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
  virtual bool TruncateImpl(Position new_size);

  // A formatted text: copied when it fits, else handed over as an owned string.
  bool WriteFormatted(std::string&& text);

 private:
  // "Writer" or "BackwardWriter", for the messages of failures.
  static constexpr const char* kName = kBackward ? "BackwardWriter" : "Writer";

  // Moves the cursor over `length` bytes of the window and returns where they start: the old
  // cursor going forward, the new one going backward. The caller has made them available.
  char* Claim(size_t length) {
    if constexpr (kBackward) {
      cursor_ -= length;
      return cursor_;
    } else {
      char* const dest = cursor_;
      cursor_ += length;
      return dest;
    }
  }
  // The part of `src` that goes into the window first, `length` (at most its size) bytes taken
  // off `src`: its front going forward, its back going backward.
  static string_view TakeFirstPart(string_view& src, size_t length) {
    if constexpr (kBackward) {
      const string_view part(src.data() + src.size() - length, length);
      src.remove_suffix(length);
      return part;
    } else {
      const string_view part(src.data(), length);
      src.remove_prefix(length);
      return part;
    }
  }

  template <size_t kReservation, typename Integer>
  bool WriteDecimal(Integer src) {
    if (available() < kReservation && !PushSlow(kReservation, 0)) return false;
    if constexpr (kBackward) {
      cursor_ = write_int_internal::WriteDecBackward(src, cursor_);
    } else {
      cursor_ = write_int_internal::WriteDec(src, cursor_);
    }
    return true;
  }

  char* start_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  Position start_pos_ = 0;
};

template <WriteDirection kDirection>
inline bool WriterBase<kDirection>::Write(const Chain& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    src.CopyTo(Claim(src.size()));
    return true;
  }
  return WriteSlow(src);
}

template <WriteDirection kDirection>
inline bool WriterBase<kDirection>::Write(Chain&& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    src.CopyTo(Claim(src.size()));
    return true;
  }
  return WriteSlow(std::move(src));
}

template <WriteDirection kDirection>
inline bool WriterBase<kDirection>::Write(const Cord& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    cord_internal::CopyCordToArray(src, Claim(src.size()));
    return true;
  }
  return WriteSlow(src);
}

template <WriteDirection kDirection>
inline bool WriterBase<kDirection>::Write(Cord&& src) {
  if (src.size() <= kSmallBlockLimit && available() >= src.size()) {
    cord_internal::CopyCordToArray(src, Claim(src.size()));
    return true;
  }
  return WriteSlow(std::move(src));
}

template <WriteDirection kDirection>
inline bool WriterBase<kDirection>::Write(ExternalRef src) {
  const string_view bytes = src.substr();
  if (bytes.size() <= kSmallBlockLimit && available() >= bytes.size()) {
    char* dest = Claim(bytes.size());
    if (!bytes.empty()) std::memcpy(dest, bytes.data(), bytes.size());
    return true;
  }
  return WriteSlow(std::move(src));
}

extern template class WriterBase<WriteDirection::kForward>;
extern template class WriterBase<WriteDirection::kBackward>;

}  // namespace KVTx_plenko
