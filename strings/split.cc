#include "strings/split.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/ascii.h"
#include "corelib/strings/numbers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

using KVTx_corex::CharSet;
using KVTx_corex::string_view;

namespace strings {
namespace {

inline bool IsSpace(char c) {
  return KVTx_corex::ascii_isspace(static_cast<unsigned char>(c));
}

// strtol narrowed to 32 bits: out-of-range values saturate with errno ERANGE; a successful
// parse keeps the caller's errno.
int32_t strto32_adapter(const char* nptr, char** endptr, int base) {
  const int saved_errno = errno;
  errno = 0;
  const long result = std::strtol(nptr, endptr, base);
  if (result < INT32_MIN) {
    errno = ERANGE;
    return INT32_MIN;
  }
  if (result > INT32_MAX) {
    errno = ERANGE;
    return INT32_MAX;
  }
  if (errno == 0) errno = saved_errno;
  return static_cast<int32_t>(result);
}

uint32_t strtou32_adapter(const char* nptr, char** endptr, int base) {
  const int saved_errno = errno;
  errno = 0;
  const unsigned long result = std::strtoul(nptr, endptr, base);
  if (result > UINT32_MAX) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  if (errno == 0) errno = saved_errno;
  return static_cast<uint32_t>(result);
}

template <typename T, typename Parse>
bool SplitOneNumberToken(const char** source, const char* delim, T* value, Parse parse) {
  if (source == nullptr || *source == nullptr) return false;
  char* end = nullptr;
  *value = static_cast<T>(parse(*source, &end));
  if (end == *source) return false;
  if (*end == '\0') {
    *source = nullptr;
    return true;
  }
  if (std::strchr(delim, *end) == nullptr) return false;
  *source = end + 1;
  return true;
}

// The last whitespace at an index in (window_start, cut] of `text` (which is longer than
// `cut`), or `cut` when there is none: where a shortened line or text ends.
size_t BreakPoint(string_view text, size_t cut, size_t window_start) {
  for (size_t i = cut; i > window_start; --i) {
    if (IsSpace(text[i])) return i;
  }
  return cut;
}

// Calls add(token) for each token of `full`; see SplitStringWithEscaping.
template <typename IsDelimiter, typename Add>
void SplitWithEscaping(string_view full, IsDelimiter delimiter_check, bool allow_empty, Add add) {
  KVTX_RAW_CHECK(!delimiter_check('\\'), "\\ is not allowed as a delimiter.");
  std::string token;
  for (size_t i = 0; i < full.size(); ++i) {
    const char c = full[i];
    if (delimiter_check(c)) {
      if (allow_empty || !token.empty()) add(std::move(token));
      token.clear();
    } else if (c == '\\' && i + 1 < full.size()) {
      const char next = full[++i];
      if (!delimiter_check(next) && next != '\\') token.push_back('\\');
      token.push_back(next);
    } else {
      token.push_back(c);
    }
  }
  if (allow_empty || !token.empty()) add(std::move(token));
}

// Walks a structured line over [p, end): calls split(position) for each delimiter outside
// brackets and returns null, or the unexpected closer, or `end` when brackets stay open.
template <typename Split>
const char* WalkStructuredLine(const char* p, const char* end, char delimiter,
                               string_view symbol_pairs, bool with_escapes, Split split) {
  // closer_of[b] is the closer for the opener b, 0 when b opens nothing.
  char closer_of[256] = {};
  bool is_closer[256] = {};
  for (size_t i = 0; i < symbol_pairs.size(); i += 2) {
    const char open = symbol_pairs[i];
    const char close = i + 1 < symbol_pairs.size() ? symbol_pairs[i + 1] : open;
    closer_of[static_cast<unsigned char>(open)] = close;
    is_closer[static_cast<unsigned char>(close)] = true;
  }
  std::string expected;  // stack of closers, innermost last
  for (; p < end; ++p) {
    const char c = *p;
    const auto u = static_cast<unsigned char>(c);
    if (with_escapes && c == '\\') {
      if (p + 1 < end) ++p;
    } else if (expected.empty() && c == delimiter) {
      split(p);
    } else if (!expected.empty() && c == expected.back()) {
      expected.pop_back();
    } else if (closer_of[u] != 0) {
      expected.push_back(closer_of[u]);
    } else if (is_closer[u]) {
      return p;
    }
  }
  return expected.empty() ? nullptr : end;
}

char* SplitStructuredLineImpl(char* line, char delimiter, string_view symbol_pairs,
                              bool with_escapes, std::vector<char*>* cols) {
  KVTX_RAW_CHECK(cols != nullptr, "");
  cols->push_back(line);
  const char* problem = WalkStructuredLine(line, line + std::strlen(line), delimiter, symbol_pairs,
                                           with_escapes, [&](const char* at) {
                                             char* split = line + (at - line);
                                             *split = '\0';
                                             cols->push_back(split + 1);
                                           });
  return problem == nullptr ? nullptr : line + (problem - line);
}

bool SplitStructuredLineImpl(string_view line, char delimiter, string_view symbol_pairs,
                             bool with_escapes, std::vector<string_view>* cols) {
  KVTX_RAW_CHECK(cols != nullptr, "");
  const char* column = line.data();
  const char* problem =
      WalkStructuredLine(line.data(), line.data() + line.size(), delimiter, symbol_pairs,
                         with_escapes, [&](const char* at) {
                           cols->push_back(string_view(column, static_cast<size_t>(at - column)));
                           column = at + 1;
                         });
  cols->push_back(string_view(column, static_cast<size_t>(line.data() + line.size() - column)));
  return problem == nullptr;
}

template <typename T, typename Parse>
const char* SplitLeadingDecValues(const char* text, std::vector<T>* result, Parse parse) {
  const char* p = text;
  for (;;) {
    char* end = nullptr;
    const auto value = parse(p, &end);
    if (end == p) return p;
    result->push_back(value);
    p = end;
    if (!IsSpace(*p)) return p;
  }
}

}  // namespace

// ----- one token at a time ---------------------------------------------------------------

std::string SplitOneStringToken(const char** source, const char* delim) {
  const char* start = *source;
  if (start == nullptr) return std::string();
  const char* end = delim[0] != '\0' && delim[1] == '\0' ? std::strchr(start, delim[0])
                                                         : std::strpbrk(start, delim);
  if (end == nullptr) {
    *source = nullptr;
    return std::string(start);
  }
  *source = end + 1;
  return std::string(start, static_cast<size_t>(end - start));
}

bool SplitOneIntToken(const char** source, const char* delim, int* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return strto32_adapter(p, e, 0); });
}
bool SplitOneInt32Token(const char** source, const char* delim, int32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return strto32_adapter(p, e, 0); });
}
bool SplitOneUint32Token(const char** source, const char* delim, uint32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return strtou32_adapter(p, e, 0); });
}
bool SplitOneInt64Token(const char** source, const char* delim, int64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return std::strtoll(p, e, 0); });
}
bool SplitOneUint64Token(const char** source, const char* delim, uint64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return std::strtoull(p, e, 0); });
}
bool SplitOneDoubleToken(const char** source, const char* delim, double* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return std::strtod(p, e); });
}
bool SplitOneFloatToken(const char** source, const char* delim, float* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return std::strtof(p, e); });
}
bool SplitOneDecimalIntToken(const char** source, const char* delim, int* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return strto32_adapter(p, e, 10); });
}
bool SplitOneDecimalInt32Token(const char** source, const char* delim, int32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return strto32_adapter(p, e, 10); });
}
bool SplitOneDecimalUint32Token(const char** source, const char* delim, uint32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return strtou32_adapter(p, e, 10); });
}
bool SplitOneDecimalInt64Token(const char** source, const char* delim, int64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return std::strtoll(p, e, 10); });
}
bool SplitOneDecimalUint64Token(const char** source, const char* delim, uint64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return std::strtoull(p, e, 10); });
}
bool SplitOneHexUint32Token(const char** source, const char* delim, uint32_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return strtou32_adapter(p, e, 16); });
}
bool SplitOneHexUint64Token(const char** source, const char* delim, uint64_t* value) {
  return SplitOneNumberToken(source, delim, value,
                             [](const char* p, char** e) { return std::strtoull(p, e, 16); });
}

// ----- whole lines -----------------------------------------------------------------------

bool SplitRange(string_view text, int* from, int* to) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsSpace(text[i])) {
      text = text.substr(0, i);
      break;
    }
  }
  const size_t dash = text.find('-');
  const string_view from_text = dash == string_view::npos ? text : text.substr(0, dash);
  const string_view to_text = dash == string_view::npos ? string_view() : text.substr(dash + 1);
  int32_t from_value = 0;
  int32_t to_value = 0;
  if (!from_text.empty() &&
      !KVTx_corex::numbers_internal::safe_strto32_base(from_text, &from_value, 10)) {
    return false;
  }
  if (!to_text.empty() && !KVTx_corex::numbers_internal::safe_strto32_base(to_text, &to_value, 10))
    return false;
  if (!from_text.empty()) *from = from_value;
  if (!to_text.empty()) *to = to_value;
  return true;
}

bool SplitStringIntoKeyValues(string_view line, string_view key_value_delimiters,
                              string_view value_value_delimiters, std::string* key,
                              std::vector<std::string>* values) {
  key->clear();
  values->clear();
  const size_t delimiter = line.find_first_of(key_value_delimiters);
  if (delimiter == string_view::npos) return false;
  key->assign(line.data(), delimiter);
  const size_t value_start = line.find_first_not_of(key_value_delimiters, delimiter);
  if (value_start == string_view::npos) return false;
  const string_view rest = line.substr(value_start);
  if (value_value_delimiters.empty()) {
    values->emplace_back(rest.data(), rest.size());
    return true;
  }
  const CharSet separators(value_value_delimiters);
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || separators.contains(rest[i])) {
      if (i > start) values->emplace_back(rest.data() + start, i - start);
      start = i + 1;
    }
  }
  return !values->empty();
}

bool SplitStringIntoKeyValuePairs(string_view line, string_view key_value_delimiters,
                                  string_view key_value_pair_delimiters,
                                  std::vector<std::pair<std::string, std::string>>* pairs) {
  pairs->clear();
  bool success = true;
  const CharSet separators(key_value_pair_delimiters);
  std::string key;
  std::vector<std::string> values;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i != line.size() && !separators.contains(line[i])) continue;
    if (i > start) {
      if (!SplitStringIntoKeyValues(line.substr(start, i - start), key_value_delimiters, "", &key,
                                    &values)) {
        success = false;
      }
      pairs->emplace_back(std::move(key), values.empty() ? std::string() : std::move(values[0]));
    }
    start = i + 1;
  }
  return success;
}

void SplitCSVLineWithDelimiter(char* line, char delimiter, std::vector<char*>* cols) {
  if (*line == '\0') return;
  const auto skippable = [delimiter](char c) { return c != delimiter && IsSpace(c); };
  char* p = line;
  for (;;) {
    while (skippable(*p)) ++p;
    char* column = p;
    if (delimiter == ',' && *p == '"') {
      // Copy the quoted text down over the opening quote, turning "" into ".
      char* dst = p;
      const char* src = p + 1;
      for (;;) {
        if (*src == '\0') break;
        if (*src == '"') {
          if (src[1] != '"') {
            ++src;
            break;
          }
          ++src;
        }
        *dst++ = *src++;
      }
      // Nothing at or after `src` was written: `dst` stays at least one byte behind it.
      const char* next = std::strchr(src, ',');
      *dst = '\0';
      cols->push_back(column);
      if (next == nullptr) return;
      p = line + (next - line) + 1;
      continue;
    }
    char* end = p;
    while (*end != '\0' && *end != delimiter) ++end;
    const bool last = *end == '\0';
    char* trimmed = end;
    while (trimmed > column && skippable(trimmed[-1])) --trimmed;
    *trimmed = '\0';
    cols->push_back(column);
    if (last) return;
    p = end + 1;
  }
}

void SplitCSVLine(char* line, std::vector<char*>* cols) {
  SplitCSVLineWithDelimiter(line, ',', cols);
}

void SplitCSVLineWithDelimiterForStrings(string_view line, char delimiter,
                                         std::vector<std::string>* cols) {
  std::unique_ptr<char[]> copy(new char[line.size() + 1]);
  line.copy(copy.get(), line.size());
  copy[line.size()] = '\0';
  std::vector<char*> columns;
  SplitCSVLineWithDelimiter(copy.get(), delimiter, &columns);
  for (const char* column : columns) cols->emplace_back(column);
}

void SplitStringWithEscaping(string_view full, char delim, std::vector<std::string>* result) {
  SplitWithEscaping(
      full, [delim](char c) { return c == delim; }, false,
      [result](std::string&& token) { result->push_back(std::move(token)); });
}

void SplitStringWithEscaping(string_view full, const CharSet& delims,
                             std::vector<std::string>* result) {
  SplitWithEscaping(
      full, [&delims](char c) { return delims.contains(c); }, false,
      [result](std::string&& token) { result->push_back(std::move(token)); });
}

void SplitStringWithEscapingAllowEmpty(string_view full, char delim,
                                       std::vector<std::string>* result) {
  SplitWithEscaping(
      full, [delim](char c) { return c == delim; }, true,
      [result](std::string&& token) { result->push_back(std::move(token)); });
}

void SplitStringWithEscapingAllowEmpty(string_view full, const CharSet& delims,
                                       std::vector<std::string>* result) {
  SplitWithEscaping(
      full, [&delims](char c) { return delims.contains(c); }, true,
      [result](std::string&& token) { result->push_back(std::move(token)); });
}

void SplitStringWithEscapingToSet(string_view full, char delim, std::set<std::string>* result) {
  SplitWithEscaping(
      full, [delim](char c) { return c == delim; }, false,
      [result](std::string&& token) { result->insert(std::move(token)); });
}

void SplitStringWithEscapingToSet(string_view full, const CharSet& delims,
                                  std::set<std::string>* result) {
  SplitWithEscaping(
      full, [&delims](char c) { return delims.contains(c); }, false,
      [result](std::string&& token) { result->insert(std::move(token)); });
}

char* SplitStructuredLine(char* line, char delimiter, string_view symbol_pairs,
                          std::vector<char*>* cols) {
  return SplitStructuredLineImpl(line, delimiter, symbol_pairs, false, cols);
}

char* SplitStructuredLineWithEscapes(char* line, char delimiter, string_view symbol_pairs,
                                     std::vector<char*>* cols) {
  return SplitStructuredLineImpl(line, delimiter, symbol_pairs, true, cols);
}

bool SplitStructuredLine(string_view line, char delimiter, string_view symbol_pairs,
                         std::vector<string_view>* cols) {
  return SplitStructuredLineImpl(line, delimiter, symbol_pairs, false, cols);
}

bool SplitStructuredLineWithEscapes(string_view line, char delimiter, string_view symbol_pairs,
                                    std::vector<string_view>* cols) {
  return SplitStructuredLineImpl(line, delimiter, symbol_pairs, true, cols);
}

const char* SplitLeadingDec32Values(const char* text, std::vector<int>* result) {
  return SplitLeadingDecValues(text, result, [](const char* p, char** e) {
    const long value = std::strtol(p, e, 10);
    return static_cast<int>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
  });
}

const char* SplitLeadingDec64Values(const char* text, std::vector<int64_t>* result) {
  return SplitLeadingDecValues(text, result, [](const char* p, char** e) {
    return static_cast<int64_t>(std::strtoll(p, e, 10));
  });
}

void SplitStringToLines(string_view text, int width, int max_lines,
                        std::vector<std::string>* result) {
  if (width <= 0) return;
  const size_t w = static_cast<size_t>(width);
  int line_number = 0;
  string_view rest = text;
  for (;;) {
    if (rest.size() <= w) {
      result->emplace_back(rest.data(), rest.size());
      return;
    }
    ++line_number;
    const bool last_allowed = max_lines > 0 && line_number == max_lines;
    const size_t d = last_allowed && width > 3 ? w - 3 : w;
    const size_t window_start = d >= 12 ? w - 12 : 0;
    const size_t end = BreakPoint(rest, d, window_start);
    result->emplace_back(rest.data(), end);
    rest.remove_prefix(end);
    if (last_allowed) {
      if (width > 3) result->back().append(kCutStr);
      return;
    }
  }
}

void ClipString(std::string* str, int max_length) {
  if (max_length < 0) max_length = 0;
  const size_t limit = static_cast<size_t>(max_length);
  if (str->size() <= limit) return;
  const size_t cut = max_length > 3 ? limit - 3 : limit;
  const size_t window_start = cut >= 12 ? limit - 12 : 0;
  str->erase(BreakPoint(*str, cut, window_start));
  if (max_length > 3) str->append(kCutStr);
}

}  // namespace strings
