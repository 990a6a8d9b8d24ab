#pragma once

// How the unpacking of strokes, icons, textures and model styles reaches the components that
// compact style tables share between styles: icon, annotation-ranking and animation styles by
// index, and URLs stored relative to a common prefix and suffix. The lazy multi-zoom style
// table implements it over its own bytes; an unpacking given no resolver takes inline styles
// and URLs as they are.
//
// Implementations are immutable after construction and answer from any thread at once. An
// index beyond its table, or an entry that cannot be parsed, answers none.

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class KVTx_LQVCAnimation;
class KVTx_LQVCAnnotationRankingOptions;
class KVTx_LQVCIconStyle;

// True exactly for the compact table formats 1 (CompactMultizoomStyleTable) and 2
// (CompactMultizoomStyleTableWithInlining).
bool IsCompactStyleTableFormat(int32_t format);

// URL completion over a URL-table entry: the entry followed by `url` (the entry alone without
// one); a result that starts with none of "data:", "http:" and "https:" gets the prefix
// before it and the suffix after it (each when non-empty).
std::string KVTCompleteCompactStyleURL(std::string_view entry,
                                       const std::optional<std::string_view>& url,
                                       std::string_view prefix, std::string_view suffix);

class KVTCompactStyleComponentResolver {
 public:
  virtual ~KVTCompactStyleComponentResolver() = default;

  virtual ZRCRef<KVTx_LQVCIconStyle> parsedIconAtIndex(uint64_t index) const = 0;
  virtual ZRCRef<KVTx_LQVCAnnotationRankingOptions>
  parsedAnnotationRankingOptionsAtIndex(uint64_t index) const = 0;
  virtual ZRCRef<KVTx_LQVCAnimation> parsedAnimationAtIndex(uint64_t index) const = 0;

  // The URL-table entry `index` completed with `url`; none when the index is beyond the
  // table (the given URL is dropped too).
  virtual std::optional<std::string> URL(const std::optional<std::string_view>& url,
                                         uint64_t index) const = 0;
  std::optional<std::string> URLAtIndex(uint64_t index) const { return URL(std::nullopt, index); }
};
