#pragma once

// Splitting text into pieces at delimiters. StrSplit returns a lazy range of views into the
// text; it converts to a vector of views or strings, or to a pair of the first two pieces.
//
//   for (string_view piece : StrSplit(line, ',')) ...
//   std::vector<std::string> parts = StrSplit(text, ByAnyChar(" \t"), SkipEmpty());
//
// A delimiter is any type with `string_view Find(string_view text, size_t pos)`, returning the
// next delimiter at or after `pos` as a view into `text`, or the empty view at the end of the
// text when there is none.

#include "corelib/strings/internal/str_split_internal.h"
#include "corelib/strings/string_view.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace KVTx_corex {

// Splits at every occurrence of a string. The empty string splits between every character.
class ByString {
 public:
  explicit ByString(string_view sp);
  string_view Find(string_view text, size_t pos) const;

 private:
  const std::string delimiter_;
};

// Splits at every occurrence of one character.
class ByChar {
 public:
  explicit ByChar(char c) : c_(c) {}
  string_view Find(string_view text, size_t pos) const;

 private:
  char c_;
};

// Splits at any one of a set of characters. The empty set splits between every character.
class ByAnyChar {
 public:
  explicit ByAnyChar(string_view sp);
  string_view Find(string_view text, size_t pos) const;

 private:
  const std::string delimiters_;
};

// Cuts the text into pieces of `length` characters; the last one may be shorter. A length of
// 0 or less is a fatal error.
class ByLength {
 public:
  explicit ByLength(int64_t length);
  string_view Find(string_view text, size_t pos) const;

 private:
  const int64_t length_;
};

// Splits at any ASCII white-space character.
class ByAsciiWhitespace {
 public:
  string_view Find(string_view text, size_t pos) const;
};

namespace strings_internal {

// The delimiter a plain argument stands for: a character splits at that character, any text
// at that text, and a delimiter object is itself.
template <typename Delimiter>
struct SelectDelimiter {
  using type = Delimiter;
};
template <>
struct SelectDelimiter<char> {
  using type = ByChar;
};
template <>
struct SelectDelimiter<char*> {
  using type = ByString;
};
template <>
struct SelectDelimiter<const char*> {
  using type = ByString;
};
template <>
struct SelectDelimiter<string_view> {
  using type = ByString;
};
template <>
struct SelectDelimiter<std::string_view> {
  using type = ByString;
};
template <>
struct SelectDelimiter<std::string> {
  using type = ByString;
};

// Stops splitting after `limit` delimiters: the rest of the text becomes the last piece.
template <typename Delimiter>
class MaxSplitsImpl {
 public:
  MaxSplitsImpl(Delimiter delimiter, int limit)
      : delimiter_(std::move(delimiter)), limit_(limit), count_(0) {}
  string_view Find(string_view text, size_t pos) {
    if (count_++ >= limit_) return string_view(text.data() + text.size(), 0);
    return delimiter_.Find(text, pos);
  }

 private:
  Delimiter delimiter_;
  const int limit_;
  int count_;
};

}  // namespace strings_internal

template <typename Delimiter>
strings_internal::MaxSplitsImpl<typename strings_internal::SelectDelimiter<Delimiter>::type>
MaxSplits(Delimiter delimiter, int limit) {
  using D = typename strings_internal::SelectDelimiter<Delimiter>::type;
  return strings_internal::MaxSplitsImpl<D>(D(delimiter), limit);
}

// Predicates that decide which pieces are handed out.
struct AllowEmpty {
  bool operator()(string_view) const { return true; }
};
struct SkipEmpty {
  bool operator()(string_view sp) const { return !sp.empty(); }
};

// The text is viewed, not copied, except that a temporary std::string is moved into the
// splitter so that the pieces stay valid for as long as the splitter lives.
template <typename Delimiter>
strings_internal::Splitter<typename strings_internal::SelectDelimiter<Delimiter>::type, AllowEmpty,
                           string_view>
StrSplit(strings_internal::ConvertibleToStringView text, Delimiter d) {
  using D = typename strings_internal::SelectDelimiter<Delimiter>::type;
  return strings_internal::Splitter<D, AllowEmpty, string_view>(text.value(), D(std::move(d)),
                                                                AllowEmpty());
}

template <typename Delimiter, typename StringType>
  requires std::is_same_v<StringType, std::string>
strings_internal::Splitter<typename strings_internal::SelectDelimiter<Delimiter>::type, AllowEmpty,
                           std::string>
StrSplit(StringType&& text, Delimiter d) {
  using D = typename strings_internal::SelectDelimiter<Delimiter>::type;
  return strings_internal::Splitter<D, AllowEmpty, std::string>(std::move(text), D(std::move(d)),
                                                                AllowEmpty());
}

template <typename Delimiter, typename Predicate>
strings_internal::Splitter<typename strings_internal::SelectDelimiter<Delimiter>::type, Predicate,
                           string_view>
StrSplit(strings_internal::ConvertibleToStringView text, Delimiter d, Predicate p) {
  using D = typename strings_internal::SelectDelimiter<Delimiter>::type;
  return strings_internal::Splitter<D, Predicate, string_view>(text.value(), D(std::move(d)),
                                                               std::move(p));
}

template <typename Delimiter, typename Predicate, typename StringType>
  requires std::is_same_v<StringType, std::string>
strings_internal::Splitter<typename strings_internal::SelectDelimiter<Delimiter>::type, Predicate,
                           std::string>
StrSplit(StringType&& text, Delimiter d, Predicate p) {
  using D = typename strings_internal::SelectDelimiter<Delimiter>::type;
  return strings_internal::Splitter<D, Predicate, std::string>(std::move(text), D(std::move(d)),
                                                               std::move(p));
}

}  // namespace KVTx_corex
