/*
 * Builds glyph records that pair a texture with its region and rectangle, computes the padding
 * around a glyph, and provides two shared marker glyphs that carry no texture.
 */
#include "Vector/base/texture_atlas_glyph.h"

#include "renderer/gl/texture_state.h"

#include <cmath>


namespace kvtcore::vector::text {

// Half the outline falls outside the glyph's edge, rounded up, plus one: width 3 gives ceil(1.5) +
// 1 = 3. Zero or negative widths give 1.
int GlyphPadding(float outline_width) {
  return outline_width > 0 ? static_cast<int>(std::ceil(outline_width * 0.5f)) + 1 : 1;
}

TextureAtlasGlyph::TextureAtlasGlyph() = default;

TextureAtlasGlyph::TextureAtlasGlyph(const KVTx_base::reffed_ptr<renderer::TextureState>& texture,
                                     const TextureAtlasRegion& region,
                                     const platform::coregraphics::Rect& rect)
    : texture_state_(texture), region_(region), rect_(rect), texture_(texture.get()),
      top_left_(region.top_left_texture_coordinate),
      bottom_right_(region.bottom_right_texture_coordinate) {}

TextureAtlasGlyph::~TextureAtlasGlyph() = default;

const KVTx_base::reffed_ptr<TextureAtlasGlyph>& TextureAtlasGlyph::ErrorGlyph() {
  // Kept for the process: holders compare against it after any teardown order.
  static const auto* const glyph = new KVTx_base::reffed_ptr<TextureAtlasGlyph>(
      new TextureAtlasGlyph, KVTx_base::kAdoptReference);
  return *glyph;
}

// Built just like the error glyph but a separate object, so the two are told apart by address
// alone.
const KVTx_base::reffed_ptr<TextureAtlasGlyph>& TextureAtlasGlyph::EmptyGlyph() {
  static const auto* const glyph = new KVTx_base::reffed_ptr<TextureAtlasGlyph>(
      new TextureAtlasGlyph, KVTx_base::kAdoptReference);
  return *glyph;
}

}  // namespace kvtcore::vector::text
