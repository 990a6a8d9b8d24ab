#pragma once

// kvtcore::vector::text::MetalText: a text object (base_text.h) whose glyphs come from the Metal
// glyph cache of the shared Metal vector resources. A clear of that cache sends it back to
// reloading its glyphs.

#include "Vector/base/Metal/metal_texture_atlas_cache.h"
#include "Vector/text_entities/base_text.h"

#include <memory>

class KVTMetalSharedVectorResources;

namespace kvtcore::vector::text {

class MetalText : public BaseText, public MetalTextureAtlasCache::Listener {
 public:
  explicit MetalText(std::shared_ptr<KVTMetalSharedVectorResources> resources);

  void MetalTextureAtlasCacheDidClear(MetalTextureAtlasCache* cache) override;

 protected:
  ~MetalText() override;
  void LoadGlyphs(const std::vector<uint16_t>& glyph_ids, const CTFontRef& font,
                  float outline_width, bool sync, int offset, std::vector<GlyphRef>* out) override;

 private:
  const std::shared_ptr<KVTMetalSharedVectorResources> resources_;
};

}  // namespace kvtcore::vector::text
