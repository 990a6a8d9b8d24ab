#pragma once

// kvtcore::vector::text::MetalGlyphCache: the glyph atlases of the Metal back end (up to 24
// RGBA atlases of 1024 x 1024, cleared past 23) and one MetalGlyphSet per font, size and
// outline width. Asynchronous loads run one at a time on the serial queue
// "com.orbano.Maps.GlyphCache"; prefetching loads on the caller's thread. When the atlases are
// cleared the sets go too: callers ask for sets again.
//
// Thread safety: any thread; the cache's lock guards only its list of sets.

#include "Vector/base/Metal/metal_texture_atlas_cache.h"
#include "Vector/base/text_line.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::metal {
class Device;
}  // namespace platform::metal

namespace kvtcore::vector::text {

class MetalGlyphSet;

class MetalGlyphCache : public MetalTextureAtlasCache {
 public:
  MetalGlyphCache(std::shared_ptr<platform::metal::Device> device, const std::string& label);
  ~MetalGlyphCache() override;

  KVTx_base::reffed_ptr<MetalGlyphSet> GetGlyphSet(const CTFontRef& font, float outline_width);
  // The font from the core resources by name and size.
  KVTx_base::reffed_ptr<MetalGlyphSet> GetGlyphSet(const std::string& font_name, float size,
                                                   float outline_width);
  void PrefetchGlyphs(const std::vector<std::pair<CTFontRef, std::vector<uint16_t>>>& glyphs,
                      bool with_outlines, float outline_width);
  void PrefetchGlyphs(const std::vector<uint16_t>& glyphs, const CTFontRef& font,
                      float outline_width);
  // Returns after every load queued so far.
  void WaitUntilGlyphsLoaded() const;

  size_t GlyphSetCount() const;

 protected:
  void DidClear() override;

 private:
  const std::shared_ptr<platform::dispatch::Queue> queue_;
  mutable KVTx_corex::Mutex mutex_;
  std::vector<KVTx_base::reffed_ptr<MetalGlyphSet>> glyph_sets_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector::text
