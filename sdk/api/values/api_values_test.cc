/*
 * Checks map ID equality and the base tile layer's default answer and cache clearing, with no map
 * attached. One recording object serves as both receiver and invalidator and stores what the layer
 * hands it.
 */
#include "platform/oslog/system_log.h"
#include "platform/uikit/image.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTTileLayer.h"
#include "sdk/interfaces/tile_receiver.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_api_values_test {

struct Received {
  uint32_t x, y, zoom;
  std::shared_ptr<platform::uikit::Image> image;
};

class RecordingReceiver final : public KVTTileReceiver, public KVTTileInvalidator {
 public:
  void receiveTileWithX(uint32_t x, uint32_t y, uint32_t zoom,
                        std::shared_ptr<platform::uikit::Image> image) override {
    received.push_back({x, y, zoom, std::move(image)});
  }
  void invalidateReceivedTiles() override { ++invalidations; }
  std::vector<Received> received;
  int invalidations = 0;
};

// A layer that answers nothing of its own.
class BareTileLayer final : public KVTTileLayer {};

TEST_CASE("map IDs with the same identifier are equal and hash alike") {
  auto a = KVTMapID::mapIDWithIdentifier("8e0a97af9386fef");
  auto b = KVTMapID::mapIDWithIdentifier("8e0a97af9386fef");
  auto c = KVTMapID::mapIDWithIdentifier("other");
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  CHECK_FALSE(a->isEqual(c.get()));
  CHECK_FALSE(a->isEqual(nullptr));
  CHECK(a->identifier() == "8e0a97af9386fef");
}

TEST_CASE("a tile layer that does not override the request delivers the no-tile sentinel") {
  // Were the sentinel null, the identity check at the end could not tell it from a null answer,
  // which means that the tile may be asked for again.
  REQUIRE(kKVTTileLayerNoTile != nullptr);
  auto layer = std::make_shared<BareTileLayer>();
  auto receiver = std::make_shared<RecordingReceiver>();
  {
    // The missing override is reported (written only outside a test runner), nothing else.
    platform::oslog::ScopedCapture log;
    layer->requestTileForX(3, 5, 7, receiver);
    // With nothing captured the loop has no line to check and passes, so it rules out other
    // messages without requiring this one.
    for (const std::string& line : log.messages()) {
      CHECK(line.find("KVTTileLayer does not implement requestTileForX:y:zoom:receiver:") !=
            std::string::npos);
    }
  }
  // Read without waiting: the base answers once, before the request returns.
  REQUIRE(receiver->received.size() == 1);
  CHECK(receiver->received[0].x == 3);
  CHECK(receiver->received[0].y == 5);
  CHECK(receiver->received[0].zoom == 7);
  CHECK(receiver->received[0].image == kKVTTileLayerNoTile);
}

TEST_CASE("clearing a tile layer's cache reaches its invalidator only while it lives") {
  auto layer = std::make_shared<BareTileLayer>();
  auto invalidator = std::make_shared<RecordingReceiver>();
  layer->setTileInvalidator(invalidator);
  layer->clearTileCache();
  CHECK(invalidator->invalidations == 1);
  std::weak_ptr<RecordingReceiver> weak = invalidator;
  // This drops the test's own strong reference, so the invalidator dies here unless the layer also
  // owns it.
  invalidator.reset();
  CHECK(weak.expired());  // the layer holds it weakly
  // No check follows: the call has only to return normally with an expired invalidator.
  layer->clearTileCache();
}

}  // namespace kvt_api_values_test
