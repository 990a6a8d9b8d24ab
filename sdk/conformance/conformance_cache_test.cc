#include "platform/foundation/object.h"
#include "sdk/conformance/conformance_cache.h"

#include <doctest/doctest.h>

#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using platform::foundation::Object;
using platform::foundation::ObjectClass;

constexpr std::string_view kTileProtocols[] = {"TileSource"};

class Tile : public Object {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
};
constinit const ObjectClass Tile::kClass{"Tile", &Object::kClass, kTileProtocols};

// Answers by its own rule, and says so in its record.
class Proxy : public Object {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
  bool conformsToProtocol(std::string_view protocol) const override {
    ++asked;
    return protocol == forwarded;
  }
  std::string_view forwarded = "TileSource";
  mutable std::atomic<int> asked = 0;
};
constinit const ObjectClass Proxy::kClass{"Proxy", &Object::kClass, {}, nullptr, true};

// Inherits its superclass's own answers without declaring anything.
class TileProxy final : public Proxy {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
};
constinit const ObjectClass TileProxy::kClass{"TileProxy", &Proxy::kClass};

KVTConformsToProtocolStatus StatusOf(const Object* object, std::string_view protocol,
                                     bool* answer = nullptr) {
  KVTConformsToProtocolStatus status{};
  const bool result = KVTConformsToProtocolWithStatus(object, protocol, &status);
  if (answer != nullptr) *answer = result;
  return status;
}

// The cache cannot be switched off again, so its whole life runs in one test case, in order
// (no subcases, which would rerun the part before the switch).
TEST_CASE("conformance is asked while the cache is off, then cached per class and protocol") {
  Tile tile;
  Proxy proxy;
  TileProxy tileProxy;
  bool answer = false;

  REQUIRE_FALSE(KVTConformsToProtocolCacheIsEnabled());
  CHECK(StatusOf(&tile, "TileSource", &answer) == kKVTConformsToProtocolStatusCacheOff);
  CHECK(answer);
  CHECK(StatusOf(&proxy, "TileSource", &answer) == kKVTConformsToProtocolStatusCacheOff);
  CHECK(proxy.asked == 1);
  CHECK(StatusOf(nullptr, "TileSource", &answer) == kKVTConformsToProtocolStatusNoObject);
  CHECK_FALSE(answer);
  CHECK(StatusOf(&tile, "", &answer) == kKVTConformsToProtocolStatusNoProtocol);
  CHECK_FALSE(answer);

  KVTEnableConformsToProtocolCache();
  CHECK(KVTConformsToProtocolCacheIsEnabled());

  {  // A miss asks and caches, a hit answers the same, NO included.
    CHECK(StatusOf(&tile, "TileSource", &answer) == kKVTConformsToProtocolStatusMiss);
    CHECK(answer);
    CHECK(StatusOf(&tile, "TileSource", &answer) == kKVTConformsToProtocolStatusHit);
    CHECK(answer);
    CHECK(StatusOf(&tile, "Drawing", &answer) == kKVTConformsToProtocolStatusMiss);
    CHECK_FALSE(answer);
    CHECK(StatusOf(&tile, "Drawing", &answer) == kKVTConformsToProtocolStatusHit);
    CHECK_FALSE(answer);
    // Another object of the class shares the entry.
    Tile other;
    CHECK(KVTConformsToProtocol(&other, "TileSource"));
    CHECK(StatusOf(&other, "TileSource") == kKVTConformsToProtocolStatusHit);
  }

  {  // Classes that answer themselves, or inherit that, are asked every time.
    for (Proxy* object : {&proxy, static_cast<Proxy*>(&tileProxy)}) {
      const int before = object->asked;
      CHECK(StatusOf(object, "TileSource", &answer) == kKVTConformsToProtocolStatusNotCacheable);
      CHECK(answer);
      object->forwarded = "Other";
      CHECK(StatusOf(object, "TileSource", &answer) == kKVTConformsToProtocolStatusNotCacheable);
      CHECK_FALSE(answer);
      CHECK(object->asked == before + 2);
    }
  }

  {  // Threads asking at once all get the class's answer.
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        Tile local;
        for (int i = 0; i < 1000; ++i) {
          if (!KVTConformsToProtocol(&local, "TileSource") ||
              KVTConformsToProtocol(&local, i % 2 ? "A" : "B")) {
            ++wrong;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    CHECK(wrong == 0);
  }
}

}  // namespace
