// The LRU cache against the textbook LRU: a std::unordered_map from key to a std::list
// iterator, the list holding key and object in recency order. Both hold string keys and
// shared objects, as the kit's caches do. Two operations, at 64 and at 10,000 entries:
// a hit (the entry becomes the youngest) and an insertion of a new key into a full cache
// (the oldest entry is evicted).

#include "platform/foundation/object.h"
#include "sdk/resources/KVTLRUCache.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Object = platform::foundation::Object;
using Cache = KVTLRUCache<std::string, std::shared_ptr<Object>>;

constexpr int kOperations = 4096;  // per measured call

// The baseline: what a careful programmer writes with the standard library.
class StdLRU {
 public:
  explicit StdLRU(size_t max) : max_(max) {}

  std::shared_ptr<Object> Get(const std::string& key) {
    auto found = map_.find(key);
    if (found == map_.end()) return nullptr;
    list_.splice(list_.end(), list_, found->second);
    return found->second->second;
  }

  void Set(std::shared_ptr<Object> object, const std::string& key) {
    auto found = map_.find(key);
    if (found != map_.end()) {
      found->second->second = std::move(object);
      list_.splice(list_.end(), list_, found->second);
      return;
    }
    if (map_.size() >= max_) {
      map_.erase(list_.front().first);
      list_.pop_front();
    }
    list_.emplace_back(key, std::move(object));
    map_.emplace(key, std::prev(list_.end()));
  }

 private:
  using List = std::list<std::pair<std::string, std::shared_ptr<Object>>>;
  size_t max_;
  List list_;
  std::unordered_map<std::string, List::iterator> map_;
};

std::vector<std::string> Keys(size_t count, const char* prefix) {
  std::vector<std::string> keys;
  keys.reserve(count);
  // Keys shaped like the image cache's: a bundle, a name and a scale.
  for (size_t i = 0; i < count; ++i) {
    keys.push_back(std::string(prefix) + "/icon_" + std::to_string(i) + "/scale:3.000000");
  }
  return keys;
}

void Run(size_t entries) {
  const std::string size = std::to_string(entries);
  const std::vector<std::string> keys = Keys(entries, "com.orbano.Velmora");
  auto object = std::make_shared<Object>();

  auto cache = Cache::initWithMaxEntries(entries, "bench");
  StdLRU baseline(entries);
  for (const std::string& key : keys) {
    cache->setObject(object, key);
    baseline.Set(object, key);
  }

  // Hits in a scattered order, so that neither side reads the same few entries.
  std::vector<uint32_t> order(kOperations);
  uint64_t state = 88172645463325252ull;
  for (uint32_t& index : order) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    index = static_cast<uint32_t>(state % entries);
  }
  kvt::bench::Compare(
      "KVTLRUCache hit, " + size + " entries", "unordered_map + list",
      kvt::bench::Goal::Faster(1.0),
      [&] {
        for (uint32_t index : order) kvt::bench::DoNotOptimize(cache->objectForKey(keys[index]));
      },
      [&] {
        for (uint32_t index : order) kvt::bench::DoNotOptimize(baseline.Get(keys[index]));
      });

  // New keys into the full cache: each evicts the oldest. The pool of new keys is longer than
  // the cache by a call's worth, so a key comes round again only after it was evicted.
  const std::vector<std::string> pool = Keys(entries + kOperations, "com.orbano.Other");
  size_t next = 0;
  size_t next_baseline = 0;
  kvt::bench::Compare(
      "KVTLRUCache evicting insert, " + size + " entries", "unordered_map + list",
      kvt::bench::Goal::Faster(1.0),
      [&] {
        for (int i = 0; i < kOperations; ++i) {
          cache->setObject(object, pool[next]);
          next = next + 1 == pool.size() ? 0 : next + 1;
        }
      },
      [&] {
        for (int i = 0; i < kOperations; ++i) {
          baseline.Set(object, pool[next_baseline]);
          next_baseline = next_baseline + 1 == pool.size() ? 0 : next_baseline + 1;
        }
      });
}

TEST_CASE("LRU cache against unordered_map + list") {
  // bench-goals: {size}=64
  // bench-goals: {size}=10000
  Run(64);
  Run(10000);
}

}  // namespace
