// The geometry annotation applier: list fingerprints, adding and removing annotations, tiles
// becoming visible and not, restyling with local and registered annotations, dry runs,
// experiments, the cache adapter, and four threads at once.

#include "Vector/styling/geometry_annotation_applier.h"

#include "Vector/styling/styling_test_util.h"
#include "model/style/empty_style_table_test_util.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace kvt_geometry_annotation_applier_test {

using kvt_styling_test::Area;
using kvt_styling_test::StyleWithID;
using kvt_styling_test::TestRenderTile;
using kvtcore::vector::GeometryAnnotationApplier;
using Annotation = GeometryAnnotationApplier::Annotation;
using List = GeometryAnnotationApplier::AnnotationListWithFingerprint;

// Transforms a style id by adding 1000 × the sum of the tags; no tags give the style back.
class TagSumStyleTable final : public KVTEmptyStyleTable {
 public:
  // A null or empty tag array hands back the same pointer, so a test can compare styles by
  // identity. Otherwise the new id comes from the style passed in: id 7 with tags {1} gives 1007,
  // with {3} gives 3007.
  KVTFeatureStylePtr transformStyle(const KVTFeatureStylePtr& style,
                                    const KVTStyleTransformTags* tags) const override {
    if (!tags || tags->empty()) return style;
    return StyleWithID(style->styleID() + 1000 * std::accumulate(tags->begin(), tags->end(), 0));
  }
};

// Tiles keep a raw pointer to this table, so it has static storage and outlives them. The
// four-thread test shares it too, which works because the transformation is const and keeps no
// state.
const TagSumStyleTable kTable;

// Leaving the whole struct out differs from passing two empty lists: without it the annotation
// gets no experiment information at all.
struct Experiments {
  std::vector<int32_t> forIDs;
  std::vector<int32_t> excludeIDs;
};

// Every call builds a new message, so two annotations with equal fingerprints are still distinct
// objects. `target` names the geometry to restyle and `fprint` is the annotation's own key within
// that geometry's list.
Annotation MakeAnnotation(uint64_t target, uint64_t fprint, std::vector<int32_t> tags,
                          std::optional<Experiments> experiments = std::nullopt,
                          bool styleModification = true) {
  auto annotation = KVTx_LQVCRenderOpAnnotation::create();
  auto annotation_target = KVTx_LQVCRenderOpAnnotationTarget::create();
  annotation_target->setFprint(target);
  annotation->setTarget(annotation_target);
  annotation->setFprint(fprint);
  auto content = KVTx_LQVCLabelAnnotationContent::create();
  // Without a style modification the tags are dropped, but the content is still set, so that case
  // differs from the others in the missing modification alone.
  if (styleModification) {
    auto modification = KVTx_LQVCAnnotationStyleModification::create();
    for (int32_t tag : tags) modification->transformTagArray()->addValue(tag);
    content->setStyleModification(modification);
  }
  annotation->setContent(content);
  if (experiments) {
    auto info = KVTx_LQVCRenderOpAnnotationExperimentInfo::create();
    for (int32_t id : experiments->forIDs) info->forExperimentIdArray()->addValue(id);
    for (int32_t id : experiments->excludeIDs) info->excludeFromExperimentIdArray()->addValue(id);
    annotation->setExperimentInfo(info);
  }
  return annotation;
}

// The area goes in as the first feature, which is where AreaOf looks for it. Style id 7 is the
// base for the expected ids below.
std::shared_ptr<TestRenderTile> TileWithArea(uint64_t fprint, int64_t styleID = 7) {
  auto tile = std::make_shared<TestRenderTile>();
  tile->features.push_back(Area(fprint, StyleWithID(styleID)));
  tile->table = &kTable;
  return tile;
}

// The tile needs a first feature, and that feature must be an area: the reference cast throws
// std::bad_cast for another type.
KVTArea& AreaOf(const TestRenderTile& tile) { return dynamic_cast<KVTArea&>(*tile.features[0]); }

// The counter must outlive the applier, which keeps the pointer inside its callback. It is a plain
// int, so this helper suits single-threaded tests; the threaded one passes an atomic instead.
std::shared_ptr<GeometryAnnotationApplier> NewApplier(int* callbacks) {
  return GeometryAnnotationApplier::CreateGeometryAnnotationApplier(nullptr,
                                                                    [callbacks] { ++*callbacks; });
}

TEST_CASE("a list's fingerprint counts each key once, in any order, and an empty list has one") {
  List ab;
  List ba;
  CHECK(ab.fingerprint() == 0);
  CHECK(ab.AddAnnotation(MakeAnnotation(1, 0xA, {1})));
  CHECK(ab.AddAnnotation(MakeAnnotation(1, 0xB, {2})));
  // The same two keys arrive in reverse order here, and the sorted multimap brings them back to
  // 0xA, 0xB before hashing.
  CHECK(ba.AddAnnotation(MakeAnnotation(1, 0xB, {2})));
  CHECK(ba.AddAnnotation(MakeAnnotation(1, 0xA, {1})));
  CHECK(ab.fingerprint() == ba.fingerprint());
  // The list now has three entries but still two distinct keys. The different tag {3} does not
  // count, because the hash covers keys and not contents.
  CHECK_FALSE(ab.AddAnnotation(MakeAnnotation(1, 0xA, {3})));  // a duplicate key

  List emptied;
  const Annotation only = MakeAnnotation(1, 0xA, {1});
  emptied.AddAnnotation(only);
  CHECK(emptied.RemoveAnnotation(only));
  // An emptied list therefore differs from an untouched one, whose fingerprint is 0. The restoring
  // test below depends on this difference.
  CHECK(emptied.fingerprint() != 0);
  CHECK(emptied.fingerprint() == List::CalculateFingerprint({}));
  CHECK_FALSE(emptied.RemoveAnnotation(only));
}

TEST_CASE("annotations without both fingerprints or a style modification are ignored") {
  struct Case {
    const char* name;
    Annotation annotation;
  };
  // Each case breaks exactly one of the three conditions, so a failure points to the condition
  // that was missed.
  const Case cases[] = {
      {"target fingerprint 0", MakeAnnotation(0, 5, {1})},
      {"own fingerprint 0", MakeAnnotation(9, 0, {1})},
      {"no style modification", MakeAnnotation(9, 5, {1}, std::nullopt, false)},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    int callbacks = 0;
    // A new applier for each case keeps one case's registry from affecting the next.
    auto applier = NewApplier(&callbacks);
    auto tile = TileWithArea(9);
    tile->tile_annotations.push_back(c.annotation);
    CHECK_FALSE(GeometryAnnotationApplier::IsPossiblyGeometryAnnotation(*c.annotation));
    CHECK_FALSE(applier->TileBecameVisible(tile));
    CHECK_FALSE(applier->ApplyAnnotationsToTile(tile, -1, {}));
    CHECK(AreaOf(*tile).style() == AreaOf(*tile).originalStyle());
    CHECK(callbacks == 0);
  }
}

TEST_CASE("adding and removing an annotation marks the visible tiles only when the set changes") {
  int callbacks = 0;
  auto applier = NewApplier(&callbacks);
  auto visible = TileWithArea(9);
  CHECK_FALSE(applier->TileBecameVisible(visible));  // never annotated: 0 matches the new list
  CHECK_FALSE(visible->shouldRefetch());

  const Annotation annotation = MakeAnnotation(9, 5, {1});
  // The set for feature 9 goes from empty to {5}, so its fingerprint changes and the visible tile
  // is marked.
  CHECK(applier->AddAnnotation(annotation));
  CHECK(visible->shouldRefetch());
  CHECK(callbacks == 1);

  // The flag is cleared by hand so that the next check can tell a new mark from the old one.
  visible->setShouldRefetch(false);
  CHECK_FALSE(applier->AddAnnotation(annotation));
  CHECK_FALSE(applier->RemoveAnnotation(annotation));  // one entry with the key remains
  CHECK_FALSE(visible->shouldRefetch());
  // This takes out the second and last entry with key 5, so the set really changes. Of the four
  // calls, the first add and the last remove changed it, hence two callbacks.
  CHECK(applier->RemoveAnnotation(annotation));
  CHECK(visible->shouldRefetch());
  CHECK(callbacks == 2);

  // Once the tile is gone nothing is marked.
  CHECK_FALSE(applier->TileBecameNotVisible(visible));
  visible->setShouldRefetch(false);
  // Key 6 is new to the set, yet the result is false: it reports whether a tile was marked, not
  // whether the set changed.
  CHECK_FALSE(applier->AddAnnotation(MakeAnnotation(9, 6, {1})));
  CHECK_FALSE(visible->shouldRefetch());
}

TEST_CASE("a tile becoming visible marks the others, itself only when its geometry is stale") {
  int callbacks = 0;
  auto applier = NewApplier(&callbacks);
  auto other = TileWithArea(9);
  applier->TileBecameVisible(other);

  auto arriving = TileWithArea(9);
  arriving->tile_annotations.push_back(MakeAnnotation(9, 5, {2}));
  // Its geometry was built with this very set, so only the other tile is stale.
  List expected;
  expected.AddAnnotation(arriving->tile_annotations[0]);
  AreaOf(*arriving).setGeometryAnnotationFprint(0);
  // Registering the tile's own annotation turns the set for feature 9 into {5}. That marks the
  // tile already visible, while the arriving one is left out of the marking.
  CHECK(applier->TileBecameVisible(arriving));
  CHECK(other->shouldRefetch());
  CHECK_FALSE(arriving->shouldRefetch());  // recorded 0 matched the then empty list
  CHECK(callbacks == 1);

  auto rebuilt = TileWithArea(9);
  // This recorded value equals the registry's fingerprint for {5}, so the tile counts as up to
  // date. The tile after it still has 0 recorded and is marked.
  AreaOf(*rebuilt).setGeometryAnnotationFprint(expected.fingerprint());
  auto stale = TileWithArea(9);
  CHECK_FALSE(applier->TileBecameVisible(rebuilt));
  CHECK(applier->TileBecameVisible(stale));
  CHECK(stale->shouldRefetch());
}

TEST_CASE("local annotations replace the registry's, and the fingerprint covers both") {
  int callbacks = 0;
  auto applier = NewApplier(&callbacks);
  const Annotation registered = MakeAnnotation(9, 5, {1});
  applier->AddAnnotation(registered);

  auto tile = TileWithArea(9, 7);
  CHECK(applier->ApplyAnnotationsToTile(tile, -1, {}));
  CHECK(AreaOf(*tile).style()->styleID() == 7 + 1000);

  const Annotation local = MakeAnnotation(9, 6, {2});
  tile->tile_annotations.push_back(local);
  CHECK(applier->ApplyAnnotationsToTile(tile, -1, {}));
  // The result 2007 shows two things. Joining the tags of both annotations would give 3007, and so
  // would restyling the current style 1007 instead of the original 7.
  CHECK(AreaOf(*tile).style()->styleID() == 7 + 2000);
  List both;
  both.AddAnnotation(registered);
  both.AddAnnotation(local);
  // Annotation 5 no longer affects the style, but its key still counts in the recorded
  // fingerprint, next to key 6.
  CHECK(AreaOf(*tile).geometryAnnotationFprint() == both.fingerprint());
  CHECK_FALSE(applier->ApplyAnnotationsToTile(tile, -1, {}));  // nothing left to change
}

TEST_CASE("removing every annotation restores the tile style and leaves a non-zero fingerprint") {
  int callbacks = 0;
  auto applier = NewApplier(&callbacks);
  const Annotation annotation = MakeAnnotation(9, 5, {3});
  applier->AddAnnotation(annotation);
  auto tile = TileWithArea(9, 7);
  CHECK(applier->ApplyAnnotationsToTile(tile, -1, {}));
  CHECK(AreaOf(*tile).style()->styleID() == 3007);
  applier->RemoveAnnotation(annotation);
  // With no annotation left the style goes from 3007 back to the original, which counts as a
  // change.
  CHECK(applier->ApplyAnnotationsToTile(tile, -1, {}));
  CHECK(AreaOf(*tile).style() == AreaOf(*tile).originalStyle());
  CHECK(AreaOf(*tile).geometryAnnotationFprint() == List::CalculateFingerprint({}));
  CHECK(AreaOf(*tile).geometryAnnotationFprint() != 0);

  // A never-annotated geometry of the same feature is stale once, then not.
  auto fresh = TileWithArea(9);
  // The registry's list for feature 9 is empty but has the empty text's hash, while this tile has
  // 0 recorded, so the two differ.
  CHECK(applier->TileBecameVisible(fresh));
  CHECK(fresh->shouldRefetch());
  // The restoring run above recorded the empty text's hash on this tile, so it matches the
  // registry.
  CHECK_FALSE(applier->TileBecameVisible(tile));
}

TEST_CASE("a dry run tells whether a style would change and changes and logs nothing") {
  class CountingLogger final : public KVTCounterfactualLogging {
   public:
    void logCounterfactualExperimentIDs(const std::vector<int32_t>&) override { ++calls; }
    int calls = 0;
  };
  auto logger = std::make_shared<CountingLogger>();
  // A null callback is enough, as this test shows no tile and adds nothing to the registry.
  GeometryAnnotationApplier applier(logger, nullptr);
  auto annotation = MakeAnnotation(9, 5, {1}, Experiments{{42}, {}});
  annotation->experimentInfo()->loggingDirectiveArray()->addObject(ZRCMessageRef(
      KVTx_LQVCRenderOpAnnotationExperimentInfo_LoggingDirective::create()));
  auto tile = TileWithArea(9, 7);
  tile->tile_annotations.push_back(annotation);
  const KVTExperimentIDSet active{42};
  CHECK(applier.AnnotationsWouldChangeTile(tile, -1, active));
  CHECK(AreaOf(*tile).style() == AreaOf(*tile).originalStyle());
  // A dry run must leave the recorded fingerprint alone as well as the style, or the tile would
  // look up to date without having been restyled.
  CHECK(AreaOf(*tile).geometryAnnotationFprint() == 0);
  CHECK(logger->calls == 0);
  CHECK(applier.ApplyAnnotationsToTile(tile, -1, active));
  CHECK(logger->calls == 1);
  // The real run already set style 1007, so another run would find nothing to change.
  CHECK_FALSE(applier.AnnotationsWouldChangeTile(tile, -1, active));
}

TEST_CASE("annotations of excluded or inactive experiments are not applied") {
  struct Case {
    const char* name;
    std::optional<Experiments> experiments;
    bool applied;
  };
  // The last case lists 42 on both sides: exclusion wins over membership.
  const Case cases[] = {
      {"no experiment information", std::nullopt, true},
      {"in an active experiment", Experiments{{42}, {}}, true},
      {"only inactive experiments", Experiments{{43}, {}}, false},
      {"excluded by an active experiment", Experiments{{42}, {42}}, false},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    GeometryAnnotationApplier applier(nullptr, nullptr);
    auto tile = TileWithArea(9, 7);
    tile->tile_annotations.push_back(MakeAnnotation(9, 5, {1}, c.experiments));
    CHECK(applier.ApplyAnnotationsToTile(tile, -1, KVTExperimentIDSet{42}) == c.applied);
    CHECK((AreaOf(*tile).style()->styleID() == 1007) == c.applied);
  }
}

TEST_CASE("the cache adapter counts render tiles and does not keep its applier alive") {
  int callbacks = 0;
  auto applier = NewApplier(&callbacks);
  auto adapter = KVTLRUCacheInterface::initWithApplier(applier);
  auto cache = KVTRenderTileCache::initWithMaxEntries(4, "tiles");
  auto tile = TileWithArea(9);
  adapter->cacheDidAddKeyForObject(*cache, "key", tile);
  // A plain object is not a render tile, so the count stays at 1.
  adapter->cacheDidAddKeyForObject(*cache, "key", std::make_shared<platform::foundation::Object>());
  CHECK(applier->GetTileCount() == 1);
  adapter->cacheRemovedKeyObject(*cache, "key", tile);
  CHECK(applier->GetTileCount() == 0);

  // The adapter is still alive here, so a strong reference in it would keep the applier from
  // expiring.
  std::weak_ptr<GeometryAnnotationApplier> weak = applier;
  applier.reset();
  CHECK(weak.expired());
  adapter->cacheDidAddKeyForObject(*cache, "key", tile);  // no applier: nothing happens
}

TEST_CASE("four threads add, remove, show, hide and apply at once") {
  // The callback runs on whichever thread made the change, after the locks are released, so the
  // counter must be atomic. Relaxed order is enough because the joins come before the final read.
  std::atomic<int> callbacks{0};
  auto applier = GeometryAnnotationApplier::CreateGeometryAnnotationApplier(
      nullptr, [&callbacks] { callbacks.fetch_add(1, std::memory_order_relaxed); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The applier is captured by reference and must outlive the threads, which the joins ensure;
    // `t` is copied because the loop goes on changing it.
    threads.emplace_back([&applier, t] {
      for (int i = 0; i < 200; ++i) {
        // Just three features, 1 to 3, are shared by all threads, so they compete for the same
        // lists and tiles.
        const uint64_t feature = 1 + (i % 3);
        auto tile = TileWithArea(feature);
        tile->tile_annotations.push_back(MakeAnnotation(feature, 10 + t, {t + 1}));
        applier->TileBecameVisible(tile);
        applier->AddAnnotation(MakeAnnotation(feature, 100 + i % 5, {1}));
        applier->ApplyAnnotationsToTile(tile, -1, {});
        applier->AnnotationsWouldChangeTile(tile, -1, {});
        // This new object matches by fingerprint, so it may erase another thread's entry with the
        // same key. Duplicates are kept, so each remove still balances one add.
        applier->RemoveAnnotation(MakeAnnotation(feature, 100 + i % 5, {1}));
        applier->TileBecameNotVisible(tile);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // How many changes mark a tile depends on how the threads interleave, so no exact count can be
  // expected.
  CHECK(callbacks.load() > 0);
}

}  // namespace kvt_geometry_annotation_applier_test
