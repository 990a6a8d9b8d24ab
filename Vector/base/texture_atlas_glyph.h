#pragma once

// kvtcore::vector::text::TextureAtlasGlyph: one rasterised glyph: where its image sits (a GL
// texture state and region, or a Metal atlas element) and its rectangle in points in glyph
// space (origin on the baseline, y up), the integral bounds grown by the glyph padding.
//
// Two process-wide glyphs stand for glyphs without pixels and are told apart by identity:
// ErrorGlyph() for a glyph that could not be rasterised or placed, EmptyGlyph() for one
// without ink (a space). Text draws no quad for either.
//
// Thread safety: immutable after construction; reference counted from any thread.

#include "Vector/base/texture_atlas_region.h"
#include "platform/coregraphics/geometry.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <memory>

namespace kvtcore::renderer {
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {
class MetalTextureAtlasElement;
}  // namespace kvtcore::vector

namespace kvtcore::vector::text {

// The transparent margin around each glyph image, in points: half the outline's width rounded
// up, plus one.
int GlyphPadding(float outline_width);

class TextureAtlasGlyph : public KVTx_base::ReferenceCounted {
 public:
  TextureAtlasGlyph();
  // A GL glyph.
  TextureAtlasGlyph(const KVTx_base::reffed_ptr<renderer::TextureState>& texture,
                    const TextureAtlasRegion& region, const platform::coregraphics::Rect& rect);
  // A Metal glyph; `color_bitmap` for a colour-font glyph without an outline. Defined with the
  // Metal atlases (kvt_Vector_metal).
  TextureAtlasGlyph(std::shared_ptr<MetalTextureAtlasElement> element,
                    const platform::coregraphics::Rect& rect, bool color_bitmap);

  static const KVTx_base::reffed_ptr<TextureAtlasGlyph>& ErrorGlyph();
  static const KVTx_base::reffed_ptr<TextureAtlasGlyph>& EmptyGlyph();

  const KVTx_base::reffed_ptr<renderer::TextureState>& texture_state() const {
    return texture_state_;
  }
  const TextureAtlasRegion& region() const { return region_; }
  const std::shared_ptr<MetalTextureAtlasElement>& element() const { return element_; }
  const platform::coregraphics::Rect& rect() const { return rect_; }
  bool color_bitmap() const { return color_bitmap_; }
  // The texture sampled (GL texture state or the element's Metal texture): glyphs batch by it.
  const void* texture() const { return texture_; }

  // The region's (GL) or the element's (Metal) corners; zero for the two stand-in glyphs.
  math::Vector2f top_left_texture_coordinate() const { return top_left_; }
  math::Vector2f bottom_right_texture_coordinate() const { return bottom_right_; }

 protected:
  ~TextureAtlasGlyph() override;

 private:
  const KVTx_base::reffed_ptr<renderer::TextureState> texture_state_;
  const TextureAtlasRegion region_;
  const std::shared_ptr<MetalTextureAtlasElement> element_;
  const platform::coregraphics::Rect rect_;
  const bool color_bitmap_ = false;
  const void* const texture_ = nullptr;
  const math::Vector2f top_left_;
  const math::Vector2f bottom_right_;
};

}  // namespace kvtcore::vector::text
