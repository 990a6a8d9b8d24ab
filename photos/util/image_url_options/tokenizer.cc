/*
 * Next() repeats ReadOne() until it yields an option worth keeping or the empty string that marks
 * the end; the constructor already reads the first one.
 */
#include "photos/util/image_url_options/tokenizer.h"

#include "corelib/log/check.h"
#include "strings/split.h"

#include <cstring>

namespace geo_imagery_viewer::photos {

namespace {

constexpr size_t kOpaqueTokenLength = 12;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

Tokenizer::Tokenizer(const char* options) : cursor_(options) {
  CHECK(options != nullptr);
  Next();
}

void Tokenizer::Next() {
  do {
    ReadOne();
  } while (current_option_ == "h-1" || current_option_ == "s-1" || current_option_ == "w-1");
}

void Tokenizer::ReadOne() {
  // The flag describes the previous read, so it is handed on before being reset for this one.
  glued_ = after_unended_token_;
  after_unended_token_ = false;
  if (cursor_ == nullptr) {
    current_option_.clear();
    return;
  }
  if (*cursor_ == 'J' || *cursor_ == 'O') {
    // strnlen keeps a token cut short by the end of the text from being read past its terminator.
    size_t n = strnlen(cursor_, kOpaqueTokenLength);
    current_option_.assign(cursor_, n);
    cursor_ += n;
    if (*cursor_ == '-') {
      ++cursor_;
    } else {
      after_unended_token_ = *cursor_ != '\0';
    }
    return;
  }
  current_option_.clear();
  for (;;) {
    current_option_ += strings::SplitOneStringToken(&cursor_, "-");
    // In "w-1-h200" the first piece is "w"; a digit follows, so the dash is put back and "1"
    // joined on, giving "w-1".
    if (!current_option_.empty()) {
      if (cursor_ == nullptr || !IsDigit(*cursor_)) return;
      current_option_ += '-';
    } else if (cursor_ == nullptr) {
      return;
    }
  }
}

}  // namespace geo_imagery_viewer::photos
