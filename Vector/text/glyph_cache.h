#pragma once

// kvtcore::vector::text::GlyphCache: the GL glyph atlases (alpha only, shelf layout, never
// growing) and one GlyphSet per font, size and outline width, in creation order. Sets rasterise
// synchronously (prefetching by label builders) or on the cache's serial glyph-loading queue
// "com.orbano.Maps.GlyphCache", which pauses while the application is in the background.
//
// Atlas size by screen scale: up to 1.0, 512 pixels, at most 10 atlases, cleared past 5; up to
// 2.0, 512, 12 and 6; beyond, 1024, 6 and 3.
//
// Thread safety: any thread. The cache's lock guards only its list of sets.

#include "Vector/base/texture_atlas_cache.h"
#include "Vector/base/text_line.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class KVTForegroundDispatchQueue;

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector::text {

class GlyphSet;

class GlyphCache : public TextureAtlasCache {
 public:
  struct PoolConfiguration {
    int atlas_size;
    uint64_t maximum_atlases;
    uint64_t cleanup_threshold;
  };
  static PoolConfiguration ConfigurationForScreenScale(double screen_scale);

  // An empty cache: no pool, no queue, no sets.
  GlyphCache();
  GlyphCache(const std::string& name, int atlas_size,
             std::shared_ptr<platform::foundation::Thread> rendering_thread);
  GlyphCache(const std::string& name, std::shared_ptr<platform::foundation::Thread> rendering_thread,
             double screen_scale);

  // Drops every set (holders keep theirs, with atlases no longer uploaded), then the atlases.
  void Clear() override;
  // The font from the core resources by name and size.
  virtual KVTx_base::reffed_ptr<GlyphSet> GetGlyphSet(const std::string& font_name, float size,
                                                      float outline_width);
  // The first matching set, made and appended when none matches; never null.
  virtual KVTx_base::reffed_ptr<GlyphSet> GetGlyphSet(const CTFontRef& font, float outline_width);

  // For each font in order: the outlined set first (when `with_outline` and the width is
  // positive), then always the filled set.
  void PrefetchGlyphs(const std::vector<std::pair<CTFontRef, std::vector<uint16_t>>>& glyphs,
                      bool with_outline, float outline_width);
  void PrefetchGlyphs(const std::vector<uint16_t>& glyphs, const CTFontRef& font,
                      float outline_width);
  // Returns after every load queued so far; while the queue is paused it reports and returns.
  void WaitUntilGlyphsLoaded() const;

  size_t GlyphSetCount() const;

 protected:
  ~GlyphCache() override;

 private:
  GlyphCache(const std::string& name, PoolConfiguration configuration,
             std::shared_ptr<platform::foundation::Thread> rendering_thread);

  const std::shared_ptr<KVTForegroundDispatchQueue> queue_;
  mutable KVTx_corex::Mutex mutex_;
  std::vector<KVTx_base::reffed_ptr<GlyphSet>> glyph_sets_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector::text
