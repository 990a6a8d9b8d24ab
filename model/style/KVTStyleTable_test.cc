/*
 * These cases check the transform table on hand-built messages and the style table on the byte
 * strings kFormat0 and kFormat1, with lookups by id, name, index and sub-style tag. ServerTable
 * parses the bytes and wraps the result in a new table, and ByID makes the references passed to
 * it, so a style cached or an id marked as failing in one case does not reach another. Within a
 * case the order counts, since several checks look at cache state before and after the lookup that
 * changes it.
 */
#include "model/style/KVTStyleTable.h"

#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/testdata/style_tables_for_test.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"

#include <doctest/doctest.h>

#include <thread>

namespace kvt_style_table_test {

using namespace kvt_style_tables_for_test;

// The format has to match the bytes, as the parser is told it separately. A failed parse ends the
// test case at REQUIRE instead of passing null on.
std::shared_ptr<KVTStyleTable> ServerTable(const std::string& bytes, int32_t format,
                                           const KVTx_LQVLabelRankParameters* ranks = nullptr,
                                           std::shared_ptr<const KVTStyleTransformTable> transforms = nullptr) {
  std::optional<platform::foundation::Error> error;
  auto lazy = KVTLazyMultiZoomStyleTable::tableFromData(bytes, format, &error);
  REQUIRE(lazy != nullptr);
  return KVTStyleTable::initWithLazyStyleTable(lazy, 8, ranks, std::move(transforms), nullptr,
                                               std::nullopt);
}

KVTFeatureStylePtr ByID(int64_t id) {
  const StyleID style_id{id};
  return KVTModelFeatureStyle::styleWithStyleID(&style_id);
}

TEST_CASE("transforms are delta-coded, chain in order and apply only for active tags") {
  auto first = KVTx_LQVCStyleTransforms_Transform::create();
  first->setTag(1);
  // The deltas add up to inputs 10, 15, 12 and outputs 100, 101, 102, so a negative delta steps
  // back to a smaller id.
  for (int32_t d : {10, 5, -3}) first->inputStyleIdArray()->addValue(d);
  for (int32_t d : {100, 1, 1}) first->outputStyleIdArray()->addValue(d);
  // Three inputs against two outputs: the whole transform is dropped, which is why two of the
  // three given remain.
  auto broken = KVTx_LQVCStyleTransforms_Transform::create();
  broken->setTag(1);
  for (int32_t d : {1, 2, 3}) broken->inputStyleIdArray()->addValue(d);
  for (int32_t d : {1, 2}) broken->outputStyleIdArray()->addValue(d);
  auto second = KVTx_LQVCStyleTransforms_Transform::create();
  second->setTag(2);
  // 100 is what the first transform makes of 10, so with both tags active 10 becomes 100 and then
  // 40.
  second->inputStyleIdArray()->addValue(100);
  second->outputStyleIdArray()->addValue(40);
  auto table = KVTStyleTransformTable::initWithTransforms({first.get(), broken.get(), second.get()});
  CHECK(table->transforms().size() == 2);
  const KVTStyleTransformTags one{1}, both{1, 2}, two{2}, none{};
  struct Case {
    int64_t in;
    const KVTStyleTransformTags* tags;
    int64_t out;
  };
  // With tag 2 alone, 10 stays 10, because that transform maps only 100.
  const Case cases[] = {{10, &one, 100}, {15, &one, 101}, {12, &one, 102}, {10, &both, 40},
                        {10, &two, 10},  {10, &none, 10}, {10, nullptr, 10}};
  for (const Case& c : cases) {
    const StyleID id{c.in};
    CHECK(table->stylingIDForStylingID(&id, c.tags) == c.out);
  }
}

TEST_CASE("lookups by zoom: exact, between (interpolated once), below, above, -1") {
  auto table = ServerTable(kFormat0, 0);
  auto seven = ByID(7);
  CHECK(table->styleForFeatureStyle(seven, 9) == nullptr);
  auto at10 = table->styleForFeatureStyle(seven, 10);
  REQUIRE(at10);
  CHECK(at10->tileZoom() == 10);
  // Zoom -1 asks for the first key zoom and gives the same object as zoom 10.
  CHECK(table->styleForFeatureStyle(seven, -1) == at10);
  CHECK(table->styleForFeatureStyle(seven, 15)->tileZoom() == 12);
  // Key zooms and zooms above the last one are answered with stored styles, so nothing is
  // synthesized yet. This check must stay ahead of the lookup at 11.
  CHECK(table->numStylesInSynthesizedCache() == 0);
  auto at11 = table->styleForFeatureStyle(seven, 11);
  REQUIRE(at11);
  CHECK(at11->tileZoom() == 11);
  CHECK(at11->strokes()[0].width_eighths() == 12);
  // The same pointer and a count still at 1 show that the second lookup came from the cache.
  CHECK(table->styleForFeatureStyle(seven, 11) == at11);
  CHECK(table->numStylesInSynthesizedCache() == 1);
}

TEST_CASE("multi-zoom styles drop key zooms that do not ascend") {
  auto table = ServerTable(kFormat0, 0);
  const KVTModelStyles* styles = table->stylesForFeatureStyle(ByID(9));
  REQUIRE(styles != nullptr);
  REQUIRE(styles->size() == 2);
  CHECK((*styles)[0]->tileZoom() == 5);
  CHECK((*styles)[1]->tileZoom() == 8);
}

TEST_CASE("ids: the default id answers the default style; unknown ids are marked once") {
  auto table = ServerTable(kFormat0, 0);
  CHECK(table->styleForFeatureStyle(KVTModelFeatureStyle::defaultStyle(), 3) == KVTModelStyle::defaultStyle());
  bool is_error = false;
  const StyleID zero{0};
  // The default id is never unpacked, so the store holds neither a style nor a failure mark for
  // it, even after the lookup above.
  CHECK(table->lazyMultiZoomStyleForStylingID(&zero, &is_error) == nullptr);
  CHECK_FALSE(is_error);
  // This lookup must come first: it tries to unpack id 8, fails, and leaves the marker that the
  // next check reports as an error.
  CHECK(table->styleForFeatureStyle(ByID(8), 3) == nullptr);
  const StyleID eight{8};
  CHECK(table->lazyMultiZoomStyleForStylingID(&eight, &is_error) == nullptr);
  CHECK(is_error);
  // Named style 3 resolves to id 9.
  CHECK(table->styleForFeatureStyle(KVTModelFeatureStyle::styleWithNamedStyle(3), 5)->tileZoom() == 5);
  CHECK(table->getStyleTableRawBytes().empty());
}

TEST_CASE("an all-off last style is invisible above the last key zoom, as the lookup says") {
  auto table = ServerTable(kFormat0, 0);
  auto nine = ByID(9);
  // Zoom 6 lies between the key zooms 5 and 8, while 4 is below the first.
  CHECK(table->isStyle(nine, 6));
  CHECK_FALSE(table->isStyle(nine, 4));
  // Key zoom 8 is all off: the lookup gives nothing above it, and neither is it visible there.
  CHECK(table->styleForFeatureStyle(nine, 12) == nullptr);
  // Allowing styled-off results returns a style here, so the null above comes from the style being
  // off and not from a missing entry.
  CHECK(table->styleForFeatureStyle(nine, 12, nullptr, kKVTNoSubstyle, true) != nullptr);
  CHECK_FALSE(table->isStyle(nine, 12));
}

TEST_CASE("sub-style tags pick the sub-style's own id in compact tables") {
  auto table = ServerTable(kFormat1, 1);
  // Tag 5 leads from style 21 to style 22, though the reference still names 21.
  auto style = table->styleForFeatureStyle(ByID(21), 4, nullptr, 5);
  REQUIRE(style);
  CHECK_FALSE(style->hasIcon());  // style 22 has only a line
  CHECK(table->styleForFeatureStyle(ByID(21), 4)->hasIcon());
  CHECK(table->getStyleTableRawBytes() == kFormat1);
}

TEST_CASE("inline tables, builders and resolvers") {
  auto builder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  auto style_builder = KVTModelStyleBuilder::init();
  style_builder->setTileZoom(3);
  auto multi = KVTMultiZoomStyle::initWithStyles({style_builder->style()});
  CHECK(builder->addInlineStyle(multi)->styleIndex() == 0);
  // Adding the same object again gives a new index: the builder appends without looking for
  // duplicates.
  CHECK(builder->addInlineStyle(multi)->styleIndex() == 1);
  auto local = builder->styleTable();
  CHECK(builder->inlineStyles().empty());
  CHECK(local->styleCount() == 2);
  const StyleIndex three{3}, minus_two{-2}, one{1};
  // With two styles the valid indexes are 0 and 1; one past the end and a negative one both give
  // null.
  CHECK(local->stylesForFeatureStyle(KVTModelFeatureStyle::styleWithStyleIndex(&three)) == nullptr);
  CHECK(local->styleForFeatureStyle(KVTModelFeatureStyle::styleWithStyleIndex(&minus_two), 3) == nullptr);

  std::shared_ptr<KVTStyleTableInternals> global = ServerTable(kFormat0, 0);
  CHECK(KVTStyleTable::styleTableFromStyleTable(KVTStyleTable::emptyStyleTable(), global) == global);
  auto resolver = KVTStyleTable::styleTableFromStyleTable(local, global);
  CHECK(resolver != global);
  CHECK(resolver->styleCount() == 4);
  // The index is answered by the local table, the id by the global one.
  CHECK(resolver->styleForFeatureStyle(KVTModelFeatureStyle::styleWithStyleIndex(&one), 3)->tileZoom() == 3);
  CHECK(resolver->styleForFeatureStyle(ByID(7), 12)->tileZoom() == 12);
}

TEST_CASE("boost offsets follow the minimum ranks by zoom") {
  auto ranks = KVTx_LQVLabelRankParameters::create();
  for (uint32_t r : {100u, 80u, 60u}) ranks->minRankArray()->addValue(r);
  auto boost = KVTx_LQVLabelRankParameters_BoostOffset::create();
  boost->setAmount(2);
  boost->setZoomOffset(1);
  ranks->boostOffsetArray()->addObject(boost);
  auto table = ServerTable(kFormat0, 0, ranks.get());
  int32_t rank_offset = -1, zoom_offset = -1;
  // The expected 20 is the gap between the minimum ranks 80 and 60, and -4 leads from zoom 5 to
  // zoom 1.
  table->offsetsForBoostAmount(2, 70, 5, &rank_offset, &zoom_offset);
  CHECK(rank_offset == 20);
  CHECK(zoom_offset == -4);
  // Amount 3 has no entry. Both outputs must be written as 0, not left at the previous call's 20
  // and -4.
  table->offsetsForBoostAmount(3, 70, 5, &rank_offset, &zoom_offset);
  CHECK(rank_offset == 0);
  CHECK(zoom_offset == 0);
}

TEST_CASE("eight threads looking up, unpacking and interpolating on one table") {
  auto table = ServerTable(kFormat0, 0);
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<KVTModelStyle>> seen(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Zooms run from 9 to 13, so for style 7 the threads mix misses, key zooms and the
        // interpolated 11.
        const int32_t zoom = 9 + (i + t) % 5;
        auto style = table->styleForFeatureStyle(ByID(7 + 2 * ((i + t) % 2)), zoom);
        // Each thread writes only its own element of a vector sized beforehand, so no lock is
        // needed.
        if (zoom == 11 && (i + t) % 2 == 0) seen[static_cast<size_t>(t)] = style;
        table->isStyle(ByID(8), zoom);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  CHECK(table->numStylesInSynthesizedCache() >= 1);
  auto cached = table->styleForFeatureStyle(ByID(7), 11);
  CHECK(cached->tileZoom() == 11);
}

}  // namespace kvt_style_table_test
