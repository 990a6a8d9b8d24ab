#include "bytes/plenko/bytes/writer.h"

#include "bytes/plenko/bytes/reader.h"
#include "corelib/strings/internal/str_format/bind.h"
#include "corelib/strings/numbers.h"
#include "corelib/strings/str_cat.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace KVTx_plenko {

namespace writer_internal {

void DeleteReader(Reader* reader) {
  delete reader;
}

std::string SixDigitsText(double value) {
  char buffer[KVTx_corex::numbers_internal::kSixDigitsToBufferSize];
  return std::string(buffer, KVTx_corex::numbers_internal::SixDigitsToBuffer(value, buffer));
}

}  // namespace writer_internal

void FormatRawSinkWrite(Writer* sink, string_view piece) {
  sink->Write(piece);
}

Writer::Writer(Writer&& that) noexcept
    : Object(static_cast<Object&&>(that)), start_(std::exchange(that.start_, nullptr)),
      cursor_(std::exchange(that.cursor_, nullptr)), limit_(std::exchange(that.limit_, nullptr)),
      start_pos_(std::exchange(that.start_pos_, 0)) {}

Writer& Writer::operator=(Writer&& that) noexcept {
  if (this != &that) {
    Object::operator=(static_cast<Object&&>(that));
    start_ = std::exchange(that.start_, nullptr);
    cursor_ = std::exchange(that.cursor_, nullptr);
    limit_ = std::exchange(that.limit_, nullptr);
    start_pos_ = std::exchange(that.start_pos_, 0);
  }
  return *this;
}

Writer::~Writer() = default;

bool Writer::SupportsRandomAccess() {
  return false;
}

bool Writer::SupportsTruncate() {
  return SupportsRandomAccess();
}

bool Writer::SupportsReadMode() {
  return false;
}

void Writer::Done() {
  start_pos_ = pos();
  set_buffer();
}

void Writer::OnFail() {
  cursor_ = start_;
  limit_ = start_;
}

Status Writer::AnnotateStatusImpl(Status status) {
  if (!is_open()) return status;
  return Annotate(status, KVTx_corex::StrCat("at byte ", pos()));
}

bool Writer::FailOverflow(SourceLocation location) {
  return Fail(KVTx_corex::ResourceExhaustedError("Writer position overflow"), location);
}

void Writer::SetWriteSizeHintImpl(std::optional<Position>) {}

bool Writer::WriteFormatted(std::string&& text) {
  if (text.size() <= kSmallBlockLimit && available() >= text.size()) {
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
    return true;
  }
  return WriteSlow(ExternalRef(std::move(text)));
}

bool Writer::Write(float src) {
  return WriteFormatted(writer_internal::SixDigitsText(src));
}

bool Writer::Write(double src) {
  return WriteFormatted(writer_internal::SixDigitsText(src));
}

bool Writer::Write(long double src) {
  // A NaN prints without its sign.
  if (std::isnan(src)) src = std::numeric_limits<long double>::quiet_NaN();
  const KVTx_corex::str_format_internal::FormatArgImpl args[] = {
      KVTx_corex::str_format_internal::FormatArgImpl(src)};
  KVTx_corex::str_format_internal::FormatUntyped(
      KVTx_corex::str_format_internal::FormatRawSinkImpl(this), "%g", args);
  return ok();
}

bool Writer::WriteSlow(string_view src) {
  do {
    const size_t length = available();
    if (length > 0) std::memcpy(cursor_, src.data(), length);
    cursor_ = limit_;
    src.remove_prefix(length);
    if (!PushSlow(1, src.size())) return false;
  } while (src.size() > available());
  std::memcpy(cursor_, src.data(), src.size());
  cursor_ += src.size();
  return true;
}

bool Writer::WriteSlow(ExternalRef src) {
  return Write(src.substr());
}

bool Writer::WriteSlow(const Chain& src) {
  for (const string_view block : src.blocks()) {
    if (!Write(block)) return false;
  }
  return true;
}

bool Writer::WriteSlow(Chain&& src) {
  return WriteSlow(static_cast<const Chain&>(src));
}

bool Writer::WriteSlow(const Cord& src) {
  if (const std::optional<string_view> flat = src.TryFlat()) return Write(*flat);
  for (const string_view chunk : src.Chunks()) {
    if (!Write(chunk)) return false;
  }
  return true;
}

bool Writer::WriteSlow(Cord&& src) {
  return WriteSlow(static_cast<const Cord&>(src));
}

bool Writer::WriteSlow(ByteFill src) {
  Position remaining = src.size();
  while (remaining > available()) {
    const size_t length = available();
    std::memset(cursor_, src.fill(), length);
    cursor_ = limit_;
    remaining -= length;
    if (!PushSlow(1, static_cast<size_t>(
                         std::min<Position>(remaining, std::numeric_limits<size_t>::max())))) {
      return false;
    }
  }
  std::memset(cursor_, src.fill(), static_cast<size_t>(remaining));
  cursor_ += remaining;
  return true;
}

bool Writer::FlushImpl(FlushType) {
  return ok();
}

bool Writer::SeekSlow(Position) {
  return Fail(KVTx_corex::UnimplementedError("Writer::Seek() not supported"));
}

std::optional<Position> Writer::SizeImpl() {
  Fail(KVTx_corex::UnimplementedError("Writer::Size() not supported"));
  return std::nullopt;
}

bool Writer::TruncateImpl(Position) {
  return Fail(KVTx_corex::UnimplementedError("Writer::Truncate() not supported"));
}

Reader* Writer::ReadModeImpl(Position) {
  Fail(KVTx_corex::UnimplementedError("Writer::ReadMode() not supported"));
  return nullptr;
}

}  // namespace KVTx_plenko
