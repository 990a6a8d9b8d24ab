/*
 * Recognizes the compact table formats and builds a full URL from a shared table entry and a
 * style's own part.
 */
#include "model/style/KVTCompactStyleComponentResolver.h"

bool IsCompactStyleTableFormat(int32_t format) {
  return format == 1 || format == 2;
}

std::string KVTCompleteCompactStyleURL(std::string_view entry,
                                       const std::optional<std::string_view>& url,
                                       std::string_view prefix, std::string_view suffix) {
  std::string result(entry);
  if (url) result.append(*url);
  const std::string_view r(result);
  // Tested on the joined text, so a scheme counts even when the entry holds only its first
  // letters.
  if (r.starts_with("data:") || r.starts_with("http:") || r.starts_with("https:")) return result;
  std::string completed;
  completed.reserve(prefix.size() + result.size() + suffix.size());
  completed.append(prefix).append(result).append(suffix);
  return completed;
}
