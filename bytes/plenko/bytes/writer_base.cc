/*
 * Implements moving, closing and failing a writer for both directions, and the default slow paths.
 * Chains, cords and external data are broken into string_view pieces and sent back through the
 * inline Write, which copies a piece that fits and otherwise calls WriteSlow(string_view). That
 * method and the byte fill loop alternate between filling the window and calling PushSlow, which
 * the concrete writer supplies. They share the three window pointers and start_pos_, from which
 * pos() is computed.
 */
#include "bytes/plenko/bytes/writer_base.h"

#include "corelib/container/inlined_vector.h"
#include "corelib/strings/numbers.h"
#include "corelib/strings/str_cat.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace KVTx_plenko {

namespace writer_internal {

std::string FloatToString(double value) {
  char buffer[KVTx_corex::numbers_internal::kSixDigitsToBufferSize];
  return std::string(buffer, KVTx_corex::numbers_internal::SixDigitsToBuffer(value, buffer));
}

}  // namespace writer_internal

// The window pointers move unchanged, so a writer whose buffer changes address with the move must
// set its window again. The source is left with an empty window at position 0.
template <WriteDirection kDirection>
WriterBase<kDirection>::WriterBase(WriterBase&& that) noexcept
    : Object(static_cast<Object&&>(that)), start_(std::exchange(that.start_, nullptr)),
      cursor_(std::exchange(that.cursor_, nullptr)), limit_(std::exchange(that.limit_, nullptr)),
      start_pos_(std::exchange(that.start_pos_, 0)) {}

template <WriteDirection kDirection>
WriterBase<kDirection>& WriterBase<kDirection>::operator=(WriterBase&& that) noexcept {
  if (this != &that) {
    Object::operator=(static_cast<Object&&>(that));
    start_ = std::exchange(that.start_, nullptr);
    cursor_ = std::exchange(that.cursor_, nullptr);
    limit_ = std::exchange(that.limit_, nullptr);
    start_pos_ = std::exchange(that.start_pos_, 0);
  }
  return *this;
}

template <WriteDirection kDirection>
WriterBase<kDirection>::~WriterBase() = default;

template <WriteDirection kDirection>
void WriterBase<kDirection>::Done() {
  // Must come before the window is dropped, since pos() counts the bytes in it: start position 100
  // with 20 bytes written becomes 120.
  start_pos_ = pos();
  set_window(nullptr, nullptr, nullptr);
}

template <WriteDirection kDirection>
void WriterBase<kDirection>::OnFail() {
  // Equal pointers make available() zero in both directions. pos() falls back to start_pos_, so
  // bytes still in the window no longer count.
  cursor_ = start_;
  limit_ = start_;
}

template <WriteDirection kDirection>
Status WriterBase<kDirection>::AnnotateStatusImpl(Status status) {
  if (!is_open()) return status;
  return Annotate(status, KVTx_corex::StrCat("at byte ", pos()));
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::FailOverflow(SourceLocation location) {
  return Fail(KVTx_corex::ResourceExhaustedError(KVTx_corex::StrCat(kName, " position overflow")),
              location);
}

template <WriteDirection kDirection>
void WriterBase<kDirection>::SetWriteSizeHintImpl(std::optional<Position>) {}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::WriteFormatted(std::string&& text) {
  if (text.size() <= kSmallBlockLimit && available() >= text.size()) {
    std::memcpy(Claim(text.size()), text.data(), text.size());
    return true;
  }
  return WriteSlow(ExternalRef(std::move(text)));
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::Write(float src) {
  return WriteFormatted(writer_internal::FloatToString(src));
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::Write(double src) {
  return WriteFormatted(writer_internal::FloatToString(src));
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::WriteSlow(string_view src) {
  // Relies on src being longer than the window, as TakeFirstPart must not take more than src
  // holds. With 10 bytes to write and 4 available, 4 are copied and PushSlow is asked for at least
  // 1 more byte, with 6 recommended.
  do {
    const string_view part = TakeFirstPart(src, available());
    char* dest = Claim(part.size());
    // The window may be empty with null pointers, which memcpy must not be given.
    if (!part.empty()) std::memcpy(dest, part.data(), part.size());
    if (!PushSlow(1, src.size())) return false;
  } while (src.size() > available());
  std::memcpy(Claim(src.size()), src.data(), src.size());
  return true;
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::WriteSlow(ExternalRef src) {
  // Passing a string_view selects the copying overload; passing src itself could lead back here.
  return Write(src.substr());
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::WriteSlow(const Chain& src) {
  const Chain::Blocks blocks = src.blocks();
  if constexpr (kBackward) {
    // Each write lands in front of the earlier ones, so blocks "ab" and "cd" are written as "cd",
    // then "ab", to read "abcd".
    for (Chain::BlockIterator iter = blocks.end(); iter != blocks.begin();) {
      --iter;
      if (!Write(*iter)) return false;
    }
  } else {
    for (const string_view block : blocks) {
      if (!Write(block)) return false;
    }
  }
  return true;
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::WriteSlow(Chain&& src) {
  // The cast selects the const overload; without it the call would recurse.
  return WriteSlow(static_cast<const Chain&>(src));
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::WriteSlow(const Cord& src) {
  if (const std::optional<string_view> flat = src.TryFlat()) return Write(*flat);
  if constexpr (kBackward) {
    // Reached for cords above the small block limit that still fit: one copy keeps the byte order,
    // with no need to reverse chunks.
    if (src.size() <= available()) {
      cord_internal::CopyCordToArray(src, Claim(src.size()));
      return true;
    }
    // Chunks can be walked only forwards: collect them, then write the last first.
    KVTx_corex::InlinedVector<string_view, 16> chunks;
    for (const string_view chunk : src.Chunks()) chunks.push_back(chunk);
    for (size_t i = chunks.size(); i > 0; --i) {
      if (!Write(chunks[i - 1])) return false;
    }
  } else {
    for (const string_view chunk : src.Chunks()) {
      if (!Write(chunk)) return false;
    }
  }
  return true;
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::WriteSlow(Cord&& src) {
  return WriteSlow(static_cast<const Cord&>(src));
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::WriteSlow(ByteFill src) {
  Position remaining = src.size();
  while (remaining > available()) {
    const size_t length = available();
    std::memset(Claim(length), src.fill(), length);
    remaining -= length;
    // Position may hold more than size_t can, so the recommended length is capped.
    if (!PushSlow(1, static_cast<size_t>(
                         std::min<Position>(remaining, std::numeric_limits<size_t>::max())))) {
      return false;
    }
  }
  // The loop ends with remaining no larger than available(), so the casts to size_t lose nothing.
  std::memset(Claim(static_cast<size_t>(remaining)), src.fill(), static_cast<size_t>(remaining));
  return true;
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::FlushImpl(FlushType) {
  // Hands nothing on by default; it only reports whether the writer is still good.
  return ok();
}

template <WriteDirection kDirection>
bool WriterBase<kDirection>::TruncateImpl(Position) {
  return Fail(
      KVTx_corex::UnimplementedError(KVTx_corex::StrCat(kName, "::Truncate() not supported")));
}

// Matches the extern template declarations in the header: the members defined here are
// instantiated for these two directions.
template class WriterBase<WriteDirection::kForward>;
template class WriterBase<WriteDirection::kBackward>;

}  // namespace KVTx_plenko
