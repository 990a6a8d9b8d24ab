/*
 * Packs the glyphs of a load into alpha atlases taken from a pool and draws them in batches, a new
 * batch starting when the pool answers with a different atlas. StoreGlyph reserves a region and
 * queues the glyph with its position, DrawBatch rasterises what is queued, and FinishLoad draws
 * the remainder and resets the state for the next load. The batch members carry over from one
 * StoreGlyph to the next, so a load has to end in FinishLoad or its last glyphs stay undrawn.
 */
#include "Vector/text/glyph_set.h"

#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_glyph.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/base/texture_atlas_region.h"
#include "platform/coregraphics/bitmap_context.h"
#include "renderer/gl/texture_state.h"
#include "sdk/app/foreground_dispatch_queue.h"

#include <algorithm>

namespace kvtcore::vector::text {

using KVTx_base::reffed_ptr;
using platform::coregraphics::Rect;

GlyphSet::GlyphSet() : GlyphSetBase(nullptr, 0, 1) {}

GlyphSet::GlyphSet(const reffed_ptr<TextureAtlasPool>& pool,
                   std::shared_ptr<KVTForegroundDispatchQueue> queue, CTFontRef font,
                   float outline_width, float scale)
    : GlyphSetBase(std::move(font), outline_width, scale), pool_(pool), queue_(std::move(queue)) {}

GlyphSet::~GlyphSet() = default;

void GlyphSet::PerformOnLoadingQueue(std::function<void()> block) {
  queue_->performBlock(std::move(block));
}

reffed_ptr<TextureAtlasGlyph> GlyphSet::StoreGlyph(uint16_t glyph, const Placement& placement) {
  TextureAtlasRegion region;
  bool expanded = false;
  reffed_ptr<MutableTextureAtlas> atlas;
  // A glyph larger than any atlas cannot be placed; the pool is not asked for it.
  if (placement.pixel_width < 65536 && placement.pixel_height < 65536) {
    atlas = pool_->AllocateRegion(placement.width, placement.height, &region, &expanded);
  }
  // Nothing is queued yet at this point, so a glyph that gets no region leaves the running batch
  // as it was.
  if (atlas == nullptr || region.width == 0 || region.height == 0) return nullptr;
  // Queued positions belong to the old atlas, so they are drawn before the switch. On the first
  // glyph of a load the batch is empty and DrawBatch draws nothing.
  if (atlas != batch_atlas_) {
    DrawBatch();
    batch_atlas_ = atlas;
  }
  batch_glyphs_.push_back(glyph);
  // The region is in atlas pixels, the placement in unscaled units. At scale 2 with padding 1, a
  // region at x = 64 gives px = 33, and a placement.x of -0.5 puts the glyph at 33.5.
  const float px = static_cast<float>(region.x) / scale_ + static_cast<float>(placement.padding);
  const float py = static_cast<float>(region.y) / scale_ + static_cast<float>(placement.padding);
  batch_positions_.push_back(
      {static_cast<double>(px) - placement.x, static_cast<double>(py) - placement.y});
  band_top_ = std::min(band_top_, static_cast<int>(region.y));
  band_bottom_ = std::max(band_bottom_, static_cast<int>(region.y + region.height));
  // The glyph is returned before its pixels are drawn; they follow when its batch is drawn.
  return reffed_ptr<TextureAtlasGlyph>(
      new TextureAtlasGlyph(atlas->texture_state(), region, placement.rect),
      KVTx_base::kAdoptReference);
}

void GlyphSet::FinishLoad() {
  DrawBatch();
  batch_atlas_.reset();
  band_top_ = kNoBandTop;
  band_bottom_ = -1;
}

void GlyphSet::DrawBatch() {
  if (batch_atlas_ != nullptr && !batch_glyphs_.empty()) {
    // Read here, under the set's lock, which the drawing below runs within.
    const uint16_t* glyphs = batch_glyphs_.data();
    const platform::coregraphics::Point* positions = batch_positions_.data();
    const size_t count = std::min(batch_glyphs_.size(), batch_positions_.size());
    const int top = band_top_, bottom = band_bottom_;
    batch_atlas_->UseCGContext([&](platform::coregraphics::BitmapContext* context) {
      DrawGlyphRun(context, glyphs, positions, count);
      // The reported rectangle spans the full width: a band from 10 to 42 gives 32 rows starting
      // at row 10.
      return Rect{{0, static_cast<double>(top)},
                  {static_cast<double>(context->width()), static_cast<double>(bottom - top)}};
    });
  }
  batch_glyphs_.clear();
  batch_positions_.clear();
}

}  // namespace kvtcore::vector::text
