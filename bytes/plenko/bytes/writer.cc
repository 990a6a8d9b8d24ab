/*
 * Holds the forward writer's defaults: the support queries answer false, and seeking, size and
 * read mode fail the writer. It also prints long double through the formatter, whose pieces come
 * back through FormatRawSinkWrite into Write.
 */
#include "bytes/plenko/bytes/writer.h"

#include "bytes/plenko/bytes/reader.h"
#include "corelib/strings/internal/str_format/bind.h"

#include <cmath>
#include <limits>

namespace KVTx_plenko {

namespace writer_internal {

void DeleteReader(Reader* reader) {
  delete reader;
}

}  // namespace writer_internal

void FormatRawSinkWrite(Writer* sink, string_view piece) {
  // The result is dropped here; Write(long double) learns of a failure from ok() once formatting
  // ends.
  sink->Write(piece);
}

Writer::~Writer() = default;

bool Writer::SupportsRandomAccess() {
  return false;
}

bool Writer::SupportsTruncate() {
  // Follows the random access answer, so overriding that query changes this one too.
  return SupportsRandomAccess();
}

bool Writer::SupportsReadMode() {
  return false;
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

bool Writer::SeekSlow(Position) {
  return Fail(KVTx_corex::UnimplementedError("Writer::Seek() not supported"));
}

std::optional<Position> Writer::SizeImpl() {
  Fail(KVTx_corex::UnimplementedError("Writer::Size() not supported"));
  return std::nullopt;
}

Reader* Writer::ReadModeImpl(Position) {
  Fail(KVTx_corex::UnimplementedError("Writer::ReadMode() not supported"));
  return nullptr;
}

}  // namespace KVTx_plenko
