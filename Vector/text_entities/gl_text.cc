/*
 * Ties a text object's glyphs to a glyph cache it shares by reference. Construction registers it
 * as a listener and destruction takes it off again, both skipped for a null cache. In between,
 * either cache event resets the glyphs, and loading picks the set for the font and outline width.
 */
#include "Vector/text_entities/gl_text.h"

#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/text/glyph_cache.h"
#include "Vector/text/glyph_set.h"
#include "platform/dispatch/queue.h"

namespace kvtcore::vector::text {

GLText::GLText(const KVTx_base::reffed_ptr<GlyphCache>& cache) : cache_(cache) {
  if (cache_ != nullptr) cache_->AddListener(this);
}

GLText::~GLText() {
  if (cache_ != nullptr) cache_->RemoveListener(this);
}

void GLText::TextureAtlasCacheDidClear(TextureAtlasCache*) {
  ResetGlyphs();
}

void GLText::TextureAtlasCacheDidExpandHeight(TextureAtlasCache*,
                                              const KVTx_base::reffed_ptr<MutableTextureAtlas>&) {
  ResetGlyphs();
}

void GLText::LoadGlyphs(const std::vector<uint16_t>& glyph_ids, const CTFontRef& font,
                        float outline_width, bool sync, int offset, std::vector<GlyphRef>* out) {
  if (cache_ == nullptr) return;
  const KVTx_base::reffed_ptr<GlyphSet> set = cache_->GetGlyphSet(font, outline_width);
  // Both callbacks capture `set` by reference, so they are valid only until this call returns.
  LoadGlyphsFromSet(
      *set, [&](const std::vector<uint16_t>& missing) { return set->LoadGlyphsSync(missing); },
      [&](const std::vector<uint16_t>& missing, std::function<void(bool)> completion) {
        set->LoadGlyphs(missing, platform::dispatch::Queue::main(), std::move(completion));
      },
      glyph_ids, sync, offset, out);
}

}  // namespace kvtcore::vector::text
