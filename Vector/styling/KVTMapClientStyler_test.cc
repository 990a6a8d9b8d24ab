// The client styler: which key a feature's metadata selects, how an override rewrites strokes,
// fills and radii, clickability, click radii, and which cached tiles a restyle marks.

#include "Vector/styling/KVTMapClientStyler.h"

#include "Vector/styling/styling_test_util.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/stroke.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace kvt_map_client_styler_test {

using kvt_styling_test::Area;
using kvt_styling_test::StyleIndexed;
using kvt_styling_test::TestRenderTile;
using kvtcore::model::Stroke;

// Width counts in eighths, so 16 reads back from width() as 2.0. The colour fills both of the
// first two constructor arguments and the rest stays empty, so a stroke made here can be compared
// whole with one the styler wrote.
Stroke MakeStroke(uint32_t color, uint16_t width) {
  return Stroke(color, color, width, {}, 0, Stroke::kNoTextureURL, Stroke::kNoTextureURL,
                Stroke::kNoTextureURL, 0.0f);
}

// A table of one multi-zoom style (index 0) of one zoom style.
std::shared_ptr<KVTStyleTable> TableWith(std::vector<uint32_t> fills, std::vector<Stroke> strokes,
                                         int32_t radius = 0) {
  auto builder = KVTModelStyleBuilder::init();
  uint8_t flags = 0;
  // The component flags follow from the arguments, so an empty list or a radius of 0 makes a style
  // that lacks the component, not one with an empty value.
  if (!fills.empty()) flags |= kKVTModelStyleComponentFill;
  if (!strokes.empty()) flags |= kKVTModelStyleComponentStroke;
  if (radius) flags |= kKVTModelStyleComponentRadius;
  builder->setFillColors(&fills);
  builder->setStrokes(&strokes);
  builder->setRadiusEighths(radius);
  builder->setComponentFlags(flags);
  std::vector<std::shared_ptr<KVTMultiZoomStyle>> list{
      KVTMultiZoomStyle::initWithStyles({builder->style()})};
  return KVTStyleTable::initWithStyleList(&list, nullptr, nullptr, nullptr);
}

KVTMapsAPIMetadata FeatureType(const std::string& type) { return {{"_?f", type}}; }

// The handler ignores its metadata, so the style a feature ends with tells which registered
// handler was picked. It holds its own copy of the style and can outlive this call.
KVTMapClientStyleHandler Returning(KVTInternalFeatureStyle style) {
  return [style](const KVTMapsAPIMetadata&) { return style; };
}

// The zoom style the feature's current style names in the returned table.
std::shared_ptr<KVTModelStyle> StyleOf(const KVTStyleTable& table, const KVTModelFeature& feature) {
  // After a restyle the feature's style refers to the table the styler returned, so the lookup has
  // to use that table and not the one passed in.
  const KVTModelStyles* styles = table.stylesForFeatureStyle(feature.style());
  REQUIRE(styles != nullptr);
  REQUIRE(!styles->empty());
  return styles->front();
}

TEST_CASE("a feature's key is its feature type, else its dataset, else none") {
  CHECK(KVTMapClientStyleHandlerKey("_?f", "ADMINISTRATIVE_AREA_LEVEL_1") ==
        "_?f:ADMINISTRATIVE_AREA_LEVEL_1");
  struct Case {
    const char* name;
    KVTMapsAPIMetadata metadata;
    uint32_t fill;  // the fill the feature ends with; 0: not restyled
  };
  // The case with both entries writes the dataset first, so blue there shows that the feature type
  // wins by its key and not by standing first. The place id case has neither entry and must find
  // no handler.
  const Case cases[] = {
      {"feature type", {{"_?f", "LOCALITY"}}, 0xFF0000FF},
      {"dataset", {{"?_", "ds-1"}}, 0xFF00FF00},
      {"both: the feature type wins", {{"?_", "ds-1"}, {"_?f", "LOCALITY"}}, 0xFF0000FF},
      {"place id only", {{"_?p", "ChIJ"}}, 0},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    auto styler = KVTMapClientStyler::init();
    // The style's fields are fill, stroke colour, stroke width, radius and flags. A field counts
    // when its flag bit is set: 1 fill, 2 stroke colour, 4 stroke width, 8 radius.
    styler->restyleWithClientStyleHandler(Returning({0xFF0000FF, 0, 0, 0, 1}),
                                          KVTMapClientStyleHandlerKey("_?f", "LOCALITY"));
    styler->restyleWithClientStyleHandler(Returning({0xFF00FF00, 0, 0, 0, 1}),
                                          KVTMapClientStyleHandlerKey("?_", "ds-1"));
    auto table = TableWith({0xFF123456}, {});
    auto area = Area(1, StyleIndexed(0), c.metadata);
    auto result = styler->updateClientStyleTable(table.get(), {area});
    if (c.fill == 0) {
      CHECK(result == nullptr);
      CHECK(area->style() == area->originalStyle());
    } else {
      REQUIRE(result != nullptr);
      CHECK(StyleOf(*result, *area)->fillColors().front() == c.fill);
    }
  }
}

TEST_CASE("a stroke override changes the last visible stroke, and adds one only when visible") {
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    KVTInternalFeatureStyle override_style;
    std::vector<Stroke> expected;
  };
  const uint32_t red = 0xFFFF0000;
  // A stroke is visible when both its alpha and its width are non-zero. The override picks the
  // last visible stroke, or the last of all when none is visible. For (0xFF000000 at 8, 0x00000000
  // at 8) that is index 0; for (0x00000000 at 8, 0xFF000000 at 0) neither is visible, so index 1
  // takes red and 24.
  const Case cases[] = {
      {"colour and width on none: one stroke", {}, {0, red, 16, 0, 2 | 4}, {MakeStroke(red, 16)}},
      {"transparent colour on none: no stroke", {}, {0, 0x00FF0000, 16, 0, 2 | 4}, {}},
      {"zero width on none: no stroke", {}, {0, red, 0, 0, 2 | 4}, {}},
      {"colour alone on none: no stroke", {}, {0, red, 16, 0, 2}, {}},
      {"(visible, invisible): the first changes",
       {MakeStroke(0xFF000000, 8), MakeStroke(0x00000000, 8)},
       {0, red, 0, 0, 2},
       {MakeStroke(red, 8), MakeStroke(0x00000000, 8)}},
      {"all invisible: the last changes",
       {MakeStroke(0x00000000, 8), MakeStroke(0xFF000000, 0)},
       {0, red, 24, 0, 2 | 4},
       {MakeStroke(0x00000000, 8), MakeStroke(red, 24)}},
      {"width alone keeps the colour",
       {MakeStroke(0xFF00FF00, 8)},
       {0, red, 40, 0, 4},
       {MakeStroke(0xFF00FF00, 40)}},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    auto styler = KVTMapClientStyler::init();
    styler->restyleWithClientStyleHandler(Returning(c.override_style),
                                          KVTMapClientStyleHandlerKey("_?f", "ROAD"));
    auto line = KVTLine::initWithRenderOpInfo(kvt_styling_test::RenderOpInfo(FeatureType("ROAD")),
                                              {}, StyleIndexed(0), 0, 0, 0);
    auto table = TableWith({}, c.strokes);
    auto result = styler->updateClientStyleTable(table.get(), {line});
    // A table comes back even in the cases that end with no stroke, because the handler returned
    // override bits.
    REQUIRE(result != nullptr);
    const std::shared_ptr<KVTModelStyle> style = StyleOf(*result, *line);
    CHECK(style->strokes() == c.expected);
    // The width can be read both as eighths and as a float. Rewriting 8 to 40 eighths must also
    // move the float from 1.0 to 5.0.
    for (const Stroke& stroke : style->strokes()) CHECK(stroke.width() == stroke.width_eighths() / 8.0f);
    CHECK(style->hasStrokes() == !c.expected.empty());
  }
}

TEST_CASE("a fill override sets the fill, or removes it and the clickability it gave") {
  struct Case {
    uint32_t fill;
    bool has_fill;
    bool clickable;
  };
  // The two fills differ in alpha alone: 0xFF sets the fill and 0x00 takes it away, though the
  // override bit is set in both.
  for (const Case& c : {Case{0xFF336699, true, true}, Case{0x00336699, false, false}}) {
    CAPTURE(c.fill);
    auto styler = KVTMapClientStyler::init();
    styler->restyleWithClientStyleHandler(Returning({c.fill, 0, 0, 0, 1}),
                                          KVTMapClientStyleHandlerKey("_?f", "PARK"));
    auto area = Area(1, StyleIndexed(0), FeatureType("PARK"));
    auto table = TableWith({0xFF000000}, {});
    auto result = styler->updateClientStyleTable(table.get(), {area});
    REQUIRE(result != nullptr);
    CHECK(StyleOf(*result, *area)->hasFillColors() == c.has_fill);
    CHECK(area->overriddenStyleIsClickable() == c.clickable);
  }
}

TEST_CASE("a point's click radius is its radius plus, with a width override, the width") {
  struct Case {
    uint16_t flags;
    double radius;
  };
  // Both cases pass a width of 16 and a radius of 40, in eighths. With bit 4 the result is (40 +
  // 16) / 8 = 7.0; without it the width is ignored and 40 / 8 = 5.0 remains.
  for (const Case& c : {Case{8 | 4, (40 + 16) / 8.0}, Case{8, 40 / 8.0}}) {
    CAPTURE(c.flags);
    auto styler = KVTMapClientStyler::init();
    styler->restyleWithClientStyleHandler(Returning({0, 0xFF000000, 16, 40, c.flags}),
                                          KVTMapClientStyleHandlerKey("?_", "pins"));
    auto point = KVTPointFeature::initWithRenderOpInfo(
        kvt_styling_test::RenderOpInfo(KVTMapsAPIMetadata{{"?_", "pins"}}), {0, 0}, StyleIndexed(0));
    auto table = TableWith({0xFF0000FF}, {}, 8);
    auto result = styler->updateClientStyleTable(table.get(), {point});
    REQUIRE(result != nullptr);
    CHECK(point->clickRadius() == c.radius);
    CHECK(StyleOf(*result, *point)->radiusEighths() == 40);
  }
}

TEST_CASE("without overrides nothing is returned, yet every feature is reset and checked") {
  auto styler = KVTMapClientStyler::init();
  styler->restyleWithClientStyleHandler(Returning({0, 0, 0, 0, 0}),
                                        KVTMapClientStyleHandlerKey("_?f", "PARK"));
  auto table = TableWith({0xFF000000}, {});
  auto flagged = Area(1, StyleIndexed(0), FeatureType("PARK"));
  auto keyless = Area(2, StyleIndexed(0), KVTMapsAPIMetadata{{"other", "x"}});
  // Index 5 plays a style left by an earlier restyle; the update must put the original index 0
  // back.
  keyless->setStyle(StyleIndexed(5));
  CHECK(styler->updateClientStyleTable(table.get(), {flagged, keyless}) == nullptr);
  CHECK(keyless->style() == keyless->originalStyle());
  // One handler has been set so far, so the current revision is 1, and it is stamped on a feature
  // without a key as well.
  CHECK(keyless->clientStylerRevisionNum() == 1);
  // The keyless feature still gets the clickability check of its tile style.
  CHECK(keyless->overriddenStyleIsClickable());
  CHECK_FALSE(flagged->overriddenStyleIsClickable());
  CHECK(styler->updateClientStyleTable(nullptr, {flagged}) == nullptr);
  CHECK(styler->updateClientStyleTable(table.get(), {}) == nullptr);
}

class CountingDelegate final : public KVTMapClientStylerDelegate {
 public:
  void stylerDidUpdateHandler(KVTMapClientStyler&) override { ++calls; }
  int calls = 0;
};

// The revision is the one the tile's area was styled under; when it is below the styler's current
// one for the key, the tile is stale as soon as it is added.
std::shared_ptr<TestRenderTile> TileWith(const std::string& type, int32_t revision) {
  auto tile = std::make_shared<TestRenderTile>();
  auto area = Area(1, StyleIndexed(0), FeatureType(type));
  area->setClientStylerRevisionNum(revision);
  tile->features.push_back(area);
  return tile;
}

TEST_CASE("a restyle marks only its key's cached tiles and tells the delegate once") {
  auto styler = KVTMapClientStyler::init();
  auto delegate = std::make_shared<CountingDelegate>();
  styler->setDelegate(delegate);
  auto cache = KVTRenderTileCache::initWithMaxEntries(8, "tiles");
  auto parks = TileWith("PARK", 0);
  auto roads = TileWith("ROAD", 0);
  // The cache's callbacks are called by hand, so the tiles do not enter the cache itself. Both go
  // in under the same cache key: what tells them apart is their features' metadata.
  styler->cacheDidAddKeyForObject(*cache, "key", parks);
  styler->cacheDidAddKeyForObject(*cache, "key", roads);
  styler->cacheDidAddKeyForObject(*cache, "key", std::make_shared<platform::foundation::Object>());
  CHECK_FALSE(parks->shouldRefetch());

  styler->restyleWithClientStyleHandler(Returning({0xFF00FF00, 0, 0, 0, 1}),
                                        KVTMapClientStyleHandlerKey("_?f", "PARK"));
  CHECK(parks->shouldRefetch());
  CHECK_FALSE(roads->shouldRefetch());
  // Read right after the call, so the delegate has to be told before the restyle returns.
  CHECK(delegate->calls == 1);

  // An evicted tile is no longer marked.
  parks->setShouldRefetch(false);
  // The mark was cleared first, so finding it set below could come from the second restyle alone.
  styler->cacheRemovedKeyObject(*cache, "key", parks);
  styler->restyleWithClientStyleHandler(Returning({0xFF0000FF, 0, 0, 0, 1}),
                                        KVTMapClientStyleHandlerKey("_?f", "PARK"));
  CHECK_FALSE(parks->shouldRefetch());
  // The delegate is told even though no tracked PARK tile is left to mark.
  CHECK(delegate->calls == 2);
}

TEST_CASE("tiles of a cache that died without removals die with it") {
  auto styler = KVTMapClientStyler::init();
  auto cache = KVTRenderTileCache::initWithMaxEntries(8, "tiles");
  auto parks = TileWith("PARK", 0);
  const std::weak_ptr<TestRenderTile> watched = parks;
  styler->cacheDidAddKeyForObject(*cache, "key", parks);
  // This drops the test's last strong reference, so the tile expires only if the styler keeps
  // none. The cache then dies without a removal callback.
  parks.reset();
  cache.reset();
  CHECK(watched.expired());
  // A restyle of the key passes over the dead tile; a new tile of the key is still marked.
  auto later = TileWith("PARK", 0);
  // The temporary cache is destroyed at the end of this statement, so the restyle below runs when
  // the cache named in the callback is already gone.
  styler->cacheDidAddKeyForObject(*KVTRenderTileCache::initWithMaxEntries(8, "tiles"), "key",
                                  later);
  styler->restyleWithClientStyleHandler(Returning({0xFF00FF00, 0, 0, 0, 1}),
                                        KVTMapClientStyleHandlerKey("_?f", "PARK"));
  CHECK(later->shouldRefetch());
}

TEST_CASE("a tile added after a restyle, styled under an older revision, is marked") {
  auto styler = KVTMapClientStyler::init();
  auto cache = KVTRenderTileCache::initWithMaxEntries(8, "tiles");
  styler->restyleWithClientStyleHandler(Returning({0xFF00FF00, 0, 0, 0, 1}),
                                        KVTMapClientStyleHandlerKey("_?f", "PARK"));
  // One restyle makes the current revision 1. The tile styled at 0 is behind and gets marked in
  // the add callback itself, with no further restyle; the one at 1 is up to date.
  auto stale = TileWith("PARK", 0);
  auto fresh = TileWith("PARK", 1);
  styler->cacheDidAddKeyForObject(*cache, "key", stale);
  styler->cacheDidAddKeyForObject(*cache, "key", fresh);
  CHECK(stale->shouldRefetch());
  CHECK_FALSE(fresh->shouldRefetch());
}

}  // namespace kvt_map_client_styler_test
