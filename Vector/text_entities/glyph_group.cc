/*
 * Turns placed glyphs into coloured, textured quads and gathers the quads of many groups into as
 * few as texture and index range allow. CreateGlyphQuad works on one glyph at a time; MergeGroups
 * sorts groups by texture identity, then copies their quads into fresh groups and records which
 * member gave which range. CreateEntity then hands a group to the back end that its texture
 * belongs to. The source groups are read but not altered by merging.
 */
#include "Vector/text_entities/glyph_group.h"

#include "Vector/base/text_line.h"
#include "renderer/base_entity.h"

#include <algorithm>
#include <cmath>

// The back-end-neutral part of glyph groups: quads, merging and the choice of back end. Each back
// end's entities, and the group's making and unmaking (it holds a GL texture state), are in
// gl_glyph_group.cc and Metal/metal_glyph_group.cc.

namespace kvtcore::vector::text {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace glyph_group_internal {

// Masks to the low byte, so callers may pass `argb` merely shifted. Adding 0.5 before the cast
// rounds to nearest: 255 at alpha 128 / 255 gives 128.5, cut to 128.
uint8_t PremultipliedChannel(uint32_t value, float a) {
  return static_cast<uint8_t>(static_cast<int>(static_cast<float>(value & 0xFF) * a + 0.5f));
}

}  // namespace glyph_group_internal
using namespace glyph_group_internal;

GlyphQuad CreateGlyphQuad(const GlyphPosition& position, float baseline_offset,
                          const reffed_ptr<TextureAtlasGlyph>& glyph, uint32_t argb,
                          bool is_outline, float scale) {
  GlyphQuad quad;
  // The null test comes first because the code below reads the glyph; the two shared marker glyphs
  // have nothing to draw and leave the quad zeroed.
  if (glyph == nullptr || glyph == TextureAtlasGlyph::ErrorGlyph() ||
      glyph == TextureAtlasGlyph::EmptyGlyph()) {
    return quad;
  }
  const math::Vector2f tl = glyph->top_left_texture_coordinate();
  const math::Vector2f br = glyph->bottom_right_texture_coordinate();
  const platform::coregraphics::Rect& box = glyph->rect();
  const float min_x = static_cast<float>(box.origin.x);
  const float min_y = static_cast<float>(box.origin.y);
  const float max_x = static_cast<float>(box.origin.x + box.size.width);
  const float max_y = static_cast<float>(box.origin.y + box.size.height);
  // Columns are x, y, u, v. The box's lower edge takes the larger-index texture corner `br.y`, its
  // upper edge `tl.y`, which keeps the glyph upright.
  const float corners[4][4] = {{min_x, min_y, tl.x, br.y},
                               {max_x, max_y, br.x, tl.y},
                               {min_x, max_y, tl.x, tl.y},
                               {max_x, min_y, br.x, br.y}};

  uint8_t rgba[4];
  const uint32_t alpha = (argb >> 24) & 0xFF;
  // A glyph with an atlas element is a Metal one and gets premultiplied colour; without one the
  // channels stay straight for source-alpha blending.
  if (glyph->element() != nullptr) {
    const float a = static_cast<float>(alpha) / 255.0f;
    rgba[0] = PremultipliedChannel(argb >> 16, a);
    rgba[1] = PremultipliedChannel(argb >> 8, a);
    rgba[2] = PremultipliedChannel(argb, a);
    rgba[3] = PremultipliedChannel(255, a);
  } else {
    rgba[0] = static_cast<uint8_t>(argb >> 16);
    rgba[1] = static_cast<uint8_t>(argb >> 8);
    rgba[2] = static_cast<uint8_t>(argb);
    rgba[3] = static_cast<uint8_t>(alpha);
  }

  const math::Vector2f p = position.position;
  const math::Vector2f d = position.direction;
  // The direction turned a quarter anticlockwise: (0, 1) gives (-1, 0). With scale 1 and the
  // position at the origin, a corner 5 before the centre and 2 below the baseline then lands at
  // (2, -5).
  const math::Vector2f n{-d.y, d.x};
  const float half_width = position.width * 0.5f;
  for (int i = 0; i < 4; ++i) {
    const float across = corners[i][0] - half_width;
    const float up = corners[i][1] + baseline_offset;
    renderer::ColoredTexturedVertex& v = quad.vertices[i];
    v.x = p.x + (across * d.x + up * n.x) * scale;
    v.y = p.y + (across * d.y + up * n.y) * scale;
    // Positions come from tiles: a quad that is not a finite number would poison whole draws.
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return GlyphQuad{};
    v.u = corners[i][2];
    v.v = corners[i][3];
    std::copy(rgba, rgba + 4, v.rgba);
  }
  quad.no_outline = is_outline ? 0 : (glyph->color_bitmap() ? 1 : 0);
  return quad;
}

bool CompareGlyphGroups(const reffed_ptr<RenderableGlyphGroup>& a,
                        const reffed_ptr<RenderableGlyphGroup>& b) {
  // std::less orders unrelated pointers consistently, which a plain `<` does not promise.
  return std::less<const void*>()(a->texture_identity(), b->texture_identity());
}
std::vector<RenderableGlyphGroup::Handle>
RenderableGlyphGroup::MergeGroups(const std::vector<Handle>& groups) {
  std::vector<Handle> sorted;
  sorted.reserve(groups.size());
  for (const Handle& group : groups) {
    if (group != nullptr) sorted.push_back(group);
  }
  // Sorting puts equal textures side by side, so the loop below need only look at the last merged
  // group. Stability keeps the caller's order among groups of one texture.
  std::stable_sort(sorted.begin(), sorted.end(), CompareGlyphGroups);

  std::vector<Handle> merged;
  for (const Handle& group : sorted) {
    const std::vector<GlyphQuad>& quads = group->quads_;
    size_t first = 0;
    // A group larger than one entity's index range spreads over several merged groups.
    do {
      RenderableGlyphGroup* current = merged.empty() ? nullptr : merged.back().get();
      if (current == nullptr || current->texture_identity_ != group->texture_identity_ ||
          current->quads_.size() >= kMaxQuadsPerEntity) {
        // The copy brings the textures and identity along; its quads and styles must be emptied
        // before it is filled.
        Handle fresh(new RenderableGlyphGroup(*group), kAdoptReference);
        fresh->quads_.clear();
        fresh->style_indices_.clear();
        merged.push_back(fresh);
        current = fresh.get();
      }
      const size_t count =
          std::min(quads.size() - first, kMaxQuadsPerEntity - current->quads_.size());
      // Style indices follow their quads; a shorter list leaves the rest to style 0.
      if (!group->style_indices_.empty() || !current->style_indices_.empty()) {
        // Pads quads that came in without styles: two unstyled quads followed by one of style 3
        // give 0, 0, 3.
        current->style_indices_.resize(current->quads_.size(), 0);
        for (size_t i = first; i < first + count; ++i) {
          current->style_indices_.push_back(
              i < group->style_indices_.size() ? group->style_indices_[i] : uint16_t{0});
        }
      }
      current->quads_.insert(current->quads_.end(), quads.begin() + static_cast<ptrdiff_t>(first),
                             quads.begin() + static_cast<ptrdiff_t>(first + count));
      // Members and ranges are pushed together, so equal indices belong together. A split group is
      // listed in several merged groups, and an empty one is still listed, with a count of 0.
      current->members_.push_back(group);
      current->member_ranges_.push_back({first, count});
      first += count;
    } while (first < quads.size());
  }
  return merged;
}

reffed_ptr<renderer::BaseEntity>
RenderableGlyphGroup::CreateEntity(const std::shared_ptr<KVTEntityResources>& resources,
                                   renderer::KVTPassID pass, bool draws_in_screen_plane,
                                   bool pixel_aligns) const {
  // The texture alone decides the back end; the GL path takes no `resources`.
  if (metal_texture_ != nullptr) {
    return CreateMetalPlainEntity(resources, pass, draws_in_screen_plane, pixel_aligns);
  }
  return CreateGLPlainEntity(pass, draws_in_screen_plane);
}

}  // namespace kvtcore::vector::text
