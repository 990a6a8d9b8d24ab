/*
 * Serves reads from a window that ends at limit_, whose stream position is limit_pos_. Requests
 * that the window can meet are mostly copied out at once; the rest go to slow paths that drain the
 * window, call PullSlow for more and repeat. Fixed-length reads succeed only with all their bytes,
 * while the default Some variants pull at most once and accept fewer. Lengths are reported from
 * the movement of pos(), so a path must advance cursor_ past what it consumes, even when it then
 * fails.
 */
#include "bytes/plenko/bytes/reader.h"

#include "bytes/plenko/base/assert.h"
#include "bytes/plenko/base/string_utils.h"
#include "bytes/plenko/bytes/backward_writer.h"
#include "bytes/plenko/bytes/writer.h"
#include "corelib/strings/cord_buffer.h"
#include "corelib/strings/str_cat.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

namespace KVTx_plenko {

namespace {

// A destination grows by at most this much beyond the bytes that have arrived: a length
// taken from decoded data may be far larger than the source.
constexpr size_t kMaxReadAhead = 64 << 10;

// Cord buffers filled by reads are at most this large, and one smaller than this is not worth
// keeping when more bytes are coming.
constexpr size_t kCordBufferBlockSize = 64 << 10;
constexpr size_t kDefaultMinBlockCapacity = 256;

// Stops at the largest size_t instead of wrapping: adding 10 to a value 5 below the maximum gives
// the maximum. The test subtracts first, so it cannot overflow itself.
size_t SaturatingAdd(size_t a, size_t b) {
  return b > std::numeric_limits<size_t>::max() - a ? std::numeric_limits<size_t>::max() : a + b;
}

}  // namespace

// The source is left with an empty window at position 0. The window pointers are taken over
// unchanged, so they stay right only while the buffer they point into keeps its address.
Reader::Reader(Reader&& that) noexcept
    : Object(static_cast<Object&&>(that)), start_(std::exchange(that.start_, nullptr)),
      cursor_(std::exchange(that.cursor_, nullptr)), limit_(std::exchange(that.limit_, nullptr)),
      limit_pos_(std::exchange(that.limit_pos_, 0)) {}

Reader& Reader::operator=(Reader&& that) noexcept {
  if (this != &that) {
    Object::operator=(static_cast<Object&&>(that));
    start_ = std::exchange(that.start_, nullptr);
    cursor_ = std::exchange(that.cursor_, nullptr);
    limit_ = std::exchange(that.limit_, nullptr);
    limit_pos_ = std::exchange(that.limit_pos_, 0);
  }
  return *this;
}

Reader::~Reader() = default;

bool Reader::ToleratesReadingAhead() {
  return false;
}

bool Reader::SupportsRandomAccess() {
  return false;
}

// Rewinding and size both follow random access by default, so a class that overrides only
// SupportsRandomAccess() reports all three.
bool Reader::SupportsRewind() {
  return SupportsRandomAccess();
}

bool Reader::SupportsSize() {
  return SupportsRandomAccess();
}

bool Reader::SupportsNewReader() {
  return false;
}

void Reader::Done() {
  // pos() depends on the window, so it is stored before the window is dropped. With the window
  // empty, limit_pos_ alone then gives the final position.
  limit_pos_ = pos();
  set_buffer();
}

Status Reader::AnnotateStatusImpl(Status status) {
  // Once the reader is closed, the status is returned without a position.
  if (!is_open()) return status;
  return Annotate(status, KVTx_corex::StrCat("at byte ", pos()));
}

bool Reader::FailOverflow(SourceLocation location) {
  return Fail(KVTx_corex::ResourceExhaustedError("Reader position overflow"), location);
}

// Measures the operation by how far pos() moves, so the count is right for success, a short read
// and failure alike. A null length_read skips the report.
template <typename Operation>
bool Reader::ReportLengthRead(size_t* length_read, Operation&& operation) {
  const Position pos_before = pos();
  const bool result = operation();
  if (length_read != nullptr) *length_read = static_cast<size_t>(pos() - pos_before);
  return result;
}

// Fast paths not inline in the header.

bool Reader::Read(size_t length, Chain& dest, size_t* length_read) {
  // Only short reads are copied here. A longer one goes to ReadSlow even when the window holds it
  // all, which lets the slow path choose how the bytes are stored.
  if (length <= kSmallBlockLimit && available() >= length) {
    dest.Reset(string_view(cursor_, length));
    cursor_ += length;
    if (length_read != nullptr) *length_read = length;
    return true;
  }
  // ReadSlow appends, so old contents must go first or they would stay in front of the result.
  dest.Clear();
  if (length_read == nullptr) return ReadSlow(length, dest);
  return ReadSlow(length, dest, *length_read);
}

bool Reader::Read(size_t length, Cord& dest, size_t* length_read) {
  if (length <= kSmallBlockLimit && available() >= length) {
    dest = string_view(cursor_, length);
    cursor_ += length;
    if (length_read != nullptr) *length_read = length;
    return true;
  }
  dest.Clear();
  if (length_read == nullptr) return ReadSlow(length, dest);
  return ReadSlow(length, dest, *length_read);
}

bool Reader::ReadAndAppend(size_t length, Chain& dest, size_t* length_read) {
  if (length <= kSmallBlockLimit && available() >= length) {
    dest.Append(string_view(cursor_, length));
    cursor_ += length;
    if (length_read != nullptr) *length_read = length;
    return true;
  }
  if (length_read == nullptr) return ReadSlowWithSizeCheck(length, dest);
  return ReadSlowWithSizeCheck(length, dest, *length_read);
}

bool Reader::ReadAndAppend(size_t length, Cord& dest, size_t* length_read) {
  // An append that would overflow the size is sent to the slow path, where the size check reports
  // it.
  if (length <= kSmallBlockLimit && available() >= length &&
      length <= std::numeric_limits<size_t>::max() - dest.size()) {
    dest.Append(string_view(cursor_, length));
    cursor_ += length;
    if (length_read != nullptr) *length_read = length;
    return true;
  }
  if (length_read == nullptr) return ReadSlowWithSizeCheck(length, dest);
  return ReadSlowWithSizeCheck(length, dest, *length_read);
}

bool Reader::Copy(Position length, Writer& dest, Position* length_read) {
  if (length <= kSmallBlockLimit && available() >= length) {
    const string_view data(cursor_, static_cast<size_t>(length));
    cursor_ += length;
    // The count is of bytes taken from this reader, and it is set whether or not the write then
    // succeeds.
    if (length_read != nullptr) *length_read = length;
    return dest.Write(data);
  }
  if (length_read == nullptr) return CopySlow(length, dest);
  return CopySlow(length, dest, *length_read);
}

bool Reader::Copy(size_t length, BackwardWriter& dest) {
  if (length <= kSmallBlockLimit && available() >= length) {
    const string_view data(cursor_, length);
    cursor_ += length;
    return dest.Write(data);
  }
  return CopySlow(length, dest);
}

// With fewer than max_length bytes in the window, the slow path returns what is there and does not
// wait for more: a window of 3 and a limit of 10 give 3 bytes. It pulls only when the window is
// empty.
bool Reader::ReadSome(size_t max_length, char* dest, size_t* length_read) {
  if (available() >= max_length) {
    // An empty window may have null pointers, which memcpy must not get even for a length of zero.
    if (max_length > 0) std::memcpy(dest, cursor_, max_length);
    cursor_ += max_length;
    if (length_read != nullptr) *length_read = max_length;
    return true;
  }
  return ReportLengthRead(length_read, [&] { return ReadSomeSlow(max_length, dest); });
}

bool Reader::ReadSome(size_t max_length, std::string& dest, size_t* length_read) {
  if (available() >= max_length) {
    dest.assign(cursor_, max_length);
    cursor_ += max_length;
    if (length_read != nullptr) *length_read = max_length;
    return true;
  }
  dest.clear();
  return ReportLengthRead(length_read, [&] { return ReadSomeSlow(max_length, dest); });
}

bool Reader::ReadSome(size_t max_length, Chain& dest, size_t* length_read) {
  dest.Clear();
  if (max_length <= kSmallBlockLimit && available() >= max_length) {
    dest.Append(string_view(cursor_, max_length));
    cursor_ += max_length;
    if (length_read != nullptr) *length_read = max_length;
    return true;
  }
  return ReportLengthRead(length_read, [&] { return ReadSomeSlow(max_length, dest); });
}

bool Reader::ReadSome(size_t max_length, Cord& dest, size_t* length_read) {
  if (max_length <= kSmallBlockLimit && available() >= max_length) {
    dest = string_view(cursor_, max_length);
    cursor_ += max_length;
    if (length_read != nullptr) *length_read = max_length;
    return true;
  }
  dest.Clear();
  return ReportLengthRead(length_read, [&] { return ReadSomeSlow(max_length, dest); });
}

bool Reader::ReadAndAppendSome(size_t max_length, std::string& dest, size_t* length_read) {
  // The subtraction form avoids overflow in the test. A string without enough room goes to the
  // slow path, which lowers max_length to what remains.
  if (available() >= max_length && max_length <= dest.max_size() - dest.size()) {
    dest.append(cursor_, max_length);
    cursor_ += max_length;
    if (length_read != nullptr) *length_read = max_length;
    return true;
  }
  return ReportLengthRead(length_read, [&] { return ReadSomeSlow(max_length, dest); });
}

bool Reader::ReadAndAppendSome(size_t max_length, Chain& dest, size_t* length_read) {
  if (max_length <= kSmallBlockLimit && available() >= max_length &&
      max_length <= std::numeric_limits<size_t>::max() - dest.size()) {
    dest.Append(string_view(cursor_, max_length));
    cursor_ += max_length;
    if (length_read != nullptr) *length_read = max_length;
    return true;
  }
  return ReportLengthRead(length_read, [&] { return ReadSomeSlow(max_length, dest); });
}

bool Reader::ReadAndAppendSome(size_t max_length, Cord& dest, size_t* length_read) {
  if (max_length <= kSmallBlockLimit && available() >= max_length &&
      max_length <= std::numeric_limits<size_t>::max() - dest.size()) {
    dest.Append(string_view(cursor_, max_length));
    cursor_ += max_length;
    if (length_read != nullptr) *length_read = max_length;
    return true;
  }
  return ReportLengthRead(length_read, [&] { return ReadSomeSlow(max_length, dest); });
}

bool Reader::CopySome(size_t max_length, Writer& dest, size_t* length_read) {
  if (max_length <= kSmallBlockLimit && available() >= max_length) {
    const string_view data(cursor_, max_length);
    cursor_ += max_length;
    if (length_read != nullptr) *length_read = max_length;
    return dest.Write(data);
  }
  return ReportLengthRead(length_read, [&] { return CopySomeSlow(max_length, dest); });
}

bool Reader::ReadOrPullSome(size_t max_length, GetDest get_dest, size_t* length_read) {
  // Bytes already in the window are left there and reported as 0, since the count covers only
  // bytes delivered through get_dest. The caller must look at available() after a true result.
  if (available() > 0 || max_length == 0) {
    if (length_read != nullptr) *length_read = 0;
    return true;
  }
  return ReportLengthRead(length_read, [&] { return ReadOrPullSomeSlow(max_length, get_dest); });
}

// Slow paths reporting the length read: the requested length on success, else what was
// consumed.

template <typename Length, typename Operation>
bool Reader::ReportLengthOrConsumed(Length length, Length& length_read, Operation&& operation) {
  // On failure the count is what was consumed before it: a request for 10 bytes that ends after 4
  // reports 4.
  const Position pos_before = pos();
  const bool result = operation();
  length_read = result ? length : static_cast<Length>(pos() - pos_before);
  return result;
}

bool Reader::ReadSlow(size_t length, std::string& dest, size_t& length_read) {
  return ReportLengthOrConsumed(length, length_read, [&] { return ReadSlow(length, dest); });
}

bool Reader::ReadSlow(size_t length, char* dest, size_t& length_read) {
  return ReportLengthOrConsumed(length, length_read, [&] { return ReadSlow(length, dest); });
}

bool Reader::ReadSlow(size_t length, Chain& dest, size_t& length_read) {
  return ReportLengthOrConsumed(length, length_read, [&] { return ReadSlow(length, dest); });
}

bool Reader::ReadSlow(size_t length, Cord& dest, size_t& length_read) {
  return ReportLengthOrConsumed(length, length_read, [&] { return ReadSlow(length, dest); });
}

bool Reader::ReadSlowWithSizeCheck(size_t length, Chain& dest, size_t& length_read) {
  return ReportLengthOrConsumed(length, length_read,
                                [&] { return ReadSlowWithSizeCheck(length, dest); });
}

bool Reader::ReadSlowWithSizeCheck(size_t length, Cord& dest, size_t& length_read) {
  return ReportLengthOrConsumed(length, length_read,
                                [&] { return ReadSlowWithSizeCheck(length, dest); });
}

bool Reader::CopySlow(Position length, Writer& dest, Position& length_read) {
  return ReportLengthOrConsumed(length, length_read, [&] { return CopySlow(length, dest); });
}

// Defaults.

bool Reader::ReadSlow(size_t length, char* dest) {
  // Requires length > available(). With equality the first pass would leave length at 0 and still
  // pull, which could fail a read that was already complete. For 10 bytes with 4 in the window and
  // pulls of 3 and 5, the passes copy 4 and 3, and the last memcpy takes 3, leaving 2 in the
  // window.
  do {
    const size_t available_length = available();
    if (available_length > 0) std::memcpy(dest, cursor_, available_length);
    cursor_ = limit_;
    dest += available_length;
    length -= available_length;
    // On failure the bytes copied so far stay in dest and count as consumed, which is how callers
    // find the length of the valid part.
    if (!PullSlow(1, length)) return false;
  } while (length > available());
  std::memcpy(dest, cursor_, length);
  cursor_ += length;
  return true;
}

bool Reader::ReadSlow(size_t length, std::string& dest) {
  const size_t dest_pos = dest.size();
  PLENKO_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest_pos)
      << "Failed precondition of Reader::ReadSlow(string&): string size overflow";
  // The string grows with the bytes that arrive, not by the whole length at once.
  while (length > 0) {
    // A chunk is either what the window already holds or at most 64 KiB. With an empty window,
    // 200000 bytes are read as three chunks of 65536 and one of 3392, so a false length costs
    // little memory before the source runs out.
    const size_t chunk = std::min(length, std::max(available(), kMaxReadAhead));
    const size_t chunk_pos = dest.size();
    ResizeStringAmortized(dest, chunk_pos + chunk);
    if (available() >= chunk) {
      std::memcpy(dest.data() + chunk_pos, cursor_, chunk);
      cursor_ += chunk;
    } else {
      const Position pos_before = pos();
      if (!ReadSlow(chunk, dest.data() + chunk_pos)) {
        // The string was enlarged for the whole chunk, so the part that never arrived is cut off.
        // Bytes that did arrive are kept.
        dest.erase(chunk_pos + static_cast<size_t>(pos() - pos_before));
        return false;
      }
    }
    length -= chunk;
  }
  return true;
}

// The append in ReadSlow does not check the total size itself, so ReadAndAppend has to come
// through here.
bool Reader::ReadSlowWithSizeCheck(size_t length, Chain& dest) {
  PLENKO_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Reader::ReadAndAppend(Chain&): Chain size overflow";
  return ReadSlow(length, dest);
}

bool Reader::ReadSlowWithSizeCheck(size_t length, Cord& dest) {
  PLENKO_CHECK_LE(length, std::numeric_limits<size_t>::max() - dest.size())
      << "Failed precondition of Reader::ReadAndAppend(Cord&): Cord size overflow";
  return ReadSlow(length, dest);
}

bool Reader::ReadSlow(size_t length, Chain& dest) {
  // Blocks are at most 64 KiB (the default options), so the chain grows with the bytes that
  // arrive.
  while (length > 0) {
    // The chain chooses the size, between 1 and the remaining length. The span already counts as
    // part of the chain, so it must be filled or removed again.
    const std::span<char> buffer = dest.AppendBuffer(1, length, length);
    if (available() >= buffer.size()) {
      std::memcpy(buffer.data(), cursor_, buffer.size());
      cursor_ += buffer.size();
    } else {
      const Position pos_before = pos();
      if (!ReadSlow(buffer.size(), buffer.data())) {
        // If 100 bytes were added and 30 arrived, the last 70 are removed.
        dest.RemoveSuffix(buffer.size() - static_cast<size_t>(pos() - pos_before));
        return false;
      }
    }
    length -= buffer.size();
  }
  return true;
}

bool Reader::ReadSlow(size_t length, Cord& dest) {
  using KVTx_corex::CordBuffer;
  if (length == 0) return true;
  // For a cord with contents, the buffer may be its own tail, taken out with bytes already in it.
  // Those bytes return to the cord only when the buffer is appended, so no path may leave before
  // that.
  CordBuffer buffer = dest.empty() ? CordBuffer::CreateWithCustomLimit(kCordBufferBlockSize, length)
                                   : dest.GetCustomAppendBuffer(kCordBufferBlockSize, length, 1);
  // A small buffer that can hold the whole remainder is still used. With capacity 100 and 40 bytes
  // in it, a read of 50 stays, while a read of 500 moves to a bigger buffer.
  if (buffer.capacity() < kDefaultMinBlockCapacity &&
      buffer.capacity() - buffer.length() < length) {
    // A small buffer would make a small node: start a bigger one with its bytes.
    CordBuffer bigger = CordBuffer::CreateWithCustomLimit(kCordBufferBlockSize,
                                                          SaturatingAdd(buffer.length(), length));
    std::memcpy(bigger.data(), buffer.data(), buffer.length());
    bigger.SetLength(buffer.length());
    buffer = std::move(bigger);
  }
  for (;;) {
    // Only the free part of the buffer is filled, because its first length() bytes may be old cord
    // contents.
    const size_t length_to_read = std::min(buffer.capacity() - buffer.length(), length);
    char* const data = buffer.data() + buffer.length();
    size_t length_read = length_to_read;
    bool read_ok = true;
    if (available() >= length_to_read) {
      std::memcpy(data, cursor_, length_to_read);
      cursor_ += length_to_read;
    } else {
      const Position pos_before = pos();
      read_ok = ReadSlow(length_to_read, data);
      if (!read_ok) length_read = static_cast<size_t>(pos() - pos_before);
    }
    // The buffer is appended even after a failed read, with only the bytes that arrived. This
    // keeps the cord equal to what was consumed and puts a borrowed tail back.
    buffer.IncreaseLengthBy(length_read);
    dest.Append(std::move(buffer));
    if (!read_ok) return false;
    length -= length_to_read;
    if (length == 0) return true;
    buffer = CordBuffer::CreateWithCustomLimit(kCordBufferBlockSize, length);
  }
}

bool Reader::CopySlow(Position length, Writer& dest) {
  while (length > available()) {
    // The view is written before the next pull, which may replace the window it points into.
    const string_view data(cursor_, available());
    cursor_ = limit_;
    if (!dest.Write(data)) return false;
    length -= data.size();
    // Position can be wider than size_t, so the remaining length is capped before the cast, which
    // would otherwise drop its high bits.
    if (!PullSlow(1, static_cast<size_t>(
                         std::min<Position>(length, std::numeric_limits<size_t>::max())))) {
      return false;
    }
  }
  const string_view data(cursor_, static_cast<size_t>(length));
  cursor_ += length;
  return dest.Write(data);
}

bool Reader::CopySlow(size_t length, BackwardWriter& dest) {
  if (available() >= length) {
    const string_view data(cursor_, length);
    cursor_ += length;
    return dest.Write(data);
  }
  // A backward writer puts each write in front of the last, so passing on one window at a time
  // would swap the pieces: "ab" then "cd" would give "cdab". The bytes are therefore collected in
  // a chain and written as one piece. If the read fails, nothing is written, though the bytes are
  // consumed.
  if (length > kSmallBlockLimit) {
    Chain data;
    if (!ReadSlow(length, data)) return false;
    return dest.Write(std::move(data));
  }
  // Few bytes: read them straight into the space in front of what the writer holds.
  if (!dest.Push(length)) return false;
  // The cursor moves down by the full length first, and the read then fills upwards from it, so
  // the bytes land in their own order.
  dest.move_cursor(length);
  if (!ReadSlow(length, dest.cursor())) {
    // Moving the cursor back up gives the space back, so a partial read leaves no output in the
    // writer.
    dest.set_cursor(dest.cursor() + length);
    return false;
  }
  return true;
}

// The default ignores the destination and only refills the window. An override may call get_dest
// and put bytes there directly, so callers have to handle both outcomes.
bool Reader::ReadOrPullSomeSlow(size_t max_length, GetDest) {
  return PullSlow(1, max_length);
}

bool Reader::ReadSomeSlow(size_t max_length, char* dest) {
  if (available() == 0 && max_length > 0) {
    const Position pos_before = pos();
    bool dest_used = false;
    const bool result = ReadOrPullSomeSlow(max_length, [&](size_t&) {
      dest_used = true;
      return dest;
    });
    // Bytes that went straight to dest are not in the window, and copying from the window as well
    // would add more after the read was done. Without such direct bytes, a true result means the
    // window was refilled and the copy below delivers them.
    if (dest_used && pos() != pos_before) return true;
    if (!result) return false;
  }
  const size_t length = std::min(max_length, available());
  if (length > 0) std::memcpy(dest, cursor_, length);
  cursor_ += length;
  return true;
}

bool Reader::ReadSomeSlow(size_t max_length, std::string& dest) {
  const size_t dest_pos = dest.size();
  const size_t remaining = std::numeric_limits<size_t>::max() - dest_pos;
  PLENKO_CHECK_GT(remaining, 0u)
      << "Failed precondition of Reader::ReadSome(string&): string size overflow";
  // Lowering the limit to the space that remains makes a nearly full string take a shorter read
  // instead of overflowing.
  max_length = std::min(max_length, remaining);
  if (available() == 0 && max_length > 0) {
    const Position pos_before = pos();
    bool dest_used = false;
    const bool result = ReadOrPullSomeSlow(max_length, [&](size_t& length) {
      // Like a full read, the string grows by at most 64 KiB at a time.
      length = std::min(length, kMaxReadAhead);
      ResizeStringAmortized(dest, dest_pos + length);
      dest_used = true;
      return dest.data() + dest_pos;
    });
    // If the callback was not used, any movement of pos() did not put bytes in the string, so the
    // length counts as 0. The erase below then removes nothing.
    const size_t length_read = dest_used ? static_cast<size_t>(pos() - pos_before) : 0;
    dest.erase(dest_pos + length_read);
    if (length_read > 0) return true;
    if (!result) return false;
  }
  const size_t length = std::min(max_length, available());
  dest.append(cursor_, length);
  cursor_ += length;
  return true;
}

bool Reader::ReadSomeSlow(size_t max_length, Chain& dest) {
  const size_t remaining = std::numeric_limits<size_t>::max() - dest.size();
  PLENKO_CHECK_GT(remaining, 0u)
      << "Failed precondition of Reader::ReadSome(Chain&): Chain size overflow";
  max_length = std::min(max_length, remaining);
  if (available() == 0 && max_length > 0 && !PullSlow(1, max_length)) return false;
  // The length is limited to the window, so this append needs no second pull.
  return ReadAndAppend(std::min(max_length, available()), dest);
}

bool Reader::ReadSomeSlow(size_t max_length, Cord& dest) {
  const size_t remaining = std::numeric_limits<size_t>::max() - dest.size();
  PLENKO_CHECK_GT(remaining, 0u)
      << "Failed precondition of Reader::ReadSome(Cord&): Cord size overflow";
  max_length = std::min(max_length, remaining);
  if (available() == 0 && max_length > 0 && !PullSlow(1, max_length)) return false;
  return ReadAndAppend(std::min(max_length, available()), dest);
}

bool Reader::CopySomeSlow(size_t max_length, Writer& dest) {
  if (available() == 0 && max_length > 0) {
    const Position pos_before = pos();
    // Lets the source write directly into the writer's free space, avoiding a copy through this
    // reader's window. The length is cut to that space: a limit of 1000 with 200 bytes free offers
    // 200.
    const bool result = ReadOrPullSomeSlow(max_length, [&](size_t& length) {
      if (dest.available() == 0) dest.Push(1, length);
      length = std::min(length, dest.available());
      return dest.cursor();
    });
    if (pos() != pos_before) {
      // The writer does not know about bytes placed at its cursor until the cursor is moved past
      // them.
      dest.move_cursor(static_cast<size_t>(pos() - pos_before));
      return true;
    }
    if (!result) return false;
  }
  return Copy(std::min(max_length, available()), dest);
}

void Reader::ReadHintSlow(size_t, size_t) {}

void Reader::SetReadAllHintImpl(bool) {}

bool Reader::SyncImpl(SyncType) {
  return ok();
}

bool Reader::SeekSlow(Position new_pos) {
  // A target within the current window has to be handled before this call, because everything up
  // to limit_pos_ is refused here. Only forward seeks go on.
  if (new_pos <= limit_pos_) {
    return Fail(KVTx_corex::UnimplementedError("Reader::Seek() backwards not supported"));
  }
  do {
    // Skipped bytes are dropped a window at a time. If the source ends before new_pos, the reader
    // stays where the data ended.
    cursor_ = limit_;
    if (!PullSlow(1, 0)) return false;
  } while (new_pos > limit_pos_);
  // The target now lies in the window, counted back from its end. Seeking to 13 when a pull has
  // moved limit_pos_ to 18 puts the cursor 5 bytes before limit_.
  cursor_ = limit_ - (limit_pos_ - new_pos);
  return true;
}

std::optional<Position> Reader::SizeImpl() {
  Fail(KVTx_corex::UnimplementedError("Reader::Size() not supported"));
  return std::nullopt;
}

std::unique_ptr<Reader> Reader::NewReaderImpl(Position) {
  Fail(KVTx_corex::UnimplementedError("Reader::NewReader() not supported"));
  return nullptr;
}

void Reader::VerifyEndImpl() {
  // An empty window proves nothing about the end, so one more byte is requested. If that pull
  // fails, no extra data was found and no new error is raised.
  if (available() == 0 && !PullSlow(1, 0)) return;
  Status status = KVTx_corex::InvalidArgumentError("End of data expected");
  // The default SizeImpl() fails the reader, so it is asked only when a size is supported.
  // Otherwise its error would come before the one built here.
  if (SupportsSize()) {
    if (const std::optional<Position> size = SizeImpl()) {
      // At position 90 of 100 the message says 10. The comparison keeps the unsigned difference
      // from wrapping when the size is below the position.
      status = Annotate(
          status, KVTx_corex::StrCat("remaining length: ", *size >= pos() ? *size - pos() : 0));
    }
  }
  Fail(std::move(status));
}

}  // namespace KVTx_plenko
