#pragma once

// kvtcore::vector::CTLineBuilder: a label's text description and display scale made into a
// shaped line and the font it is set in. The labeling thread measures with it and the main
// thread draws with it; one builder is shared by both, so each line is shaped once.
//
// Fonts are cached by (size, font type) in 2 shards of 10, lines by (text, size, font type,
// kerning) in 10 shards of 100; the least recently released entry of a full shard goes first.
// A line's entry also keeps the font it was set in (the line key determines the font key), so a
// warm line answers from one hold of one line shard's lock: the labeling and main threads ask
// for the same few fonts and would otherwise meet on a font shard at every call.
// Returned references hold their objects after the caches let go of them.
//
// Input comes from tiles: sizes clamp into 0-255 points, sizes or scales that make no finite
// point size give 0 (the font then takes its default size), unknown weights give the regular
// face, and text that is not UTF-8 gives a line without glyphs (cached like any other).
//
// Thread safety: ct_line_font_pair may be called from any number of threads at once. The
// builder must outlive every call.

#include "Vector/base/label_font.h"
#include "Vector/base/text_line.h"
#include "util/cache/sharded_lru_cache.h"

#include <string>
#include <utility>

namespace vuvizar::labeler {
class TextDescription;
}  // namespace vuvizar::labeler

namespace kvtcore::vector {

class CTLineBuilder {
 public:
  struct FontCacheKey {
    float size = 0;
    LabelFontType font = kLabelFontRegular;

    bool operator==(const FontCacheKey& o) const { return size == o.size && font == o.font; }
    template <typename H>
    friend H CorexHashValue(H state, const FontCacheKey& key) {
      return H::combine(std::move(state), key.size, static_cast<int32_t>(key.font));
    }
  };

  struct LineCacheKey {
    std::string text;
    float size = 0;
    LabelFontType font = kLabelFontRegular;
    float kerning = 0;

    bool operator==(const LineCacheKey& o) const {
      return text == o.text && size == o.size && font == o.font && kerning == o.kerning;
    }
    template <typename H>
    friend H CorexHashValue(H state, const LineCacheKey& key) {
      return H::combine(std::move(state), key.text, key.size, static_cast<int32_t>(key.font),
                        key.kerning);
    }
  };

  struct LineAndFont {
    text::CTLineRef line;
    text::CTFontRef font;
  };

  CTLineBuilder();

  // The line and its font; scale is the display scale times any zoom factor the caller
  // applies, dynamic_text whether the user's text size setting applies.
  std::pair<text::CTLineRef, text::CTFontRef>
  ct_line_font_pair(const vuvizar::labeler::TextDescription& description, float scale,
                    bool dynamic_text) const;

 private:
  mutable util::cache::ShardedLRUCache<FontCacheKey, text::CTFontRef> font_cache_;
  mutable util::cache::ShardedLRUCache<LineCacheKey, LineAndFont> line_cache_;
};

}  // namespace kvtcore::vector
