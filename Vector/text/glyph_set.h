#pragma once

// kvtcore::vector::text::GlyphSet: the GL glyph set: the glyphs of one font at one size, filled
// or stroked with one outline width, rasterised once each into the alpha atlases of a glyph
// cache's pool (glyph_set_base.h says how a load goes). A set without a pool loads nothing.
// Glyphs of one load that land in one atlas are drawn in one batch and reported as one band of
// rows.
//
// Loads run on the kit's glyph-loading queue. Thread safety as for every glyph set; lock order
// set, pool, atlas.

#include "Vector/base/glyph_set_base.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTForegroundDispatchQueue;

namespace kvtcore::vector {
class MutableTextureAtlas;
class TextureAtlasPool;
}  // namespace kvtcore::vector

namespace kvtcore::vector::text {

class GlyphSet : public GlyphSetBase {
 public:
  // An empty set: no pool, queue or font.
  GlyphSet();
  GlyphSet(const KVTx_base::reffed_ptr<TextureAtlasPool>& pool,
           std::shared_ptr<KVTForegroundDispatchQueue> queue, CTFontRef font, float outline_width,
           float scale);

 protected:
  ~GlyphSet() override;

 private:
  bool CanLoad() const override { return pool_ != nullptr; }
  void PerformOnLoadingQueue(std::function<void()> block) override;
  KVTx_base::reffed_ptr<TextureAtlasGlyph> StoreGlyph(uint16_t glyph, const Placement& placement)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_) override;
  void FinishLoad() EXCLUSIVE_LOCKS_REQUIRED(mutex_) override;
  // Draws the batch into its atlas and reports the rows the load has drawn so far, which keeps
  // one load's drawing whole.
  void DrawBatch() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const KVTx_base::reffed_ptr<TextureAtlasPool> pool_;
  const std::shared_ptr<KVTForegroundDispatchQueue> queue_;
  // The running load's glyphs not drawn yet, all in one atlas, and the band of rows
  // [band_top_, band_bottom_) of every region it took.
  KVTx_base::reffed_ptr<MutableTextureAtlas> batch_atlas_ GUARDED_BY(mutex_);
  std::vector<uint16_t> batch_glyphs_ GUARDED_BY(mutex_);
  std::vector<platform::coregraphics::Point> batch_positions_ GUARDED_BY(mutex_);
  int band_top_ GUARDED_BY(mutex_) = kNoBandTop;
  int band_bottom_ GUARDED_BY(mutex_) = -1;
  static constexpr int kNoBandTop = 100000000;
};

}  // namespace kvtcore::vector::text
