/*
 * Checks the GL quad's vertex arithmetic against a hand-worked example, and the path on which a
 * sprite yields no entity. Neither case needs a graphics device: the icon has a null texture, and
 * the second case passes null resources and a null renderer.
 */
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/labels/gl_label_icon_entities.h"
#include "Vector/labels/label_icon_entities.h"
#include "renderer/base_entity.h"
#include "renderer/gl/texture_state.h"

#include <doctest/doctest.h>

#include <array>

namespace label_icon_entities_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::GLTextureAtlasIcon;
using kvtcore::vector::Sprite;

TEST_CASE("a GL icon quad is the icon's size times the sprite's scale, grown by its padding") {
  // A 10 x 10 icon with one pixel of padding on each side in its atlas region.
  kvtcore::vector::TextureAtlasRegion region;
  // The region covers the padding too: 10 + 2 * 1 = 12 on each axis.
  region.width = 12;
  region.height = 12;
  region.top_left_texture_coordinate = {0.25f, 0.5f};
  region.bottom_right_texture_coordinate = {0.5f, 0.75f};
  reffed_ptr<GLTextureAtlasIcon> icon(
      new GLTextureAtlasIcon(10, 10, 1, region, reffed_ptr<kvtcore::renderer::TextureState>(),
                             "icon"),
      kAdoptReference);
  // The sprite carries no atlas element because the icon is handed to the vertex function
  // separately.
  reffed_ptr<Sprite> sprite(new Sprite(reffed_ptr<kvtcore::vector::TextureAtlasElement>(), {5, 3},
                                       {0, 0}, nullptr, {255, 255, 255, 255}),
                            kAdoptReference);
  // The image becomes 20 by 20 around (5, 3), so it spans -5 to 15 and -7 to 13 before the padding
  // widens it.
  sprite->scale = 2;
  // Left -6, right 16, bottom -8, top 14; the padding stays one pixel at any scale.
  const std::array<float, 20> expected = {
      -6, -8, 0, 0.25f, 0.75f,  // left, bottom
      16, 14, 0, 0.5f,  0.5f,   // right, top
      -6, 14, 0, 0.25f, 0.5f,   // left, top
      16, -8, 0, 0.5f,  0.75f,  // right, bottom
  };
  // Exact float comparison works because the values are small integers and quarters, which binary
  // floats hold without rounding.
  CHECK(kvtcore::vector::LabelIconQuadVertices(*sprite, *icon) == expected);
}

TEST_CASE("a sprite of neither back end, or without resources on Metal, makes no entity") {
  reffed_ptr<Sprite> bare(new Sprite(reffed_ptr<kvtcore::vector::TextureAtlasElement>(), {0, 0},
                                     {0, 0}, nullptr, {255, 255, 255, 255}),
                          kAdoptReference);
  // The null element returns before the resources are looked at.
  CHECK(kvtcore::vector::CreateEntityForIcon(*bare, nullptr, 22, "bare") == nullptr);
  kvtcore::vector::LabelIconEntities entities;
  // Nothing is made, so there is nothing to add or move and Prepare reports no change.
  CHECK_FALSE(entities.Prepare({bare}, false, nullptr, 22, "bare", nullptr, nullptr));
  CHECK(entities.entities().empty());
  CHECK(entities.added() == false);
}

}  // namespace label_icon_entities_test
