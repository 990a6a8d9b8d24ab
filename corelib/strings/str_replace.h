#pragma once

// Replacing substrings.
//
// StrReplaceAll replaces several search strings in one left-to-right pass: at each position
// the earliest match wins, and of matches at the same position the longest; replaced text is
// not searched again. Empty search strings are ignored.
//
//   StrReplaceAll(text, {{"&", "&amp;"}, {"<", "&lt;"}})
//
// StringReplace replaces one search string, once or everywhere.

#include "corelib/strings/str_cat.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace KVTx_corex {
namespace strings_internal {

// A search string with its replacement and the offset of its next occurrence in the input.
struct ViableSubstitution {
  string_view old;
  string_view replacement;
  size_t offset;

  ViableSubstitution(string_view old_str, string_view replacement_str, size_t offset_val)
      : old(old_str), replacement(replacement_str), offset(offset_val) {}

  // Earlier offsets first; at the same offset, longer search strings first.
  bool OccursBefore(const ViableSubstitution& y) const {
    if (offset != y.offset) return offset < y.offset;
    return old.size() > y.old.size();
  }
};

// Moves the last entry forward until the entry in front of it no longer occurs before it, so
// that the last entry is always the one to apply next.
inline void SiftLastSubstitution(std::vector<ViableSubstitution>& subs) {
  size_t index = subs.size();
  while (--index && subs[index - 1].OccursBefore(subs[index])) {
    std::swap(subs[index], subs[index - 1]);
  }
}

template <typename StrToStrMapping>
std::vector<ViableSubstitution> FindSubstitutions(string_view s,
                                                  const StrToStrMapping& replacements) {
  std::vector<ViableSubstitution> subs;
  subs.reserve(std::size(replacements));
  for (const auto& rep : replacements) {
    const string_view old(std::get<0>(rep));
    if (old.empty()) continue;
    const size_t pos = s.find(old);
    if (pos == string_view::npos) continue;
    subs.emplace_back(old, std::get<1>(rep), pos);
    SiftLastSubstitution(subs);
  }
  return subs;
}

// Appends the replaced text to *result; returns the number of replacements.
int ApplySubstitutions(string_view s, std::vector<ViableSubstitution>* subs_ptr,
                       std::string* result_ptr);

}  // namespace strings_internal

using StrReplacements = std::initializer_list<std::pair<string_view, string_view>>;

template <typename StrToStrMapping>
[[nodiscard]] std::string StrReplaceAll(string_view s, const StrToStrMapping& replacements) {
  auto subs = strings_internal::FindSubstitutions(s, replacements);
  std::string result;
  result.reserve(s.size());
  strings_internal::ApplySubstitutions(s, &subs, &result);
  return result;
}
[[nodiscard]] std::string StrReplaceAll(string_view s, StrReplacements replacements);

// Rewrites *target; returns the number of replacements. A target without matches is left
// untouched.
template <typename StrToStrMapping>
int StrReplaceAll(const StrToStrMapping& replacements, std::string* target) {
  auto subs = strings_internal::FindSubstitutions(*target, replacements);
  if (subs.empty()) return 0;
  std::string result;
  result.reserve(target->size());
  const int substitutions = strings_internal::ApplySubstitutions(*target, &subs, &result);
  target->swap(result);
  return substitutions;
}
int StrReplaceAll(StrReplacements replacements, std::string* target);

}  // namespace KVTx_corex

namespace strings {

// The same as the first form of KVTx_corex::StrReplaceAll.
[[nodiscard]] std::string GlobalReplaceSubstrings(KVTx_corex::string_view s,
                                                  KVTx_corex::StrReplacements replacements);

}  // namespace strings

// Replaces the first occurrence of `oldsub` in `s`, or every one when `replace_all` is true,
// and appends the result to *res. An empty `oldsub` replaces nothing.
void StringReplace(KVTx_corex::string_view s, KVTx_corex::string_view oldsub,
                   KVTx_corex::string_view newsub, bool replace_all, std::string* res);
[[nodiscard]] std::string StringReplace(KVTx_corex::string_view s, KVTx_corex::string_view oldsub,
                                        KVTx_corex::string_view newsub, bool replace_all);
