#pragma once

// Reader: the abstract base of every byte source. A reader exposes a window of bytes already
// available, [start, limit) with the cursor at the next byte to read. Reading takes bytes
// from the window inline and calls a virtual slow path only when the window runs short.
//
// A concrete reader defines PullSlow, which refills the window; every other slow path has a
// working default built on it, and may be overridden to move bytes without copying (sharing
// blocks into a Chain) or to read straight into the caller's memory.
//
// Failures: operations return false at the end of the source or on failure (ok() tells
// which); the failure is kept in the object with " at byte <position>" added. Lengths often
// come from decoded data: reads into strings, chains and cords grow their destination as
// bytes arrive (by at most 64 KiB beyond what was read), so a length larger than the source
// costs no more memory than the source. Destination sizes beyond SIZE_MAX are fatal checks.
//
// Threads: a reader is used by one thread at a time.

#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/object.h"
#include "bytes/plenko/base/types.h"
#include "corelib/container/internal/function_ref.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace KVTx_plenko {

class BackwardWriter;
class Writer;

class Reader : public Object {
 public:
  ~Reader() override;

  // Reads into a Chain or Cord of at most this many bytes copy from the window inline; longer
  // ones reach the slow path, where a concrete reader may share its blocks.
  static constexpr size_t kSmallBlockLimit = 255;

  // Destination for ReadOrPullSome: given the length to be read (which it may lower), returns
  // memory with room for that many bytes.
  using GetDest = KVTx_corex::container_internal::FunctionRef<char*(size_t& length)>;

  // The window.
  const char* start() const { return start_; }
  const char* cursor() const { return cursor_; }
  const char* limit() const { return limit_; }
  size_t available() const { return static_cast<size_t>(limit_ - cursor_); }
  void move_cursor(size_t length) { cursor_ += length; }
  void set_cursor(const char* cursor) { cursor_ = cursor; }

  // Positions: of the next byte, of `start` and of `limit`.
  Position pos() const { return limit_pos_ - available(); }
  Position start_pos() const { return limit_pos_ - static_cast<size_t>(limit_ - start_); }
  Position limit_pos() const { return limit_pos_; }

  // Makes at least `min_length` bytes available; false at the end of the source or on
  // failure.
  bool Pull(size_t min_length = 1, size_t recommended_length = 0) {
    if (available() >= min_length) return true;
    return PullSlow(min_length, recommended_length);
  }

  // Reads exactly `length` bytes. On false the bytes read so far are consumed and reported
  // through `length_read`; a string destination keeps exactly those bytes.
  bool Read(size_t length, char* dest, size_t* length_read = nullptr);
  bool Read(size_t length, std::string& dest, size_t* length_read = nullptr);
  bool Read(size_t length, Chain& dest, size_t* length_read = nullptr);
  bool Read(size_t length, Cord& dest, size_t* length_read = nullptr);
  bool ReadAndAppend(size_t length, std::string& dest, size_t* length_read = nullptr);
  bool ReadAndAppend(size_t length, Chain& dest, size_t* length_read = nullptr);
  bool ReadAndAppend(size_t length, Cord& dest, size_t* length_read = nullptr);
  // Reads `length` bytes and writes them to `dest`.
  bool Copy(Position length, Writer& dest, Position* length_read = nullptr);
  bool Copy(size_t length, BackwardWriter& dest);

  // Read between 1 and `max_length` bytes: what is available, or what one refill brings.
  // False only at the end of the source (with nothing read) or on failure.
  bool ReadSome(size_t max_length, char* dest, size_t* length_read = nullptr);
  bool ReadSome(size_t max_length, std::string& dest, size_t* length_read = nullptr);
  bool ReadSome(size_t max_length, Chain& dest, size_t* length_read = nullptr);
  bool ReadSome(size_t max_length, Cord& dest, size_t* length_read = nullptr);
  bool ReadAndAppendSome(size_t max_length, std::string& dest, size_t* length_read = nullptr);
  bool ReadAndAppendSome(size_t max_length, Chain& dest, size_t* length_read = nullptr);
  bool ReadAndAppendSome(size_t max_length, Cord& dest, size_t* length_read = nullptr);
  bool CopySome(size_t max_length, Writer& dest, size_t* length_read = nullptr);
  // With bytes in the window, reads nothing and returns true; otherwise either reads some
  // bytes straight into memory from `get_dest` or makes some available.
  bool ReadOrPullSome(size_t max_length, GetDest get_dest, size_t* length_read = nullptr);

  // Hints that about `recommended_length` (at least `min_length`) bytes will be read soon.
  void ReadHint(size_t min_length = 1, size_t recommended_length = 0) {
    if (available() < min_length) ReadHintSlow(min_length, recommended_length);
  }
  // Hints that the whole source will be read.
  void SetReadAllHint(bool read_all_hint) { SetReadAllHintImpl(read_all_hint); }

  bool Sync(SyncType sync_type = SyncType::kFromProcess) { return SyncImpl(sync_type); }

  // Moves to `new_pos`. Backwards outside the window needs random access or rewind support.
  bool Seek(Position new_pos) {
    if (new_pos >= start_pos() && new_pos <= limit_pos_) {
      cursor_ = limit_ - (limit_pos_ - new_pos);
      return true;
    }
    return SeekSlow(new_pos);
  }
  std::optional<Position> Size() { return SizeImpl(); }
  // A new reader over the same source starting at `initial_pos`, or null on failure.
  std::unique_ptr<Reader> NewReader(Position initial_pos) { return NewReaderImpl(initial_pos); }

  // Fails with "End of data expected" unless the source is at its end.
  void VerifyEnd() { VerifyEndImpl(); }

  virtual bool ToleratesReadingAhead();
  virtual bool SupportsRandomAccess();
  virtual bool SupportsRewind();
  virtual bool SupportsSize();
  virtual bool SupportsNewReader();

  // Fails with a resource-exhausted "Reader position overflow".
  bool FailOverflow(SourceLocation location = SourceLocation::current());

 protected:
  Reader() noexcept = default;
  explicit Reader(Closed) noexcept : Object(kClosed) {}
  Reader(Reader&& that) noexcept;
  Reader& operator=(Reader&& that) noexcept;
  void set_buffer(const char* start = nullptr, size_t length = 0, size_t cursor_index = 0) {
    start_ = start;
    cursor_ = start + cursor_index;
    limit_ = start + length;
  }
  void set_limit_pos(Position limit_pos) { limit_pos_ = limit_pos; }
  void move_limit_pos(Position length) { limit_pos_ += length; }

  // Records the final position and drops the window.
  void Done() override;
  // Adds " at byte <position>" while the reader is open.
  Status AnnotateStatusImpl(Status status) override;

  virtual void VerifyEndImpl();
  virtual void SetReadAllHintImpl(bool read_all_hint);
  // Called when available() < min_length: makes at least `min_length` bytes available
  // (keeping pos()), or returns false at the end of the source or after Fail().
  virtual bool PullSlow(size_t min_length, size_t recommended_length) = 0;
  // Called when available() < length.
  virtual bool ReadSlow(size_t length, char* dest);
  // Append `length` bytes to `dest`.
  virtual bool ReadSlow(size_t length, Chain& dest);
  virtual bool ReadSlow(size_t length, Cord& dest);
  virtual bool CopySlow(Position length, Writer& dest);
  virtual bool CopySlow(size_t length, BackwardWriter& dest);
  // Called when available() is 0 and max_length > 0.
  virtual bool ReadOrPullSomeSlow(size_t max_length, GetDest get_dest);
  virtual void ReadHintSlow(size_t min_length, size_t recommended_length);
  virtual bool SyncImpl(SyncType sync_type);
  // Called for a position outside the window.
  virtual bool SeekSlow(Position new_pos);
  virtual std::optional<Position> SizeImpl();
  virtual std::unique_ptr<Reader> NewReaderImpl(Position initial_pos);

  // Non-virtual slow paths, and the same reporting the length read.
  bool ReadSlow(size_t length, std::string& dest);
  bool ReadSlow(size_t length, std::string& dest, size_t& length_read);
  bool ReadSlow(size_t length, char* dest, size_t& length_read);
  bool ReadSlow(size_t length, Chain& dest, size_t& length_read);
  bool ReadSlow(size_t length, Cord& dest, size_t& length_read);
  bool ReadSlowWithSizeCheck(size_t length, Chain& dest);
  bool ReadSlowWithSizeCheck(size_t length, Cord& dest);
  bool ReadSlowWithSizeCheck(size_t length, Chain& dest, size_t& length_read);
  bool ReadSlowWithSizeCheck(size_t length, Cord& dest, size_t& length_read);
  bool CopySlow(Position length, Writer& dest, Position& length_read);
  bool ReadSomeSlow(size_t max_length, char* dest);
  bool ReadSomeSlow(size_t max_length, std::string& dest);
  bool ReadSomeSlow(size_t max_length, Chain& dest);
  bool ReadSomeSlow(size_t max_length, Cord& dest);
  bool CopySomeSlow(size_t max_length, Writer& dest);

 private:
  // Reports `pos() - pos_before` through `length_read` when it is not null.
  template <typename Operation>
  bool ReportLengthRead(size_t* length_read, Operation&& operation);
  // Reports `length` when `operation` succeeds, else the bytes it consumed.
  template <typename Length, typename Operation>
  bool ReportLengthOrConsumed(Length length, Length& length_read, Operation&& operation);

  const char* start_ = nullptr;
  const char* cursor_ = nullptr;
  const char* limit_ = nullptr;
  Position limit_pos_ = 0;
};

// Fast paths.

inline bool Reader::Read(size_t length, char* dest, size_t* length_read) {
  if (available() >= length) {
    if (length > 0) std::memcpy(dest, cursor_, length);
    cursor_ += length;
    if (length_read != nullptr) *length_read = length;
    return true;
  }
  if (length_read == nullptr) return ReadSlow(length, dest);
  return ReadSlow(length, dest, *length_read);
}

inline bool Reader::Read(size_t length, std::string& dest, size_t* length_read) {
  if (available() >= length) {
    dest.assign(cursor_, length);
    cursor_ += length;
    if (length_read != nullptr) *length_read = length;
    return true;
  }
  dest.clear();
  if (length_read == nullptr) return ReadSlow(length, dest);
  return ReadSlow(length, dest, *length_read);
}

inline bool Reader::ReadAndAppend(size_t length, std::string& dest, size_t* length_read) {
  if (available() >= length) {
    dest.append(cursor_, length);
    cursor_ += length;
    if (length_read != nullptr) *length_read = length;
    return true;
  }
  if (length_read == nullptr) return ReadSlow(length, dest);
  return ReadSlow(length, dest, *length_read);
}

}  // namespace KVTx_plenko
