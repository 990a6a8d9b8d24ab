/*
 * Drives the tile bin with fake entities that write their tag and the pass to a shared log, so a
 * whole drawing order can be compared as one list of strings. Draw gets a null renderer, since the
 * order is read from the log alone. The remaining cases look at bookkeeping: which levels exist,
 * which camera a level holds, and whether the starts and stops of an entity balance.
 */
#include "Vector/base/entity_orderings.h"
#include "mapview/KVTVectorTileRenderBin.h"
#include "renderer/camera3d.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/sorted_render_bin.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>

namespace kvt_vector_tile_render_bin_test {

using kvtcore::renderer::Camera3D;
using kvtcore::renderer::KVTPassID;
using kvtcore::renderer::testing::FakeEntity;
using kvtcore::renderer::testing::FakeRenderTarget;
using kvtcore::renderer::testing::Log;
using kvtcore::renderer::testing::Make;
using kvtcore::vector::KVTVectorTileRenderBin;
using kvtcore::vector::ZOrdering;

const std::vector<KVTPassID> kTilePasses = {7, 8, 9, 10};

// The second ZOrdering argument chooses the level and the third the place inside it; the others
// stay 0 so that they decide nothing.
kvtcore::KVTx_base::reffed_ptr<FakeEntity> Entity(const std::string& tag, int32_t z, int32_t p,
                                                  Log* log) {
  auto entity = Make<FakeEntity>(tag, kTilePasses, log);
  entity->SetOrdering(std::make_unique<ZOrdering>(0, z, p, 0, 0, 0));
  return entity;
}

// The log comes first and is therefore destroyed last, after the bin whose entities were given its
// address. The target must stand before the camera built from it.
struct Fixture {
  Log log;
  kvtcore::KVTx_base::reffed_ptr<FakeRenderTarget> target =
      Make<FakeRenderTarget>("t", 10, 10, nullptr);
  kvtcore::KVTx_base::reffed_ptr<Camera3D> camera =
      Make<Camera3D>(target, kTilePasses, 0.1f, 1.0f, 1.0f);
  KVTVectorTileRenderBin bin{kTilePasses};
};

TEST_CASE("a tile level is drawn in every pass before the next level starts") {
  Fixture f;
  f.bin.SetCamera(f.camera);
  // Added out of order: within a level the ZOrdering decides (the plane here).
  f.bin.AddEntity(Entity("b15", 15, 1, &f.log));
  f.bin.AddEntity(Entity("a14", 14, 2, &f.log));
  f.bin.AddEntity(Entity("a15", 15, 0, &f.log));
  f.bin.AddEntity(Entity("b14", 14, 1, &f.log));
  f.bin.Draw(nullptr);
  // Level 14 fills the first eight entries. Within it b14 (plane 1) precedes a14 (plane 2),
  // although a14 was added first.
  const Log expected = {"b14@7", "a14@7", "b14@8", "a14@8", "b14@9", "a14@9", "b14@10", "a14@10",
                        "a15@7", "b15@7", "a15@8", "b15@8", "a15@9", "b15@9", "a15@10", "b15@10"};
  CHECK(f.log == expected);
  CHECK(f.bin.StringValue() == "<KVTVectorTileRenderBin : { 7 8 9 10 }>");
}

TEST_CASE("entities outside levels 0 to 22 or without a tile ordering are not drawn") {
  Fixture f;
  f.bin.SetCamera(f.camera);
  // 23 and -1 lie one step beyond each end of the range; the third entity never gets an ordering.
  auto high = Entity("high", 23, 0, &f.log);
  auto low = Entity("low", -1, 0, &f.log);
  auto bare = Make<FakeEntity>("bare", kTilePasses, &f.log);
  for (const auto& e : {high, low, bare}) f.bin.AddEntity(e);
  CHECK(f.bin.Levels().empty());
  for (const auto& e : {high, low, bare}) f.bin.RemoveEntity(e);
  f.bin.Draw(nullptr);
  CHECK(f.log.empty());
  // A refused entity is not even started, so it needs no matching stop.
  CHECK(high->starts == 0);
}

TEST_CASE("an emptied level goes away and comes back with the bin's current camera") {
  Fixture f;
  auto first = Entity("e", 14, 0, nullptr);
  f.bin.AddEntity(first);
  REQUIRE(f.bin.LevelBin(14) != nullptr);
  CHECK(f.bin.LevelBin(14)->camera() == nullptr);
  f.bin.SetCamera(f.camera);
  CHECK(f.bin.LevelBin(14)->camera() == f.camera);

  f.bin.RemoveEntity(first);
  CHECK(f.bin.LevelBin(14) == nullptr);
  CHECK(first->stops == 1);

  auto second = Make<Camera3D>(f.target, kTilePasses, 0.1f, 1.0f, 1.0f);
  // Level 14 has no bin at this moment, so the new camera can reach it only through the one the
  // tile bin stores.
  f.bin.SetCamera(second);
  f.bin.AddEntity(first);
  REQUIRE(f.bin.LevelBin(14) != nullptr);
  CHECK(f.bin.LevelBin(14)->camera() == second);
}

TEST_CASE("an entity leaves the level it joined, even after its ordering changed") {
  Fixture f;
  f.bin.SetCamera(f.camera);
  auto entity = Entity("moved", 9, 0, &f.log);
  f.bin.AddEntity(entity);
  // A removal that went by the current ordering would look in level 12 and leave the entity behind
  // in level 9.
  entity->SetOrdering(std::make_unique<ZOrdering>(0, 12, 0, 0, 0, 0));
  f.bin.RemoveEntity(entity);
  CHECK(f.bin.Levels().empty());
  CHECK(entity->stops == entity->starts);
}

TEST_CASE("a bin without a camera draws nothing") {
  Fixture f;
  f.bin.AddEntity(Entity("e", 3, 0, &f.log));
  f.bin.Draw(nullptr);
  CHECK(f.log.empty());
}

}  // namespace kvt_vector_tile_render_bin_test
