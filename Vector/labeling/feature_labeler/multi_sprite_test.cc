/*
 * Exercises three pieces that work on the same sprites: cutting a sequence into runs that share a
 * texture, resizing a list's capacity, and writing vertices. The sprites come from MakeSprite, and
 * the run test supplies texture identities through its own callback. The capacity tests fill a
 * list and then drain it from the back, while the vertex test compares coordinates worked out by
 * hand.
 */
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/labeling/feature_labeler/multi_sprite.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <vector>

namespace multi_sprite_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::math::Vector2f;
using kvtcore::vector::AlphaTexturedVertex;
using kvtcore::vector::CutIntoRuns;
using kvtcore::vector::MultiSpriteList;
using kvtcore::vector::Sprite;
using kvtcore::vector::SpriteRef;
using kvtcore::vector::WriteGLSpriteVertices;

// A w x h sprite centred on `at` (screen pixels).
SpriteRef MakeSprite(Vector2f at, int w = 10, int h = 10) {
  // The region is 2 larger than the sprite each way: the vertex test's 4 x 2 sprite has a 6 x 4
  // region, yet its quad is 4 wide and 2 high.
  kvtcore::vector::TextureAtlasRegion region;
  region.width = w + 2;
  region.height = h + 2;
  reffed_ptr<kvtcore::vector::TextureAtlasElement> element(
      new kvtcore::vector::TextureAtlasElement(
          std::make_shared<kvtcore::vector::MetalTextureAtlasElement>(nullptr, nullptr, 0, region,
                                                                      1, 1, "icon", 1.0f)),
      kAdoptReference);
  return SpriteRef(new Sprite(element, {}, at, nullptr, {255, 255, 255, 255}), kAdoptReference);
}

TEST_CASE("a sprite joins an earlier run of its texture unless it covers a sprite between") {
  // Only the addresses matter, as two distinct texture identities; the values are never read.
  static const int T = 0, U = 0;
  struct Case {
    const char* name;
    Vector2f last;
    size_t runs;
  };
  // T at x 10, U at x 18 (overlapping it), then another T.
  const Case cases[] = {
      {"overlapping the U between", {24, 10}, 3},
      {"clear of the U", {60, 10}, 2},
      {"only touching the U's edge", {28, 10}, 2},
  };
  // Sprites are 10 wide, so U spans x 13 to 23. A last sprite at 24 starts at 19 and overlaps it;
  // at 28 it starts at exactly 23, which does not count as covering.
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::vector<SpriteRef> sprites = {MakeSprite({10, 10}), MakeSprite({18, 10}),
                                            MakeSprite(c.last)};
    std::map<const Sprite*, const void*> textures = {
        {sprites[0].get(), &T}, {sprites[1].get(), &U}, {sprites[2].get(), &T}};
    const auto runs = CutIntoRuns(sprites, [&](const Sprite& s) { return textures.at(&s); });
    // REQUIRE ends the test on a mismatch, so runs[0] is not read from an empty result.
    REQUIRE(runs.size() == c.runs);
    CHECK(runs[0].front() == sprites[0]);
    if (c.runs == 2) CHECK(runs[0].back() == sprites[2]);
  }
}

TEST_CASE("capacity doubles when full and halves only below half use, never under the count") {
  MultiSpriteList list;
  std::vector<SpriteRef> sprites;
  for (int i = 0; i < 150; ++i) {
    sprites.push_back(MakeSprite({float(i), 0}));
    const bool grew = list.AddSprite(sprites.back());
    // The first 100 sprites fit; the 101st (i == 100) doubles the capacity to 200.
    CHECK(grew == (i == 100));
  }
  CHECK(list.capacity() == 200);

  struct Step {
    size_t remove_down_to, capacity;
  };
  // 149 of 200 is above half: the buffer keeps room for every sprite. Below half (99) it
  // halves, to the floor of 100.
  const Step steps[] = {{149, 200}, {100, 200}, {99, 100}, {10, 100}};
  // The steps build on each other, draining one list. At 100 of 200 the list is exactly half full
  // and keeps its capacity; the next removal halves it.
  for (const Step& step : steps) {
    CAPTURE(step.remove_down_to);
    while (list.sprites().size() > step.remove_down_to) {
      bool found = false;
      list.RemoveSprite(list.sprites().back().get(), &found);
      CHECK(found);
    }
    CHECK(list.capacity() == step.capacity);
    CHECK(list.capacity() >= list.sprites().size());
    // The buffer is sized by the capacity; every sprite's six vertices fit (ASan checks it).
    std::vector<AlphaTexturedVertex> buffer(list.capacity() * MultiSpriteList::kVerticesPerSprite);
    CHECK(WriteGLSpriteVertices(list.sprites(), true, buffer) == 6 * list.sprites().size());
  }
  // Starts as true so that the check proves RemoveSprite writes false for a sprite no longer in
  // the list.
  bool found = true;
  CHECK_FALSE(list.RemoveSprite(sprites[149].get(), &found));
  CHECK_FALSE(found);
}

TEST_CASE("a larger list halves on its way down, keeping room for what it holds") {
  MultiSpriteList list;
  for (int i = 0; i < 401; ++i) list.AddSprite(MakeSprite({0, 0}));
  // Doubling goes 100, 200, 400, and the 401st sprite takes it to 800.
  CHECK(list.capacity() == 800);
  bool found;
  while (list.sprites().size() > 399) list.RemoveSprite(list.sprites().back().get(), &found);
  CHECK(list.capacity() == 400);
  while (list.sprites().size() > 150) list.RemoveSprite(list.sprites().back().get(), &found);
  // The halving to 200 comes at 199 sprites; 150 is still above half of that.
  CHECK(list.capacity() == 200);
}

TEST_CASE("vertices: two triangles per sprite, y up, snapped only when unscaled and unturned") {
  const SpriteRef sprite = MakeSprite({10.3f, 20.6f}, 4, 2);
  std::vector<AlphaTexturedVertex> out(6);
  REQUIRE(WriteGLSpriteVertices({sprite}, true, out) == 6);
  // A = (8.3, -21.6) snaps to (8, -22): the whole quad moves by (-0.3, -0.4).
  CHECK(out[0].x == doctest::Approx(8));
  CHECK(out[0].y == doctest::Approx(-22));
  CHECK(out[1].x == doctest::Approx(12));  // B
  CHECK(out[1].y == doctest::Approx(-20));
  CHECK(out[3].x == out[0].x);  // A again
  CHECK(out[5].x == out[1].x);  // B again
  CHECK(out[4].y == out[0].y);  // D shares A's y

  sprite->rotation = 0.1f;
  REQUIRE(WriteGLSpriteVertices({sprite}, true, out) == 6);
  CHECK(out[0].x != doctest::Approx(8));
  sprite->rotation = 0;
  // With the flag false even an unturned sprite keeps its fractional corner.
  REQUIRE(WriteGLSpriteVertices({sprite}, false, out) == 6);
  CHECK(out[0].x == doctest::Approx(8.3));

  std::vector<AlphaTexturedVertex> small(11);
  // Eleven vertices hold one whole sprite and five spare; the second sprite is left out rather
  // than written in part.
  CHECK(WriteGLSpriteVertices({sprite, sprite}, true, small) == 6);
}

}  // namespace multi_sprite_test
