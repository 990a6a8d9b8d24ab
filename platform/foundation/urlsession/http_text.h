#pragma once

// Small ASCII text helpers shared by the URL loading code: HTTP's optional white space and
// case-insensitive comparisons. Header names, cookie attributes and schemes are ASCII; bytes
// outside ASCII pass through unchanged.

#include <string>
#include <string_view>

namespace platform::foundation::http_text {

inline char ToLowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string LowerASCII(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ToLowerASCII(c);
  return lower;
}

// Without leading and trailing blanks and tabs.
inline std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

inline bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ToLowerASCII(text[i]) != ToLowerASCII(prefix[i])) return false;
  }
  return true;
}

}  // namespace platform::foundation::http_text
