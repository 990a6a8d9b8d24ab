#pragma once

// kvtcore::vector::text::MetalGlyphSet: the Metal glyph set: the glyphs of one font at one size,
// filled or stroked with one outline width, rasterised in white into elements of the Metal glyph
// pool (RGBA) under keys "<PostScript name>:<size>:<outline width>:<glyph>]"
// (glyph_set_base.h says how a load goes). A glyph of a colour font that has no outline is
// stored as a colour bitmap.
//
// Loads run on the queue the set is given. Thread safety as for every glyph set; lock order
// set, pool, atlas.

#include "Vector/base/glyph_set_base.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kvtcore::vector {
class MetalMutableTextureAtlasPool;
}  // namespace kvtcore::vector

namespace kvtcore::vector::text {

class MetalGlyphSet : public GlyphSetBase {
 public:
  // The set shares the pool: a load queued before its cache dies still has somewhere to draw.
  MetalGlyphSet(std::shared_ptr<MetalMutableTextureAtlasPool> pool,
                std::shared_ptr<platform::dispatch::Queue> queue, CTFontRef font,
                float outline_width, float scale);

  std::string GlyphKey(uint16_t glyph) const;

 protected:
  ~MetalGlyphSet() override;

 private:
  void PerformOnLoadingQueue(std::function<void()> block) override;
  // One element per glyph, drawn at once.
  KVTx_base::reffed_ptr<TextureAtlasGlyph> StoreGlyph(uint16_t glyph, const Placement& placement)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_) override;
  void DrawGlyph(platform::coregraphics::BitmapContext* context, uint16_t glyph,
                 platform::coregraphics::Point position) const;

  const std::shared_ptr<MetalMutableTextureAtlasPool> pool_;
  const std::shared_ptr<platform::dispatch::Queue> queue_;
  const bool color_glyphs_;
};

}  // namespace kvtcore::vector::text
