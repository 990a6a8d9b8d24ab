#include "Vector/groups/feature_z_ordering.h"

#include "Vector/groups/feature_ordering_test_util.h"
#include "Vector/groups/line_stroke_metrics.h"
#include "model/style/empty_style_table_test_util.h"
#include "model/style/stroke.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kvtcore::vector::feature_z_ordering_test {

using ordering::ZGradeBinGenerator;
using ordering::ZOrderingForFeature;
using ordering_test_util::LineOf;
using ordering_test_util::TableOf;

// Index 0: plane 2; 1: plane 1; 2: plane 5 from zoom 17 on.
std::shared_ptr<KVTStyleTableInternals> ThreeStyles() {
  return TableOf({{2}, {1}, {5, 17}});
}

TEST_CASE("a feature's key is its style's plane at the tile zoom and its render-op grades") {
  auto table = ThreeStyles();
  auto tile = KVTTileCoords::initWithZoom(16, 3, 4);
  struct Case {
    int32_t style;
    int32_t grade;
    uint32_t within;
    float min_zoom_extra;
    ZOrdering expected;
  };
  const Case cases[] = {
      {0, 5, 7, 0, {0, 16, 2, 5, 9, 7}},
      {1, -3, 4294967295u, 0, {0, 16, 1, -3, 9, 4294967295u}},
      // No style at 16: looked up again at 16 + 1, which has one.
      {2, 0, 0, 1.75f, {0, 17, 5, 0, 9, 0}},
      // Still none: plane 0 at the later zoom; unresolvable styles give plane 0.
      {2, 0, 0, 0.5f, {0, 16, 0, 0, 9, 0}},
      {-1, 2, 0, 3, {0, 19, 0, 2, 9, 0}},
      // Extras no zoom could reach are ignored rather than overflowing.
      {2, 0, 0, 1e30f, {0, 16, 0, 0, 9, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.style);
    CAPTURE(c.min_zoom_extra);
    const ZOrdering key =
        ZOrderingForFeature(*LineOf(c.style, c.grade, c.within, c.min_zoom_extra), table.get(),
                            *tile, 9);
    CHECK(key.StringValue() == c.expected.StringValue());
    CHECK(key == c.expected);
  }
  CHECK(ZOrderingForFeature(*LineOf(0, 1), nullptr, *tile, 0) == ZOrdering(0, 16, 0, 1, 0, 0));
  CHECK(ordering::PlaneGradeZOrderingForFeature(*LineOf(0, 4), table.get(), *tile) ==
        PlaneGradeZOrdering(2, 4));
}

// The bins as "p/g:indices" in bin order, the indices into `lines`.
std::vector<std::string> Bins(const ZGradeBinGenerator<KVTLine>::ZGradeFeatureMap& map,
                              const std::vector<std::shared_ptr<KVTLine>>& lines) {
  std::vector<std::string> bins;
  for (const auto& [key, range] : map.bins) {
    std::string bin = std::to_string(key.plane) + "/" + std::to_string(key.grade) + ":";
    for (auto it = range.first; it != range.end; ++it) {
      bin += std::to_string(std::find(lines.begin(), lines.end(), *it) - lines.begin());
    }
    bins.push_back(bin);
  }
  return bins;
}

TEST_CASE("features are binned by plane and grade in z order, ties in tile order") {
  auto table = ThreeStyles();
  auto tile = KVTTileCoords::initWithZoom(16, 0, 0);
  ZGradeBinGenerator<KVTLine> generate;
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<KVTLine>> lines;
    std::vector<std::string> bins;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"ties keep tile order",
       {LineOf(0, 5), LineOf(1, 9), LineOf(0, 5), LineOf(0, 5, 0)},
       {"1/9:1", "2/5:023"}},
      {"within-grade orders inside a bin",
       {LineOf(0, 5, 3), LineOf(0, 5, 1), LineOf(0, 5, 4294967295u), LineOf(0, 5, 2)},
       {"2/5:1302"}},
      {"negative grades first, ties in tile order",
       {LineOf(0, -2), LineOf(0, 5), LineOf(0, -2, 1), LineOf(0, -2), LineOf(1, -7)},
       {"1/-7:4", "2/-2:032", "2/5:1"}},
      // Small keys sort as packed integers, large ones otherwise: the order is the same.
      {"grades past 16 bits, ties in tile order",
       {LineOf(0, 70000), LineOf(0, -70000), LineOf(0, 70000), LineOf(0, 5), LineOf(1, 70000)},
       {"1/70000:4", "2/-70000:1", "2/5:3", "2/70000:02"}},
      {"already in drawing order, with ties", {LineOf(1, 9), LineOf(0, 5), LineOf(0, 5)},
       {"1/9:0", "2/5:12"}},
      {"in drawing order but for the last",
       {LineOf(1, 9), LineOf(0, 5), LineOf(0, 5), LineOf(1, 3)},
       {"1/3:3", "1/9:0", "2/5:12"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto map = generate(c.lines, table.get(), *tile);
    CHECK(map.features.size() == c.lines.size());
    CHECK(Bins(map, c.lines) == c.bins);
  }
}

TEST_CASE("many features in mixed order sort as a stable sort of their keys would") {
  // Keys that differ in plane, grade and in every byte of within-grade, with many ties, in an
  // order far from sorted: the sorted features and their bins must match a reference stable
  // sort by each feature's own key.
  auto table = TableOf({{2}, {1}, {5, 17}, {-3}});
  auto tile = KVTTileCoords::initWithZoom(16, 0, 0);
  std::vector<std::shared_ptr<KVTLine>> lines;
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  const uint32_t withins[] = {0, 1, 0x100, 0x10001, 0xFFFFFF, 7};
  for (int i = 0; i < 3000; ++i) {
    const uint32_t r = next() >> 8;
    lines.push_back(LineOf(static_cast<int32_t>(r % 4), static_cast<int32_t>((r >> 2) % 5) - 2,
                           withins[(r >> 5) % 6], (r >> 9) % 3 == 0 ? 1.0f : 0.0f));
  }
  std::vector<size_t> expected(lines.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  std::vector<ZOrdering> keys;
  for (const auto& line : lines) keys.push_back(ZOrderingForFeature(*line, table.get(), *tile, 0));
  std::stable_sort(expected.begin(), expected.end(),
                   [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });

  auto map = ZGradeBinGenerator<KVTLine>()(lines, table.get(), *tile);
  REQUIRE(map.features.size() == lines.size());
  bool same_order = true;
  for (size_t i = 0; i < expected.size(); ++i) {
    same_order = same_order && map.features[i] == lines[expected[i]];
  }
  CHECK(same_order);
  // Every bin is a run of one plane and grade, and the runs cover the features once.
  size_t covered = 0;
  for (const auto& [key, range] : map.bins) {
    for (auto it = range.first; it != range.end; ++it) {
      const ZOrdering z = ZOrderingForFeature(**it, table.get(), *tile, 0);
      CHECK(PlaneGradeZOrdering(z.plane, z.grade) == key);
      ++covered;
    }
  }
  CHECK(covered == lines.size());
}

TEST_CASE("a line styled only past the tile zoom sorts last, and its recurring key keeps its bin") {
  // Styles: plane 2 (A), plane 1 (B), and plane 2 and plane -4 only from zoom 17.
  auto table = TableOf({{2}, {1}, {2, 17}, {-4, 17}});
  auto tile = KVTTileCoords::initWithZoom(16, 0, 0);
  std::vector<std::shared_ptr<KVTLine>> lines = {LineOf(2, 0, 0, 1), LineOf(3, 0, 0, 1),
                                                 LineOf(0, 0), LineOf(1, 0)};
  auto map = ZGradeBinGenerator<KVTLine>()(lines, table.get(), *tile);
  // Drawing order: B and A at 16, then the plane -4 and plane 2 lines at 17.
  std::vector<std::shared_ptr<KVTLine>> order = {lines[3], lines[2], lines[1], lines[0]};
  CHECK(map.features == order);
  // Keys A, B, -4, A: four bins, the later run of A after the first.
  CHECK(Bins(map, lines) == std::vector<std::string>{"-4/0:1", "1/0:3", "2/0:2", "2/0:0"});
}

TEST_CASE("the master stroke is the first visible stroke at the first styled zoom") {
  const model::Stroke invisible(0, 0, 0, {}, 0, "", "", "", 0);
  const model::Stroke wide(0, 0, 24, {}, 0, "", "", "", 0);
  const model::Stroke coloured(0xFF112233, 0, 0, {}, 0, "", "", "", 0);
  auto table = TableOf({{0, 0, {invisible, wide, coloured}},
                        {0, 0, {invisible, invisible}},
                        {0, 15, {coloured}},
                        {0, 0, {}}});
  struct Case {
    int32_t style;
    int min_zoom, max_zoom;
    const model::Stroke* expected;  // compared by value; null: none
  };
  const Case cases[] = {
      {0, 10, 12, &wide},     {1, 10, 12, &invisible}, {2, 12, 16, &coloured},
      {2, 12, 14, nullptr},   {3, 10, 12, nullptr},    {-1, 10, 12, nullptr},
      {0, 15, 14, nullptr},
  };
  for (const Case& c : cases) {
    CAPTURE(c.style);
    CAPTURE(c.min_zoom);
    auto stroke = GetMasterStrokeForLine(*LineOf(c.style, 0), *table, c.min_zoom, c.max_zoom);
    REQUIRE((stroke != nullptr) == (c.expected != nullptr));
    if (stroke != nullptr) {
      CHECK(stroke->width() == c.expected->width());
      CHECK(stroke->color() == c.expected->color());
    }
  }
}

// Counts lookups and answers none.
class CountingTable : public KVTEmptyStyleTable {
 public:
  using KVTEmptyStyleTable::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr&, int32_t,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    ++lookups;
    return nullptr;
  }

  mutable int lookups = 0;
};

TEST_CASE("an empty zoom range looks nothing up; a range looks up each zoom once") {
  CountingTable table;
  CHECK(GetMasterStrokeForLine(*LineOf(0, 0), table, 15, 14) == nullptr);
  CHECK(table.lookups == 0);
  CHECK(GetMasterStrokeForLine(*LineOf(0, 0), table, 12, 14) == nullptr);
  CHECK(table.lookups == 3);
}

TEST_CASE("extrusion distance is half the width in world units") {
  CHECK(GetLineExtrusionDistanceWorldUnits(512, 65536) == 65536.0f);
  CHECK(GetLineExtrusionDistanceWorldUnits(3, 256) == 1.5f);
  CHECK(GetLineExtrusionDistanceWorldUnits(0, 65536) == 0.0f);
}

}  // namespace kvtcore::vector::feature_z_ordering_test
