#include "corelib/strings/str_split.h"

#include "corelib/base/raw_logging.h"

namespace KVTx_corex {
namespace {

// Searched in this order.
constexpr char kAsciiWhitespace[] = " \t\v\f\r\n";

// The "not found" answer of every delimiter: the empty view at the end of the text.
string_view NotFound(string_view text) {
  return string_view(text.data() + text.size(), 0);
}

// An empty delimiter splits after every character: the empty view one past `pos`.
string_view EmptyDelimiterFind(string_view text, size_t pos) {
  return text.substr(pos + 1 <= text.size() ? pos + 1 : text.size(), 0);
}

}  // namespace

ByString::ByString(string_view sp) : delimiter_(sp.data(), sp.size()) {}

string_view ByString::Find(string_view text, size_t pos) const {
  if (delimiter_.size() == 1) {
    const size_t found = text.find(delimiter_[0], pos);
    return found == string_view::npos ? NotFound(text) : text.substr(found, 1);
  }
  if (delimiter_.empty() && !text.empty()) return EmptyDelimiterFind(text, pos);
  const size_t found = text.find(delimiter_, pos);
  return found == string_view::npos ? NotFound(text)
                                    : string_view(text.data() + found, delimiter_.size());
}

string_view ByChar::Find(string_view text, size_t pos) const {
  const size_t found = text.find(c_, pos);
  return found == string_view::npos ? NotFound(text) : text.substr(found, 1);
}

ByAnyChar::ByAnyChar(string_view sp) : delimiters_(sp.data(), sp.size()) {}

string_view ByAnyChar::Find(string_view text, size_t pos) const {
  if (delimiters_.empty() && !text.empty()) return EmptyDelimiterFind(text, pos);
  const size_t found = text.find_first_of(delimiters_, pos);
  return found == string_view::npos ? NotFound(text) : string_view(text.data() + found, 1);
}

ByLength::ByLength(int64_t length) : length_(length) {
  if (length <= 0) {
    raw_log_internal::RawLog(LogSeverity::kFatal, "str_split", 129, "Check %s failed: %s",
                             "length > 0", "");
  }
}

string_view ByLength::Find(string_view text, size_t pos) const {
  const size_t p = pos < text.size() ? pos : text.size();
  const string_view rest = string_view(text.data() + p, text.size() - p);
  if (rest.size() <= static_cast<uint64_t>(length_)) return NotFound(text);
  return string_view(rest.data() + length_, 0);
}

string_view ByAsciiWhitespace::Find(string_view text, size_t pos) const {
  const size_t found = text.find_first_of(string_view(kAsciiWhitespace, 6), pos);
  return found == string_view::npos ? NotFound(text) : string_view(text.data() + found, 1);
}

}  // namespace KVTx_corex
