#pragma once

// Joining a sequence with a separator. Text elements are sized first and copied into one
// allocation; other elements (integers, floats, Hex, Dec...) are appended as StrCat pieces, or
// through a formatter `void(std::string* out, const Element&)` when one is given. An empty
// sequence gives the empty string, and no separator trails the last element.

#include "corelib/strings/internal/resize_uninitialized.h"
#include "corelib/strings/str_cat.h"
#include "corelib/strings/string_view.h"

#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

namespace KVTx_corex {
namespace strings_internal {

template <typename Iterator, typename Formatter>
std::string JoinAlgorithm(Iterator start, Iterator end, string_view separator, Formatter&& f) {
  std::string result;
  string_view sep("");
  for (; start != end; ++start) {
    result.append(sep.data(), sep.size());
    f(&result, *start);
    sep = separator;
  }
  return result;
}

template <typename Iterator>
std::string JoinAlgorithm(Iterator start, Iterator end, string_view separator) {
  using Element = typename std::iterator_traits<Iterator>::value_type;
  constexpr bool kIsText = std::is_convertible_v<const Element&, string_view>;
  constexpr bool kIsForward =
      std::is_base_of_v<std::forward_iterator_tag,
                        typename std::iterator_traits<Iterator>::iterator_category>;
  if constexpr (kIsText && kIsForward) {
    std::string result;
    if (start == end) return result;
    // Two passes: the total length first, then one allocation and one copy per element.
    size_t total = string_view(*start).size();
    for (Iterator it = std::next(start); it != end; ++it) {
      total += separator.size() + string_view(*it).size();
    }
    STLStringResizeUninitialized(&result, total);
    char* out = result.data();
    const string_view first = *start;
    if (!first.empty()) std::memcpy(out, first.data(), first.size());
    out += first.size();
    for (Iterator it = std::next(start); it != end; ++it) {
      if (!separator.empty()) std::memcpy(out, separator.data(), separator.size());
      out += separator.size();
      const string_view piece = *it;
      if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
      out += piece.size();
    }
    return result;
  } else {
    return JoinAlgorithm(start, end, separator,
                         [](std::string* out, const auto& element) { StrAppend(out, element); });
  }
}

}  // namespace strings_internal
}  // namespace KVTx_corex
