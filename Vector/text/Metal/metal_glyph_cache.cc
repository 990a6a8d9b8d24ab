/*
 * Finds or makes the glyph set for a font and outline width by a linear search under the lock, and
 * gives each new set the shared atlas pool and the one serial queue. Prefetching goes through the
 * same lookup and then rasterises outside the cache's lock. Clearing empties the list, so the next
 * lookup makes a fresh set, while a caller that holds an old one keeps it alive through its own
 * reference.
 */
#include "Vector/text/Metal/metal_glyph_cache.h"

#include "Vector/base/Metal/metal_mutable_texture_atlas_pool.h"
#include "Vector/base/texture_atlas_layout_shelf.h"
#include "Vector/text/Metal/metal_glyph_set.h"
#include "platform/coretext/font.h"
#include "platform/dispatch/queue.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/fileio/KVTDispatchQueues.h"
#include "sdk/resources/KVTCoreResources.h"

namespace kvtcore::vector::text {

MetalGlyphCache::MetalGlyphCache(std::shared_ptr<platform::metal::Device> device,
                                 const std::string& label)
    : MetalTextureAtlasCache(
          std::make_unique<MetalMutableTextureAtlasPool>(
              std::move(device), MetalMutableTextureAtlas::kRGBA, 1024, 1024, 2, 1, 1, 24,
              std::make_unique<TextureAtlasLayoutShelfFactory>(), 0.0f, label),
          23),
      queue_(KVTDispatchQueueCreateWithQoS("com.orbano.Maps.GlyphCache",
                                           KVTDispatchQueueAttributes::kSerial,
                                           platform::foundation::QualityOfService::kUtility)) {}

MetalGlyphCache::~MetalGlyphCache() = default;

KVTx_base::reffed_ptr<MetalGlyphSet> MetalGlyphCache::GetGlyphSet(const CTFontRef& font,
                                                                  float outline_width) {
  // Held over both the search and the append; otherwise two threads asking for the same font could
  // each add a set.
  KVTx_corex::MutexLock lock(&mutex_);
  for (const auto& set : glyph_sets_) {
    // The scale tested here and the one given to the new set below must stay equal, or a set just
    // made might not match the next request.
    if (set->Matches(font, outline_width, 1.0f)) return set;
  }
  glyph_sets_.emplace_back(new MetalGlyphSet(shared_pool(), queue_, font, outline_width, 1.0f),
                           KVTx_base::kAdoptReference);
  return glyph_sets_.back();
}

KVTx_base::reffed_ptr<MetalGlyphSet> MetalGlyphCache::GetGlyphSet(const std::string& font_name,
                                                                  float size,
                                                                  float outline_width) {
  return GetGlyphSet(InjectKVTCoreResources()->copyOfFontWithName(font_name.c_str(), size),
                     outline_width);
}

void MetalGlyphCache::PrefetchGlyphs(
    const std::vector<std::pair<CTFontRef, std::vector<uint16_t>>>& glyphs, bool with_outlines,
    float outline_width) {
  for (const auto& [font, indices] : glyphs) {
    // A width of zero means the filled set, which is loaded below in either case.
    if (outline_width > 0 && with_outlines) {
      GetGlyphSet(font, outline_width)->LoadGlyphsSync(indices);
    }
    GetGlyphSet(font, 0)->LoadGlyphsSync(indices);
  }
}

void MetalGlyphCache::PrefetchGlyphs(const std::vector<uint16_t>& glyphs, const CTFontRef& font,
                                     float outline_width) {
  GetGlyphSet(font, outline_width)->LoadGlyphsSync(glyphs);
}

// The queue is serial, so an empty barrier block returns only after the loads queued before it.
// Completions sent to another queue may still be waiting there.
void MetalGlyphCache::WaitUntilGlyphsLoaded() const { queue_->barrierSync([] {}); }

void MetalGlyphCache::DidClear() {
  KVTx_corex::MutexLock lock(&mutex_);
  glyph_sets_.clear();
}

size_t MetalGlyphCache::GlyphSetCount() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return glyph_sets_.size();
}

}  // namespace kvtcore::vector::text
