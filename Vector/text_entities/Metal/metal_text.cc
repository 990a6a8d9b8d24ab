/*
 * Fetches glyphs from the shared Metal glyph cache and resets its own when the cache reports that
 * it was cleared. It listens to the cache from construction to destruction, holding the shared
 * resources all that time.
 */
#include "Vector/text_entities/Metal/metal_text.h"

#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text/Metal/metal_glyph_set.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "platform/dispatch/queue.h"

namespace kvtcore::vector::text {

MetalText::MetalText(std::shared_ptr<KVTMetalSharedVectorResources> resources)
    : resources_(std::move(resources)) {
  if (resources_ != nullptr && resources_->glyphCache() != nullptr) {
    resources_->glyphCache()->AddListener(this);
  }
}

// Unregisters because the cache was given a bare pointer to this object.
MetalText::~MetalText() {
  if (resources_ != nullptr && resources_->glyphCache() != nullptr) {
    resources_->glyphCache()->RemoveListener(this);
  }
}

void MetalText::MetalTextureAtlasCacheDidClear(MetalTextureAtlasCache*) {
  ResetGlyphs();
}

void MetalText::LoadGlyphs(const std::vector<uint16_t>& glyph_ids, const CTFontRef& font,
                           float outline_width, bool sync, int offset, std::vector<GlyphRef>* out) {
  // Without a cache, out is left untouched.
  if (resources_ == nullptr || resources_->glyphCache() == nullptr) return;
  const KVTx_base::reffed_ptr<MetalGlyphSet> set =
      resources_->glyphCache()->GetGlyphSet(font, outline_width);
  // Both loaders capture the local set by reference, so they must run before this call returns.
  LoadGlyphsFromSet(
      *set, [&](const std::vector<uint16_t>& missing) { return set->LoadGlyphsSync(missing); },
      [&](const std::vector<uint16_t>& missing, std::function<void(bool)> completion) {
        set->LoadGlyphs(missing, platform::dispatch::Queue::main(), std::move(completion));
      },
      glyph_ids, sync, offset, out);
}

}  // namespace kvtcore::vector::text
