// Text measurements served during layout: TextMeasurementCache::Get over 10,000 warm keys,
// against a find in a flat_hash_map keyed by the text alone (what a cache that ignored font
// size, weight, tracking and outline would cost). Both look up every key once per run. A
// second comparison looks the same keys up in a bare flat_hash_map keyed by the whole text key:
// what the key's six-field hash and equality cost on their own, without the cache's counts.

#include "corelib/container/flat_hash_map.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_cache.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vuvizar::labeler::BundleOrCalloutId;
using vuvizar::labeler::LabelCandidateBundleId;
using vuvizar::labeler::MeasureTextResponse;
using vuvizar::labeler::TextMeasurement;
using vuvizar::labeler::TextMeasurementCache;
using vuvizar::labeler::TextMeasurementKey;

// Street and place names: 6 to 24 letters, a few with a space.
std::vector<std::string> MakeTexts(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> length(6, 24), letter('a', 'z'), space(0, 7);
  std::vector<std::string> texts;
  for (int i = 0; i < n; ++i) {
    std::string s = std::to_string(i) + " ";
    const int len = length(rng);
    for (int k = 0; k < len; ++k)
      s.push_back(space(rng) == 0 ? ' ' : static_cast<char>(letter(rng)));
    texts.push_back(std::move(s));
  }
  return texts;
}

TEST_CASE("warm text measurement lookups") {
  std::mt19937 rng(5);
  const std::vector<std::string> texts = MakeTexts(rng, 10000);
  std::vector<TextMeasurementKey> keys;
  TextMeasurementCache cache;
  KVTx_corex::flat_hash_map<std::string, TextMeasurement> by_text;
  KVTx_corex::flat_hash_map<TextMeasurementKey, TextMeasurement> by_key;
  for (size_t i = 0; i < texts.size(); ++i) {
    TextMeasurementKey key;
    key.text = texts[i];
    key.font_size = 12 + static_cast<float>(i % 4);
    key.font_weight = vuvizar::labeler::TextDescription_FontWeight_FONT_WEIGHT_REGULAR;
    key.tracking_permille = 10;
    key.outline_width = 16;
    const BundleOrCalloutId bundle = LabelCandidateBundleId(i / 16);
    cache.RecordAdded(bundle, key);
    MeasureTextResponse response;
    response.set_request_id(cache.NextRequest(key, std::nullopt).request_id());
    response.mutable_size()->set_x(static_cast<float>(i));
    cache.Insert(response);
    TextMeasurement m;
    m.size.set_x(static_cast<float>(i));
    by_text.try_emplace(texts[i], m);
    by_key.try_emplace(key, m);
    keys.push_back(std::move(key));
  }

  float cache_sum = 0, map_sum = 0;
  auto from_cache = [&] {
    float sum = 0;
    for (const TextMeasurementKey& key : keys) sum += cache.Get(key)->size.x();
    cache_sum = sum;
    kvt::bench::DoNotOptimize(&cache_sum);
  };
  auto from_map = [&] {
    float sum = 0;
    for (const std::string& text : texts) sum += by_text.find(text)->second.size.x();
    map_sum = sum;
    kvt::bench::DoNotOptimize(&map_sum);
  };
  float key_sum = 0;
  auto from_key_map = [&] {
    float sum = 0;
    for (const TextMeasurementKey& key : keys) sum += by_key.find(key)->second.size.x();
    key_sum = sum;
    kvt::bench::DoNotOptimize(&key_sum);
  };
  from_cache();
  from_map();
  from_key_map();
  REQUIRE(cache_sum == map_sum);
  REQUIRE(key_sum == map_sum);

  kvt::bench::Compare("TextMeasurementCache::Get, 10,000 warm keys",
                      "flat_hash_map<std::string, TextMeasurement>::find by the text alone",
                      kvt::bench::Goal::Within(1.5), from_cache, from_map);
  kvt::bench::Compare("TextMeasurementCache::Get, 10,000 warm keys",
                      "flat_hash_map<TextMeasurementKey, TextMeasurement>::find",
                      kvt::bench::Goal::Within(1.2), from_cache, from_key_map);
}

}  // namespace
