#pragma once

// kvtcore::vector::text::GLText: a text object (base_text.h) whose glyphs come from the GL glyph
// cache. It listens to the cache: a clear or an atlas growing taller sends it back to reloading
// its glyphs.

#include "Vector/base/texture_atlas_cache.h"
#include "Vector/text_entities/base_text.h"

namespace kvtcore::vector::text {

class GlyphCache;

class GLText : public BaseText, public TextureAtlasCache::Listener {
 public:
  explicit GLText(const KVTx_base::reffed_ptr<GlyphCache>& cache);

  void TextureAtlasCacheDidClear(TextureAtlasCache* cache) override;
  void TextureAtlasCacheDidExpandHeight(
      TextureAtlasCache* cache, const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas) override;

 protected:
  ~GLText() override;
  void LoadGlyphs(const std::vector<uint16_t>& glyph_ids, const CTFontRef& font,
                  float outline_width, bool sync, int offset, std::vector<GlyphRef>* out) override;

 private:
  const KVTx_base::reffed_ptr<GlyphCache> cache_;
};

}  // namespace kvtcore::vector::text
