/*
 * Exercises the texture atlas pool, and the cache that sits on it, by asking for regions whose
 * sizes force a known outcome: a fit, a growth, a new atlas or a refusal. A request that fills an
 * atlas completely sets the stage, so that the next one cannot fit in the space left. Results come
 * back three ways, as the returned atlas, the region and the expanded flag, while refusals are
 * also read from a report recorder that lives as long as the test. Cache tests add listeners and
 * count what they are told; the last test shares one pool between threads.
 */
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/report_recorder_test_util.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_cache.h"
#include "Vector/base/texture_atlas_layout_guillotine.h"
#include "Vector/base/texture_atlas_layout_shelf.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/base/texture_atlas_region.h"

#include <doctest/doctest.h>
#include <GLES2/gl2.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kvt_texture_atlas_pool_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ReportRecorder;
using kvtcore::vector::MutableTextureAtlas;
using kvtcore::vector::TextureAtlasCache;
using kvtcore::vector::TextureAtlasLayoutFactory;
using kvtcore::vector::TextureAtlasLayoutGuillotineFactory;
using kvtcore::vector::TextureAtlasLayoutShelfFactory;
using kvtcore::vector::TextureAtlasPool;
using kvtcore::vector::TextureAtlasRegion;

// The pools get a pointer to a factory, not a copy. At namespace scope both factories outlive any
// pool that a test makes.
const TextureAtlasLayoutShelfFactory kShelves;
const TextureAtlasLayoutGuillotineFactory kGuillotines;

// Atlases start at 2048 x 384 and may grow to 2048 rows. With the default count of 1 a second
// atlas is impossible, so a request that does not fit has to grow the first one or fail.
reffed_ptr<TextureAtlasPool> GrowingPool(const TextureAtlasLayoutFactory* factory = &kShelves,
                                         uint64_t count = 1) {
  return reffed_ptr<TextureAtlasPool>(new TextureAtlasPool("Strokes", 2048, 384, 2048, count,
                                                           GL_ALPHA, GL_UNSIGNED_BYTE, true,
                                                           nullptr, factory),
                                      kAdoptReference);
}

// These pools take no dimensions: their atlases are squares of DefaultAtlasSize(), so a region of
// that side uses up one atlas.
reffed_ptr<TextureAtlasPool> FixedPool(uint64_t count) {
  return reffed_ptr<TextureAtlasPool>(new TextureAtlasPool("GlyphCache", count, GL_ALPHA,
                                                           GL_UNSIGNED_BYTE, true, nullptr,
                                                           &kShelves),
                                      kAdoptReference);
}

std::vector<std::string> Names(const TextureAtlasPool& pool) {
  std::vector<std::string> names;
  for (const auto& atlas : pool.atlases()) names.push_back(atlas->name());
  return names;
}

// The height needed is 384 rows already used plus the new ones, rounded up to a multiple of 384
// and capped at 2048. So 384 + 100 = 484 gives 768, 384 + 384 = 768 is met exactly, 384 + 500 =
// 884 gives 1152, and 384 + 1664 = 2048 stops at the cap instead of 2304.
TEST_CASE("a full atlas grows by whole height steps, as far as the region needs") {
  GLTestContext context;
  const struct {
    int rows, height;
  } cases[] = {{100, 768}, {384, 768}, {500, 1152}, {1664, 2048}};
  for (const auto& c : cases) {
    CAPTURE(c.rows);
    auto pool = GrowingPool();
    TextureAtlasRegion region;
    // Starts as the opposite of what is expected, so the check below fails if the pool leaves the
    // flag unwritten.
    bool expanded = true;
    const auto atlas = pool->AllocateRegion(2048, 384, &region, &expanded);
    REQUIRE(atlas != nullptr);
    CHECK_FALSE(expanded);
    CHECK(atlas->height() == 384);
    CHECK(pool->AllocateRegion(10, c.rows, &region, &expanded).get() == atlas.get());
    CHECK(expanded);
    CHECK(atlas->height() == c.height);
    // The new region begins right below the 384 full rows, so growth left the earlier region in
    // place.
    CHECK(region.y == 384);
    CHECK(pool->atlases().size() == 1);
  }
}

TEST_CASE("what no growth can hold gets a new atlas, or nothing once the count is reached") {
  GLTestContext context;
  ReportRecorder reports;
  auto pool = GrowingPool(&kShelves, 2);
  TextureAtlasRegion region;
  bool expanded = false;
  // 1665 rows leave only 383 of the 2048 that the atlas may reach, so the request for 2048 rows
  // further down cannot be met by growing it.
  REQUIRE(pool->AllocateRegion(2048, 2048 - 384 + 1, &region, &expanded) != nullptr);
  // Wider than the pool's atlases: no growth; a new atlas as wide as the region.
  const auto wide = pool->AllocateRegion(3000, 10, &region, &expanded);
  REQUIRE(wide != nullptr);
  CHECK_FALSE(expanded);
  CHECK(wide->width() == 3000);
  CHECK(wide->height() == 384);
  // Both atlases that the count allows exist by now. The first has 383 rows to spare and the wide
  // one 2038, after its 10 used rows, so neither can take 2048.
  CHECK(pool->AllocateRegion(2048, 2048, &region, &expanded) == nullptr);
  CHECK(reports.messages() ==
        std::vector<std::string>{
            "Reached the max number of texture atlases, can not allocate more."});
  // Beyond the GL maximum, zero or negative: null, silently.
  const int maximum = kvtcore::renderer::GLState::GetMaxTextureSize();
  for (auto [w, h] : {std::pair{maximum + 1, 10}, {10, maximum + 1}, {0, 5}, {5, -1}}) {
    CHECK(pool->AllocateRegion(w, h, &region, &expanded) == nullptr);
  }
  // Still the one message from the refusal above: the four impossible sizes added none.
  CHECK_MESSAGE(reports.messages().size() == 1, reports.messages());
}

TEST_CASE("a layout that does not follow growth gives a zero region and a report") {
  GLTestContext context;
  ReportRecorder reports;
  auto pool = GrowingPool(&kGuillotines);
  TextureAtlasRegion region;
  bool expanded = false;
  const auto atlas = pool->AllocateRegion(2048, 384, &region, &expanded);
  // The full atlas does grow, and it is returned although no region was found in it. A non-null
  // atlas is therefore not enough to show that the allocation worked; the region has to be looked
  // at too.
  CHECK(pool->AllocateRegion(10, 10, &region, &expanded).get() == atlas.get());
  CHECK(expanded);
  CHECK(region == TextureAtlasRegion{});
  // Needs its own check, because the equality of regions compares the rectangles and leaves the
  // texture coordinates out.
  CHECK(region.bottom_right_texture_coordinate.x == 0);
  CHECK(reports.messages() ==
        std::vector<std::string>{"Texture atlas failed to allocate region after expansion."});
}

TEST_CASE("fixed-size atlases never grow; names count from 0 again after a clear") {
  GLTestContext context;
  ReportRecorder reports;
  auto pool = FixedPool(2);
  const int side = TextureAtlasPool::DefaultAtlasSize();
  CHECK(side == 512);
  TextureAtlasRegion region;
  bool expanded = false;
  for (int i = 0; i < 2; ++i) {
    // A region of the full 512 x 512 leaves no room, so each pass needs an atlas of its own and
    // the pool ends at its count of 2.
    REQUIRE(pool->AllocateRegion(side, side, &region, &expanded) != nullptr);
    CHECK_FALSE(expanded);
  }
  CHECK(Names(*pool) == std::vector<std::string>{"GlyphCache0", "GlyphCache1"});
  // A second reference to GlyphCache0, which keeps that atlas alive when the pool lets go of it.
  const auto kept = pool->atlases().front();
  CHECK(pool->AllocateRegion(1, 1, &region, &expanded) == nullptr);
  CHECK_MESSAGE(reports.messages().size() == 1, reports.messages());
  pool->Clear();
  CHECK(pool->atlases().empty());
  CHECK(kept->height() == side);  // still alive where referenced
  REQUIRE(pool->AllocateRegion(4, 4, &region, &expanded) != nullptr);
  // The kept atlas has this name as well, so a name is unique among the atlases now in the pool,
  // not among all that it has made.
  CHECK(Names(*pool) == std::vector<std::string>{"GlyphCache0"});
}

TEST_CASE("only the last atlases that nothing else holds are dropped, and a cache keeps quiet") {
  GLTestContext context;
  auto pool = FixedPool(3);
  const int side = TextureAtlasPool::DefaultAtlasSize();
  TextureAtlasRegion region;
  bool expanded = false;
  // Holds a reference to each atlas beside the pool's own, which is what marks an atlas as in use.
  std::vector<reffed_ptr<MutableTextureAtlas>> held;
  for (int i = 0; i < 3; ++i) held.push_back(pool->AllocateRegion(side, side, &region, &expanded));
  REQUIRE(pool->AtlasCount() == 3);
  // Every atlas is in use: none goes.
  CHECK(pool->DropUnusedAtlases() == 0);
  // The last and the first let go: the last goes; the first stays behind one still in use, so
  // that the atlases keep their names.
  held[2] = nullptr;
  held[0] = nullptr;
  // Dropping works from the end and stops at the first atlas still held. GlyphCache2 goes,
  // GlyphCache1 is held and ends the search, and the unheld GlyphCache0 is not reached.
  CHECK(pool->DropUnusedAtlases() == 1);
  CHECK(Names(*pool) == std::vector<std::string>{"GlyphCache0", "GlyphCache1"});
  // A new atlas takes the next name.
  held.push_back(pool->AllocateRegion(side, side, &region, &expanded));
  CHECK(Names(*pool) == std::vector<std::string>{"GlyphCache0", "GlyphCache1", "GlyphCache2"});
  // Now the pool is the only holder, so the search from the end runs through all three, including
  // the GlyphCache0 that was blocked before.
  held.clear();
  CHECK(pool->DropUnusedAtlases() == 3);
  CHECK(pool->atlases().empty());

  // Through a cache: no listener is told, since no region anyone knows is gone.
  class Listener : public TextureAtlasCache::Listener {
   public:
    void TextureAtlasCacheDidClear(TextureAtlasCache*) override { ++told; }
    void TextureAtlasCacheDidExpandHeight(TextureAtlasCache*,
                                          const reffed_ptr<MutableTextureAtlas>&) override {
      ++told;
    }
    int told = 0;
  } listener;
  reffed_ptr<TextureAtlasCache> cache(new TextureAtlasCache(pool, 10), kAdoptReference);
  cache->AddListener(&listener);
  // The returned reference is a temporary that is gone after this statement, so the atlas is
  // unused by the time the cache is asked to release.
  REQUIRE(pool->AllocateRegion(4, 4, &region, &expanded) != nullptr);
  cache->ReleaseUnusedAtlases();
  CHECK(pool->atlases().empty());
  CHECK(listener.told == 0);
  cache->RemoveListener(&listener);
}

// Tallies the notices of a cache. The grown atlases are noted by address only, for comparison, and
// are not kept alive by it.
class CountingListener : public TextureAtlasCache::Listener {
 public:
  void TextureAtlasCacheDidClear(TextureAtlasCache* cache) override { ++cleared; }
  void TextureAtlasCacheDidExpandHeight(TextureAtlasCache* cache,
                                        const reffed_ptr<MutableTextureAtlas>& atlas) override {
    grown.push_back(atlas.get());
  }
  int cleared = 0;
  std::vector<const MutableTextureAtlas*> grown;
};

TEST_CASE("a routine cleanup clears only beyond the threshold; listeners are told once each") {
  GLTestContext context;
  // The threshold given to the cache is 5. Exactly 5 atlases stay, 6 are cleared, and force clears
  // even a single one.
  const struct {
    int atlases;
    bool force, cleared;
  } cases[] = {{5, false, false}, {6, false, true}, {1, true, true}};
  for (const auto& c : cases) {
    CAPTURE(c.atlases);
    auto pool = FixedPool(10);
    reffed_ptr<TextureAtlasCache> cache(new TextureAtlasCache(pool, 5), kAdoptReference);
    CountingListener first, second, gone;
    cache->AddListener(&first);
    // Adding a listener twice must still bring one notice, and removing one twice must do no harm;
    // the counts at the end of the loop check both.
    cache->AddListener(&first);
    cache->AddListener(&second);
    cache->AddListener(&gone);
    cache->RemoveListener(&gone);
    cache->RemoveListener(&gone);
    const int side = TextureAtlasPool::DefaultAtlasSize();
    TextureAtlasRegion region;
    bool expanded;
    // Each region fills a whole atlas, so the number of requests equals the number of atlases.
    for (int i = 0; i < c.atlases; ++i) pool->AllocateRegion(side, side, &region, &expanded);
    REQUIRE(pool->atlases().size() == static_cast<size_t>(c.atlases));
    cache->Cleanup(c.force);
    CHECK(pool->atlases().empty() == c.cleared);
    CHECK(first.cleared == (c.cleared ? 1 : 0));
    CHECK(second.cleared == first.cleared);
    CHECK(gone.cleared == 0);
  }
}

TEST_CASE("growth notices reach every listener; a cache without a pool ignores cleanups") {
  GLTestContext context;
  auto pool = GrowingPool();
  reffed_ptr<TextureAtlasCache> cache(new TextureAtlasCache(pool, 5), kAdoptReference);
  CountingListener listener;
  cache->AddListener(&listener);
  TextureAtlasRegion region;
  bool expanded;
  const auto atlas = pool->AllocateRegion(4, 4, &region, &expanded);
  // Called directly, since the 4 x 4 region fits without growth. This tests the passing on of the
  // notice, not the growing.
  cache->NotifyAtlasDidExpandHeight(atlas);
  CHECK(listener.grown == std::vector<const MutableTextureAtlas*>{atlas.get()});
  cache->UploadTextureAtlases();
  CHECK_FALSE(atlas->needs_upload());

  // The same listener is registered here too, so a clear announced by the cache without a pool
  // would show in its count.
  reffed_ptr<TextureAtlasCache> empty(new TextureAtlasCache(nullptr, 0), kAdoptReference);
  empty->AddListener(&listener);
  empty->Cleanup(false);
  empty->UploadTextureAtlases();
  CHECK(listener.cleared == 0);
}

TEST_CASE("threads allocate and clean up at once; new atlases borrow their own contexts") {
  auto pool = FixedPool(64);
  reffed_ptr<TextureAtlasCache> cache(new TextureAtlasCache(pool, 3), kAdoptReference);
  CountingListener listener;
  cache->AddListener(&listener);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        TextureAtlasRegion region;
        bool expanded;
        // Two of these regions fit side by side in 512 columns (at most 203 + 203 = 406) but not
        // one above the other (600 rows). The 80 requests can thus be held by 40 atlases, below
        // the count of 64 even without a cleanup.
        const auto atlas = pool->AllocateRegion(200 + t, 300, &region, &expanded);
        // A failing REQUIRE would throw out of the thread's function and end the process, while
        // CHECK notes the failure and carries on.
        CHECK(atlas != nullptr);
        if (t == 0) cache->Cleanup(false);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> names;
  // Read only after the joins, when no thread changes the list. A name handed out twice would make
  // the set smaller than the list.
  for (const auto& atlas : pool->atlases()) names.insert(atlas->name());
  CHECK(names.size() == pool->atlases().size());
  CHECK(pool->atlases().size() <= 64);
}

}  // namespace kvt_texture_atlas_pool_test
