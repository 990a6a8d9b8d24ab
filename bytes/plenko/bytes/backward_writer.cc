#include "bytes/plenko/bytes/backward_writer.h"

#include "bytes/plenko/bytes/writer.h"
#include "corelib/container/inlined_vector.h"
#include "corelib/strings/str_cat.h"
#include "corelib/strings/str_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace KVTx_plenko {

BackwardWriter::BackwardWriter(BackwardWriter&& that) noexcept
    : Object(static_cast<Object&&>(that)), start_(std::exchange(that.start_, nullptr)),
      cursor_(std::exchange(that.cursor_, nullptr)), limit_(std::exchange(that.limit_, nullptr)),
      start_pos_(std::exchange(that.start_pos_, 0)) {}

BackwardWriter& BackwardWriter::operator=(BackwardWriter&& that) noexcept {
  if (this != &that) {
    Object::operator=(static_cast<Object&&>(that));
    start_ = std::exchange(that.start_, nullptr);
    cursor_ = std::exchange(that.cursor_, nullptr);
    limit_ = std::exchange(that.limit_, nullptr);
    start_pos_ = std::exchange(that.start_pos_, 0);
  }
  return *this;
}

BackwardWriter::~BackwardWriter() = default;

bool BackwardWriter::SupportsTruncate() {
  return false;
}

void BackwardWriter::Done() {
  start_pos_ = pos();
  start_ = nullptr;
  cursor_ = nullptr;
  limit_ = nullptr;
}

void BackwardWriter::OnFail() {
  cursor_ = start_;
  limit_ = start_;
}

Status BackwardWriter::AnnotateStatusImpl(Status status) {
  if (!is_open()) return status;
  return Annotate(status, KVTx_corex::StrCat("at byte ", pos()));
}

bool BackwardWriter::FailOverflow(SourceLocation location) {
  return Fail(KVTx_corex::ResourceExhaustedError("BackwardWriter position overflow"), location);
}

void BackwardWriter::SetWriteSizeHintImpl(std::optional<Position>) {}

bool BackwardWriter::WriteFormatted(std::string&& text) {
  if (text.size() <= kSmallBlockLimit && available() >= text.size()) {
    cursor_ -= text.size();
    std::memcpy(cursor_, text.data(), text.size());
    return true;
  }
  return WriteSlow(ExternalRef(std::move(text)));
}

bool BackwardWriter::Write(float src) {
  return WriteFormatted(writer_internal::SixDigitsText(src));
}

bool BackwardWriter::Write(double src) {
  return WriteFormatted(writer_internal::SixDigitsText(src));
}

bool BackwardWriter::Write(long double src) {
  // A NaN prints without its sign.
  if (std::isnan(src)) src = std::numeric_limits<long double>::quiet_NaN();
  return WriteFormatted(KVTx_corex::StrFormat("%g", src));
}

bool BackwardWriter::WriteSlow(string_view src) {
  do {
    const size_t length = available();
    cursor_ = limit_;
    if (length > 0) std::memcpy(cursor_, src.data() + src.size() - length, length);
    src.remove_suffix(length);
    if (!PushSlow(1, src.size())) return false;
  } while (src.size() > available());
  cursor_ -= src.size();
  std::memcpy(cursor_, src.data(), src.size());
  return true;
}

bool BackwardWriter::WriteSlow(ExternalRef src) {
  return Write(src.substr());
}

bool BackwardWriter::WriteSlow(const Chain& src) {
  const Chain::Blocks blocks = src.blocks();
  for (Chain::BlockIterator iter = blocks.end(); iter != blocks.begin();) {
    --iter;
    if (!Write(*iter)) return false;
  }
  return true;
}

bool BackwardWriter::WriteSlow(Chain&& src) {
  return WriteSlow(static_cast<const Chain&>(src));
}

bool BackwardWriter::WriteSlow(const Cord& src) {
  if (const std::optional<string_view> flat = src.TryFlat()) return Write(*flat);
  if (src.size() <= available()) {
    cursor_ -= src.size();
    cord_internal::CopyCordToArray(src, cursor_);
    return true;
  }
  // Chunks can be walked only forwards: collect them, then write the last first.
  KVTx_corex::InlinedVector<string_view, 16> chunks;
  for (const string_view chunk : src.Chunks()) chunks.push_back(chunk);
  for (size_t i = chunks.size(); i > 0; --i) {
    if (!Write(chunks[i - 1])) return false;
  }
  return true;
}

bool BackwardWriter::WriteSlow(Cord&& src) {
  return WriteSlow(static_cast<const Cord&>(src));
}

bool BackwardWriter::WriteSlow(ByteFill src) {
  Position remaining = src.size();
  while (remaining > available()) {
    const size_t length = available();
    cursor_ = limit_;
    std::memset(cursor_, src.fill(), length);
    remaining -= length;
    if (!PushSlow(1, static_cast<size_t>(
                         std::min<Position>(remaining, std::numeric_limits<size_t>::max())))) {
      return false;
    }
  }
  cursor_ -= remaining;
  std::memset(cursor_, src.fill(), static_cast<size_t>(remaining));
  return true;
}

bool BackwardWriter::FlushImpl(FlushType) {
  return ok();
}

bool BackwardWriter::TruncateImpl(Position) {
  return Fail(KVTx_corex::UnimplementedError("BackwardWriter::Truncate() not supported"));
}

}  // namespace KVTx_plenko
