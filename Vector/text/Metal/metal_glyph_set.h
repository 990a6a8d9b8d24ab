#pragma once

// kvtcore::vector::text::MetalGlyphSet: the glyphs of one font at one size, filled or stroked
// with one outline width, rasterised in white into elements of the Metal glyph pool (RGBA) under
// keys "<PostScript name>:<size>:<outline width>:<glyph>]" and remembered by glyph index. A
// glyph once stored is never replaced; glyphs without ink get the empty glyph, glyphs that
// cannot be placed the error glyph (ending the load, false).
//
// Thread safety: any thread. The set's lock is held for a whole load; lock order set, pool,
// atlas.

#include "Vector/base/glyph_set_base.h"
#include "platform/coregraphics/geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::coregraphics {
class BitmapContext;
}  // namespace platform::coregraphics
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

namespace kvtcore::vector {
class MetalMutableTextureAtlasPool;
}  // namespace kvtcore::vector

namespace kvtcore::vector::text {

class MetalGlyphSet : public GlyphSetBase {
 public:
  // Where a glyph of integral bounds `bounds` goes: drawn at `position` into an element of
  // width x height, stored with `rect` (the bounds grown by the padding).
  struct Placement {
    platform::coregraphics::Point position;
    int width;
    int height;
    platform::coregraphics::Rect rect;
  };
  static Placement PlaceGlyph(const platform::coregraphics::Rect& bounds, float outline_width,
                              float scale);

  // The set shares the pool: a load queued before its cache dies still has somewhere to draw.
  MetalGlyphSet(std::shared_ptr<MetalMutableTextureAtlasPool> pool,
                std::shared_ptr<platform::dispatch::Queue> queue, CTFontRef font,
                float outline_width, float scale);

  virtual void LoadGlyphs(const std::vector<uint16_t>& glyphs,
                          std::shared_ptr<platform::dispatch::Queue> callback_queue,
                          std::function<void(bool)> completion);
  virtual bool LoadGlyphsSync(const std::vector<uint16_t>& glyphs);

  std::string GlyphKey(uint16_t glyph) const;

 protected:
  ~MetalGlyphSet() override;

 private:
  bool LoadGlyphsInternal(const std::vector<uint16_t>& glyphs);
  void DrawGlyph(platform::coregraphics::BitmapContext* context, uint16_t glyph,
                 platform::coregraphics::Point position) const;

  const std::shared_ptr<MetalMutableTextureAtlasPool> pool_;
  const std::shared_ptr<platform::dispatch::Queue> queue_;
  const bool color_glyphs_;
};

}  // namespace kvtcore::vector::text
