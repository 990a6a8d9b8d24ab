/*
 * Checks the sprite's pixel frame, its sort order and the replacement of a shared ordering. The
 * helpers build an atlas element of a given content size, an ordering and a screen-anchored sprite
 * around them, so each case sets only the values it is about. No texture is needed, since the
 * cases read sizes and keys and draw nothing.
 */
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/labels/sprite.h"

#include <doctest/doctest.h>

#include <memory>

namespace sprite_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Rectangle2f;
using kvtcore::vector::Sprite;
using kvtcore::vector::SpriteOrdering;

// An atlas element of w x h content pixels (one pixel of padding around).
reffed_ptr<kvtcore::vector::TextureAtlasElement> Element(int w, int h) {
  kvtcore::vector::TextureAtlasRegion region;
  // The region includes the padding on both sides, so a content width of 3 needs a region 5 wide.
  region.width = w + 2;
  region.height = h + 2;
  return reffed_ptr<kvtcore::vector::TextureAtlasElement>(
      new kvtcore::vector::TextureAtlasElement(
          std::make_shared<kvtcore::vector::MetalTextureAtlasElement>(nullptr, nullptr, 0, region,
                                                                      1, 1, "sprite", 1.0f)),
      kAdoptReference);
}

// Z order and owner are the same for every ordering made here, so only the parameters can decide a
// comparison.
reffed_ptr<SpriteOrdering> Ordering(int32_t rank, int32_t index, const void* clone_key,
                                    int32_t camera_order = 0) {
  return reffed_ptr<SpriteOrdering>(
      new SpriteOrdering({0, 0}, camera_order, rank, index, clone_key, nullptr), kAdoptReference);
}

reffed_ptr<Sprite> Make(reffed_ptr<SpriteOrdering> ordering, kvtcore::math::Vector2f at = {},
                        kvtcore::math::Vector2f offset = {}, int w = 3, int h = 3) {
  return reffed_ptr<Sprite>(
      new Sprite(Element(w, h), offset, at, std::move(ordering), {255, 255, 255, 255}),
      kAdoptReference);
}

TEST_CASE("a sprite's frame is its pixel rectangle, corners rounded half away from zero") {
  // In the second case the left edge is 10 + 2 - 4 / 2 = 10 and the top is 10 - 1 - 2 / 2 = 8. In
  // the third, -11.5 and -8.5 round to -12 and -9.
  const struct {
    kvtcore::math::Vector2f at, offset;
    int w, h;
    Rectangle2f frame;
  } cases[] = {{{10, 10}, {0, 0}, 3, 3, {9, 9, 12, 12}},  // 8.5 and 11.5 round away
               {{10, 10}, {2, -1}, 4, 2, {10, 8, 14, 10}},
               {{-10, -10}, {0, 0}, 3, 3, {-12, -12, -9, -9}}};
  for (const auto& c : cases) {
    CAPTURE(c.at.x);
    const auto sprite = Make(nullptr, c.at, c.offset, c.w, c.h);
    sprite->rotation = 1;  // ignored
    sprite->scale = 3;
    CHECK(sprite->Frame() == c.frame);
  }
}

TEST_CASE("sprites sort by ordering, the clone key before the index; none sort by address") {
  // Elements of one array have increasing addresses, which fixes the order of the two clone keys.
  static const int keys[2] = {};
  const auto low_key_high_index = Make(Ordering(1, 9, &keys[0]));
  const auto high_key_low_index = Make(Ordering(1, 0, &keys[1]));
  CHECK(*low_key_high_index < *high_key_low_index);
  CHECK_FALSE(*high_key_low_index < *low_key_high_index);
  // Its clone key is the higher one and the index is equal, so only the rank can put it first.
  const auto lower_rank = Make(Ordering(0, 9, &keys[1]));
  CHECK(*lower_rank < *low_key_high_index);

  const auto bare_a = Make(nullptr);
  const auto bare_b = Make(nullptr);
  CHECK(*lower_rank < *bare_a);
  CHECK_FALSE(*bare_a < *lower_rank);
  // Which sprite gets the lower address is up to the allocator, so the expected result is taken
  // from the pointers.
  CHECK((*bare_a < *bare_b) == (bare_a.get() < bare_b.get()));
  CHECK((*bare_b < *bare_a) == (bare_b.get() < bare_a.get()));
}

TEST_CASE("a new camera order gives the sprite its own ordering and leaves the shared one") {
  const auto shared = Ordering(1, 0, nullptr, 5);
  const auto first = Make(shared);
  const auto second = Make(shared);
  // The order is already 5, so the sprite keeps the shared object.
  first->set_camera_order(5);
  CHECK(first->ordering.get() == shared.get());
  first->set_camera_order(7);
  CHECK(first->ordering.get() != shared.get());
  CHECK(first->ordering->camera_order == 7);
  CHECK(first->ordering->rank == 1);
  CHECK(second->ordering.get() == shared.get());
  CHECK(shared->camera_order == 5);
}

}  // namespace sprite_test
