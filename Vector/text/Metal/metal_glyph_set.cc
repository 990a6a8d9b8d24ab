/*
 * Supplies the Metal part of a glyph set: the base class is given a queue to load on and a way to
 * turn a placed glyph into an atlas element. StoreGlyph runs with the set's lock held, asks the
 * pool for an element under the glyph's key and draws inside the callback the pool is given.
 */
#include "Vector/text/Metal/metal_glyph_set.h"

#include "Vector/base/Metal/metal_mutable_texture_atlas_pool.h"
#include "Vector/base/texture_atlas_glyph.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/dispatch/queue.h"

#include <cstdio>

namespace kvtcore::vector::text {

using KVTx_base::reffed_ptr;

// The parameter is moved into the base class first, so the colour test has to read font_. A null
// font counts as having no colour glyphs.
MetalGlyphSet::MetalGlyphSet(std::shared_ptr<MetalMutableTextureAtlasPool> pool,
                             std::shared_ptr<platform::dispatch::Queue> queue, CTFontRef font,
                             float outline_width, float scale)
    : GlyphSetBase(std::move(font), outline_width, scale), pool_(std::move(pool)),
      queue_(std::move(queue)), color_glyphs_(font_ != nullptr && font_->hasColorGlyphs()) {}

MetalGlyphSet::~MetalGlyphSet() = default;

std::string MetalGlyphSet::GlyphKey(uint16_t glyph) const {
  char key[512];
  // Glyph 36 of NotoSans-Regular at 16, filled, gives "NotoSans-Regular:16.000000:0.000000:36]".
  std::snprintf(key, sizeof key, "%s:%f:%f:%u]", post_script_name_.c_str(), size_,
                static_cast<double>(outline_width_), static_cast<unsigned>(glyph));
  return key;
}

void MetalGlyphSet::PerformOnLoadingQueue(std::function<void()> block) {
  queue_->async(std::move(block));
}

reffed_ptr<TextureAtlasGlyph> MetalGlyphSet::StoreGlyph(uint16_t glyph,
                                                        const Placement& placement) {
  // A colour font can also hold plain outlines, so each glyph is checked for a path.
  const bool color_bitmap = color_glyphs_ && !font_->pathForGlyph(glyph).has_value();
  auto element = pool_->AddElementForKey(
      GlyphKey(glyph), placement.width, placement.height,
      [this, glyph, &placement](platform::coregraphics::BitmapContext* context) {
        DrawGlyph(context, glyph, placement.position);
      });
  // No element means no glyph; the null goes back to the base class.
  if (element == nullptr) return nullptr;
  return reffed_ptr<TextureAtlasGlyph>(
      new TextureAtlasGlyph(std::move(element), placement.rect, color_bitmap),
      KVTx_base::kAdoptReference);
}

void MetalGlyphSet::DrawGlyph(platform::coregraphics::BitmapContext* context, uint16_t glyph,
                              platform::coregraphics::Point position) const {
  DrawGlyphRun(context, &glyph, &position, 1);
}

}  // namespace kvtcore::vector::text
