// Binning a tile's lines by plane and grade: the bin generator over 5,000 lines of 40 styles
// (the style table's caches warm after the first round), against std::stable_sort of the same
// lines by keys computed beforehand. The generator also looks the styles up, which the
// baseline does not.

#include "Vector/groups/feature_ordering_test_util.h"
#include "Vector/groups/feature_z_ordering.h"
#include "testing/bench_report.h"
#include "tiles/KVTTileCoords.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace kvtcore::vector::z_grade_bin_bench {

TEST_CASE("binning 5,000 lines by plane and grade") {
  constexpr int kStyles = 40;
  constexpr int kLines = 5000;
  std::vector<ordering_test_util::StyleRecord> records;
  for (int i = 0; i < kStyles; ++i) records.push_back({i % 7, i % 5 == 0 ? 17 : 0});
  auto table = ordering_test_util::TableOf(records);
  auto tile = KVTTileCoords::initWithZoom(16, 100, 200);
  std::mt19937 random(7);
  std::vector<std::shared_ptr<KVTLine>> lines;
  for (int i = 0; i < kLines; ++i) {
    lines.push_back(ordering_test_util::LineOf(static_cast<int32_t>(random() % kStyles),
                                               static_cast<int32_t>(random() % 12),
                                               static_cast<uint32_t>(random() % 100), 1.0f));
  }
  // The baseline's keys, computed once outside its timing.
  struct Keyed {
    std::tuple<int32_t, int32_t, int32_t, uint32_t> key;
    std::shared_ptr<KVTLine> line;
  };
  std::vector<Keyed> keyed;
  for (const auto& line : lines) {
    const ZOrdering z = ordering::ZOrderingForFeature(*line, table.get(), *tile, 0);
    keyed.push_back({{z.zoom, z.plane, z.grade, z.within_grade}, line});
  }

  ordering::ZGradeBinGenerator<KVTLine> generate;
  kvt::bench::Compare(
      "Vector: ZGradeBinGenerator over 5,000 lines", "std::stable_sort by precomputed keys",
      kvt::bench::Goal::Within(3.0),
      [&] {
        auto map = generate(lines, table.get(), *tile);
        kvt::bench::DoNotOptimize(map.bins.size());
      },
      [&] {
        std::vector<Keyed> sorted = keyed;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        kvt::bench::DoNotOptimize(sorted.front().line.get());
      });
}

}  // namespace kvtcore::vector::z_grade_bin_bench
