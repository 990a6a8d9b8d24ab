// The style table's per-zoom lookup on warm ids, on one and on four threads, against a
// std::shared_mutex-guarded std::unordered_map find of the same styles; and building a lazy
// table over a 2 MB compact style table against parsing that table whole into message objects.

#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kvt_style_bench {

// A compact table of `style_count` styles, each with key zooms 10 and 14 naming one of 64
// area, line and label styles; strokes, icons and URLs shared as the service shares them.
std::string CompactTable(int style_count) {
  auto table = KVTx_LQVCCompactMultiZoomStyleTable::create();
  table->setURLPrefix("https://example.invalid/icons/");
  table->setURLSuffix(".png");
  for (int i = 0; i < 64; ++i) {
    auto stroke = KVTx_LQVCStrokeStyle::create();
    stroke->setColorArgb(0xFF000000u | static_cast<uint32_t>(i));
    stroke->setWidth(8 + i);
    table->strokeStyleTableArray()->addObject(stroke);
    auto area = KVTx_LQVCAreaStyle::create();
    area->setFillColorArgb(0xFF101010u + static_cast<uint32_t>(i));
    area->setZPlane(i);
    area->strokeStyleIndexArray()->addValue(i);
    table->areaStyleTableArray()->addObject(area);
    auto line = KVTx_LQVCLineStyle::create();
    line->strokeStyleIndexArray()->addValue(i);
    line->strokeStyleIndexArray()->addValue((i + 1) % 64);
    table->lineStyleTableArray()->addObject(line);
    auto icon = KVTx_LQVCIconStyle::create();
    icon->setIconURL("poi_" + std::to_string(i));
    icon->setIconURLPrefixIndex(0);
    table->iconStyleTableArray()->addObject(icon);
    auto label = KVTx_LQVCLabelStyle::create();
    label->font()->setTextSize(12);
    label->iconIndexArray()->addValue(i);
    table->labelStyleTableArray()->addObject(label);
  }
  table->URLTableArray()->addObject(ZRCString::create(""));
  for (int s = 0; s < style_count; ++s) {
    auto style = KVTx_LQVCCompactMultiZoomStyle::create();
    style->setId_p(1000 + s);
    for (int zoom : {10, 14}) {
      auto kz = KVTx_LQVCCompactKeyZoom::create();
      kz->setZoom(zoom);
      kz->setAreaStyle(s % 64);
      kz->setLineStyle((s + zoom) % 64);
      kz->setLabelStyle((s * 7) % 64);
      style->keyZoomArray()->addObject(kz);
    }
    table->multiZoomStyleArray()->addObject(style);
  }
  return std::string(table->data()->view());
}

KVTFeatureStylePtr ByID(int64_t id) {
  const StyleID style_id{id};
  return KVTModelFeatureStyle::styleWithStyleID(&style_id);
}

// Runs `per_thread` on `threads` threads at once (the calling thread alone for one).
template <typename F>
void OnThreads(int threads, F&& per_thread) {
  if (threads == 1) {
    per_thread();
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(per_thread);
  for (auto& thread : pool) thread.join();
}

TEST_CASE("style lookups on warm ids against a guarded hash-map find") {
  const std::string bytes = CompactTable(2000);
  std::optional<platform::foundation::Error> error;
  auto lazy = KVTLazyMultiZoomStyleTable::tableFromData(bytes, 1, &error);
  REQUIRE(lazy != nullptr);
  auto table = KVTStyleTable::initWithLazyStyleTable(lazy, 8, nullptr, nullptr, nullptr, std::nullopt);

  // The ids a frame's tiles name: 256 of them, each at the zooms it is drawn at (key zooms
  // and one between them, which the table interpolates and caches).
  std::vector<KVTFeatureStylePtr> references;
  std::vector<int32_t> zooms;
  std::shared_mutex baseline_mutex;
  std::unordered_map<int64_t, std::shared_ptr<KVTModelStyle>> baseline;
  for (int i = 0; i < 256; ++i) {
    const int32_t zoom = 10 + 2 * (i % 3);
    references.push_back(ByID(1000 + (i * 37) % 2000));
    zooms.push_back(zoom);
    auto style = table->styleForFeatureStyle(references.back(), zoom);
    REQUIRE(style != nullptr);
    baseline[references.back()->styleID() * 32 + zoom] = style;
  }

  constexpr int kRounds = 64;
  // bench-goals: {name}=KVTStyleTable styleForFeatureStyle, warm ids, 1 thread
  // bench-goals: {name}=KVTStyleTable styleForFeatureStyle, warm ids, 4 threads
  for (int threads : {1, 4}) {
    const std::string name = "KVTStyleTable styleForFeatureStyle, warm ids, " +
                             std::to_string(threads) + (threads == 1 ? " thread" : " threads");
    kvt::bench::Compare(
        name, "std::shared_mutex-guarded std::unordered_map find", kvt::bench::Goal::Within(2.0),
        [&] {
          OnThreads(threads, [&] {
            size_t found = 0;
            for (int r = 0; r < kRounds; ++r) {
              for (size_t i = 0; i < references.size(); ++i) {
                found += table->styleForFeatureStyle(references[i], zooms[i]) != nullptr;
              }
            }
            kvt::bench::DoNotOptimize(found);
          });
        },
        [&] {
          OnThreads(threads, [&] {
            size_t found = 0;
            for (int r = 0; r < kRounds; ++r) {
              for (size_t i = 0; i < references.size(); ++i) {
                std::shared_lock lock(baseline_mutex);
                auto it = baseline.find(references[i]->styleID() * 32 + zooms[i]);
                std::shared_ptr<KVTModelStyle> style =
                    it != baseline.end() ? it->second : nullptr;
                found += style != nullptr;
              }
            }
            kvt::bench::DoNotOptimize(found);
          });
        });
  }
}

TEST_CASE("a lazy table over a 2 MB compact table against parsing it whole") {
  std::string bytes = CompactTable(84000);
  REQUIRE(bytes.size() > (size_t{2} << 20) - (size_t{200} << 10));
  std::optional<platform::foundation::Error> error;
  REQUIRE(KVTLazyMultiZoomStyleTable::tableFromData(bytes, 1, &error) != nullptr);
  kvt::bench::Compare(
      "KVTLazyMultiZoomStyleTable tableFromData, 2 MB compact table",
      "parseFromData of the whole table", kvt::bench::Goal::Faster(5.0),
      [&] {
        std::optional<platform::foundation::Error> e;
        auto table = KVTLazyMultiZoomStyleTable::tableFromData(bytes, 1, &e);
        kvt::bench::DoNotOptimize(table.get());
      },
      [&] {
        std::optional<platform::foundation::Error> e;
        auto table = KVTx_LQVCCompactMultiZoomStyleTable::parseFromData(bytes, &e);
        kvt::bench::DoNotOptimize(table.get());
      },
      5);
}

}  // namespace kvt_style_bench
