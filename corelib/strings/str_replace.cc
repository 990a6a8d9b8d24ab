/*
 * Builds the replaced text by walking the input from left to right, copying the gaps between
 * matches and appending a replacement for each match. ApplySubstitutions merges several search
 * strings and relies on the list that FindSubstitutions prepares, while StringReplace runs its own
 * loop for a single one. The other functions only forward to these paths.
 */
#include "corelib/strings/str_replace.h"

namespace KVTx_corex {
namespace strings_internal {

int ApplySubstitutions(string_view s, std::vector<ViableSubstitution>* subs_ptr,
                       std::string* result_ptr) {
  std::vector<ViableSubstitution>& subs = *subs_ptr;
  int substitutions = 0;
  size_t pos = 0;
  while (!subs.empty()) {
    ViableSubstitution& sub = subs.back();
    // An earlier replacement may have consumed part of this match: in "abc" with "ab" and "bc",
    // applying "ab" moves pos to 2, so "bc" at offset 1 is skipped and searched for again from 2.
    if (sub.offset >= pos) {
      StrAppend(result_ptr, s.substr(pos, sub.offset - pos), sub.replacement);
      pos = sub.offset + sub.old.size();
      ++substitutions;
    }
    // Only the entry just looked at needs a new search; the others still hold their next
    // occurrence.
    sub.offset = s.find(sub.old, pos);
    if (sub.offset == string_view::npos) {
      subs.pop_back();
    } else {
      SiftLastSubstitution(subs);
    }
  }
  result_ptr->append(s.data() + pos, s.size() - pos);
  return substitutions;
}

}  // namespace strings_internal

std::string StrReplaceAll(string_view s, StrReplacements replacements) {
  // The explicit template argument selects the template; a plain call would pick this overload
  // again and recurse without end.
  return StrReplaceAll<StrReplacements>(s, replacements);
}

int StrReplaceAll(StrReplacements replacements, std::string* target) {
  return StrReplaceAll<StrReplacements>(replacements, target);
}

}  // namespace KVTx_corex

namespace strings {

std::string GlobalReplaceSubstrings(KVTx_corex::string_view s,
                                    KVTx_corex::StrReplacements replacements) {
  return KVTx_corex::StrReplaceAll(s, replacements);
}

}  // namespace strings

void StringReplace(KVTx_corex::string_view s, KVTx_corex::string_view oldsub,
                   KVTx_corex::string_view newsub, bool replace_all, std::string* res) {
  // An empty string is found at start_pos itself and would never advance it, so the loop below
  // would not end with replace_all.
  if (oldsub.empty()) {
    res->append(s.data(), s.size());
    return;
  }
  size_t start_pos = 0;
  do {
    const size_t pos = s.find(oldsub, start_pos);
    if (pos == KVTx_corex::string_view::npos) break;
    res->append(s.data() + start_pos, pos - start_pos);
    res->append(newsub.data(), newsub.size());
    start_pos = pos + oldsub.size();
  } while (replace_all);
  res->append(s.data() + start_pos, s.size() - start_pos);
}

std::string StringReplace(KVTx_corex::string_view s, KVTx_corex::string_view oldsub,
                          KVTx_corex::string_view newsub, bool replace_all) {
  std::string ret;
  StringReplace(s, oldsub, newsub, replace_all, &ret);
  return ret;
}
