#pragma once

// kvtcore::vector::text::GlyphSet: the glyphs of one font at one size, filled or stroked with
// one outline width, rasterised once each into the alpha atlases of a glyph cache's pool and
// remembered by glyph index. A glyph once in the set keeps its entry (real, empty or error)
// until the set dies.
//
// Loading walks a list of glyph indices: glyphs without ink become the empty glyph and take no
// space; a glyph that finds no room becomes the error glyph and ends the load (false), the rest
// left for a later load; all glyphs of a font with no boxes at all become error glyphs. Glyphs of
// one load that land in one atlas are drawn in one batch and reported as one band of rows.
//
// Thread safety: any thread. The set's lock is held for a whole load, drawing included, so
// lookups wait for a running load of the same set. Lock order: set, then pool, then atlas.

#include "Vector/base/glyph_set_base.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KVTForegroundDispatchQueue;

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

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

  // Loads on the glyph-loading queue, then calls `completion` with the result on `queue`. The set
  // lives until the completion has been dispatched.
  virtual void LoadGlyphs(const std::vector<uint16_t>& glyphs,
                          std::shared_ptr<platform::dispatch::Queue> queue,
                          std::function<void(bool)> completion);
  // Loads on the calling thread; true when every glyph was handled.
  virtual bool LoadGlyphsSync(const std::vector<uint16_t>& glyphs);

 protected:
  ~GlyphSet() override;

 private:
  bool LoadGlyphsInternal(const std::vector<uint16_t>& glyphs);
  // Draws one batch into its atlas and reports the band of rows [band_top, band_bottom). Runs
  // within a load, under the set's lock, which keeps one load's drawing whole.
  void DrawGlyphs(MutableTextureAtlas* atlas, const std::vector<uint16_t>& glyphs,
                  const std::vector<platform::coregraphics::Point>& positions, int band_top,
                  int band_bottom);

  const KVTx_base::reffed_ptr<TextureAtlasPool> pool_;
  const std::shared_ptr<KVTForegroundDispatchQueue> queue_;
};

}  // namespace kvtcore::vector::text
