/*
 * Walks the boundaries of a text with an ICU iterator, which the constructor opens over the
 * borrowed bytes. A null iterator_ marks text that is too long or an opening that failed; the
 * text's end is then the only boundary, and not a mandatory one. following() sets the position
 * from which next() and mandatory() go on.
 */
#include "platform/coretext/text_breaks.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <limits>

namespace platform::coretext {
namespace {

size_t Answer(int32_t at) {
  return at == UBRK_DONE ? TextBreaks::kDone : static_cast<size_t>(at);
}

}  // namespace

TextBreaks::TextBreaks(std::string_view text, Kind kind) : text_(text) {
  // ICU indexes text with 32-bit offsets: longer text keeps only its end as a boundary.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
  UErrorCode status = U_ZERO_ERROR;
  utext_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  iterator_ = ubrk_open(kind == Kind::kLine ? UBRK_LINE : UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_SUCCESS(status)) ubrk_setUText(iterator_, utext_, &status);
  if (U_FAILURE(status)) {
    ubrk_close(iterator_);
    iterator_ = nullptr;
  }
}

TextBreaks::~TextBreaks() {
  if (iterator_ != nullptr) ubrk_close(iterator_);
  if (utext_ != nullptr) utext_close(utext_);
}

size_t TextBreaks::following(size_t offset) {
  if (offset >= text_.size()) return kDone;
  if (iterator_ == nullptr) {
    // Records that the end is handed out, so the next() after this call returns kDone and a
    // caller's loop doesn't see the end twice.
    end_given_ = true;
    return text_.size();
  }
  return Answer(ubrk_following(iterator_, static_cast<int32_t>(offset)));
}

size_t TextBreaks::next() {
  if (iterator_ == nullptr) {
    if (end_given_) return kDone;
    end_given_ = true;
    return text_.empty() ? kDone : text_.size();
  }
  return Answer(ubrk_next(iterator_));
}

bool TextBreaks::mandatory() const {
  if (iterator_ == nullptr) return false;
  const int32_t rule = ubrk_getRuleStatus(iterator_);
  // ICU keeps a range of status values for hard breaks, its upper limit excluded.
  return rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT;
}

}  // namespace platform::coretext
