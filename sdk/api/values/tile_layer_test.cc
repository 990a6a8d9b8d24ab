/*
 * Exercises the tile layer classes through small recording helpers: a map and an overlay that log
 * what a layer calls on them, and a receiver that blocks the test until a tile answer arrives. The
 * property tests change one layer step by step and compare the logs with the expected calls. The
 * two fetching tests request tiles and wait on the receiver, since answers may come from another
 * thread. The URL test runs against a test server, with the x coordinate choosing which kind of
 * reply the layer meets.
 */
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/urlsession/url_session_configuration.h"
#include "platform/uikit/image.h"
#include "sdk/api/values/KVTTileLayer.h"
#include "sdk/interfaces/tile_receiver.h"
#include "testing/mapserver.h"

#include <doctest/doctest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kvt_tile_layer_test {

// Records what a layer does to the map it is on: joins and leaves, and usage events.
class RecordingMap final : public KVTTileLayerMap {
 public:
  void updateTileLayer(const std::shared_ptr<KVTTileLayer>& layer) override {
    // Tells the two cases apart by the layer's map at the moment of the call, so the log is right
    // only if the layer changes its map before it notifies. On a move, the old map finds a
    // different map there and logs "leave".
    calls.push_back(layer->map().get() == this ? "join" : "leave");
  }
  void reportMapInstanceEvent(int32_t eventType, const std::string& objectInstanceID,
                              const WZRPMapEventMetadata*) override {
    events.push_back(eventType);
    lastObjectInstanceID = objectInstanceID;
  }
  std::vector<std::string> calls;
  std::vector<int32_t> events;
  std::string lastObjectInstanceID;
};

// Logs calls as text in arrival order, so one comparison checks both values and order.
// std::to_string prints six decimals, which is why 0.25 is expected as "alpha 0.250000".
class RecordingOverlay final : public KVTTileLayerOverlay {
 public:
  void setAlpha(float alpha) override { calls.push_back("alpha " + std::to_string(alpha)); }
  void setFadeIn(bool fadeIn) override { calls.push_back(fadeIn ? "fade in" : "no fade"); }
  std::vector<std::string> calls;
};

// Adds nothing to the base class, so what the property tests observe is the behaviour of
// KVTTileLayer itself.
class PlainLayer final : public KVTTileLayer {};

// Waits for one answer, from whatever thread gives it.
class WaitingReceiver final : public KVTTileReceiver {
 public:
  void receiveTileWithX(uint32_t x, uint32_t y, uint32_t zoom,
                        std::shared_ptr<platform::uikit::Image> image) override {
    std::lock_guard lock(mutex_);
    coordinates_ = {x, y, zoom};
    image_ = std::move(image);
    thread_ = std::this_thread::get_id();
    // Counts answers instead of testing the image, because a null image is a valid answer and
    // could not be told from no answer yet.
    ++answers_;
    changed_.notify_all();
  }
  // The answer, or fails the test after `seconds`.
  std::shared_ptr<platform::uikit::Image> wait(double seconds = 30) {
    std::unique_lock lock(mutex_);
    // The predicate also covers an answer that came before the wait began, as with a URL layer
    // that answers inside the request call. On a time-out REQUIRE ends the test case, so the
    // return below runs only with an answer present.
    REQUIRE(changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return answers_ > 0; }));
    return image_;
  }
  int answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::vector<uint32_t> coordinates() {
    std::lock_guard lock(mutex_);
    return coordinates_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  // Guards the fields below it, which the answering thread writes while the test thread reads
  // them.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint32_t> coordinates_;
  std::shared_ptr<platform::uikit::Image> image_;
  std::thread::id thread_;
  int answers_ = 0;
};

TEST_CASE("the abstract tile layers cannot be made, the URL layer cannot be subclassed") {
  CHECK_THROWS_AS(KVTTileLayer::init(), KVTException);
  CHECK_THROWS_AS(KVTSyncTileLayer::init(), KVTException);
  // These two are checked at compile time, so breaking either rule stops the build instead of
  // failing a run.
  static_assert(std::is_abstract_v<KVTSyncTileLayer>);
  static_assert(std::is_final_v<KVTURLTileLayer>);
  CHECK(KVTURLTileLayer::tileLayerWithURLConstructor(nullptr) == nullptr);
}

TEST_CASE("a new z-index or tile size re-attaches the layer; the same value does nothing") {
  auto layer = std::make_shared<PlainLayer>();
  CHECK(layer->zIndex() == 0);
  CHECK(layer->tileSize() == 256);
  auto map = std::make_shared<RecordingMap>();
  auto other = std::make_shared<RecordingMap>();
  // One action and the calls it must cause on each of the two maps. Steps share one layer and
  // build on each other, so their order matters: "same z-index" expects no calls only because the
  // z-index is still 0 at that point.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> mapCalls, otherCalls;
  };
  const Step steps[] = {
      {"attach", [&] { layer->setMap(map); }, {"join"}, {}},
      {"attach again", [&] { layer->setMap(map); }, {}, {}},
      {"same z-index", [&] { layer->setZIndex(0); }, {}, {}},
      {"new z-index", [&] { layer->setZIndex(-3); }, {"leave", "join"}, {}},
      {"same tile size", [&] { layer->setTileSize(256); }, {}, {}},
      {"new tile size", [&] { layer->setTileSize(512); }, {"leave", "join"}, {}},
      {"move to another map", [&] { layer->setMap(other); }, {"leave"}, {"join"}},
      {"detach", [&] { layer->setMap(nullptr); }, {}, {"leave"}},
      {"new z-index off a map", [&] { layer->setZIndex(7); }, {}, {}},
  };
  for (const Step& step : steps) {
    CAPTURE(step.what);
    // Both logs are emptied before the action, so each comparison covers that step alone.
    map->calls.clear();
    other->calls.clear();
    step.act();
    CHECK(map->calls == step.mapCalls);
    CHECK(other->calls == step.otherCalls);
  }
  // The value 7 was set while the layer was on no map: it caused no map calls but must still be
  // stored.
  CHECK(layer->zIndex() == 7);
  CHECK(layer->tileSize() == 512);
}

TEST_CASE("opacity and fade-in reach the overlay without rebuilding it") {
  auto layer = std::make_shared<PlainLayer>();
  auto map = std::make_shared<RecordingMap>();
  layer->setMap(map);
  auto overlay = std::make_shared<RecordingOverlay>();
  layer->setTileOverlay(overlay);
  // Handing over an overlay pushes the current opacity and fade-in to it at once, here the
  // defaults 1 and true.
  CHECK(overlay->calls == std::vector<std::string>{"alpha 1.000000", "fade in"});
  overlay->calls.clear();
  map->calls.clear();

  layer->setOpacity(0.25f);
  layer->setOpacity(0.25f);
  layer->setFadeIn(false);
  layer->setOpacity(7.0f);  // kept as given
  // Four setter calls give three overlay calls: the repeated 0.25 is not passed on again.
  CHECK(overlay->calls == std::vector<std::string>{"alpha 0.250000", "no fade", "alpha 7.000000"});
  CHECK(layer->opacity() == 7.0f);
  CHECK_FALSE(layer->fadeIn());
  // No leave or join was logged, so these properties take effect without re-attaching the layer,
  // unlike z-index and tile size.
  CHECK(map->calls.empty());
  // Usage events are reported per setter call, even for an unchanged value: both 0.25 calls give
  // 704, fade-in gives 705, and the last opacity gives 704.
  CHECK(map->events == std::vector<int32_t>{704, 704, 705, 704});
  CHECK(map->lastObjectInstanceID == layer->objectInstanceID());
  CHECK(layer->objectInstanceID().size() == 36);
  CHECK(layer->objectInstanceID() != std::make_shared<PlainLayer>()->objectInstanceID());

  overlay.reset();
  CHECK(layer->tileOverlay() == nullptr);  // held weakly
  // With the overlay gone, setting the opacity must still work and simply has no overlay to reach.
  layer->setOpacity(0.5f);
}

TEST_CASE("clearing the tile cache reports 701 and drops the received tiles") {
  class Invalidator final : public KVTTileInvalidator {
   public:
    void invalidateReceivedTiles() override { ++count; }
    int count = 0;
  };
  auto layer = std::make_shared<PlainLayer>();
  layer->clearTileCache();  // never added anywhere: only the usage event, to no services

  auto map = std::make_shared<RecordingMap>();
  layer->setMap(map);
  auto invalidator = std::make_shared<Invalidator>();
  layer->setTileInvalidator(invalidator);
  layer->clearTileCache();
  // The count is 1, not 2, because the first clear ran before the invalidator and the map were
  // set.
  CHECK(invalidator->count == 1);
  CHECK(map->events == std::vector<int32_t>{701});
}

TEST_CASE("a sync layer draws on a global queue and answers there") {
  class Layer final : public KVTSyncTileLayer {
   public:
    std::shared_ptr<platform::uikit::Image> tileForX(uint32_t x, uint32_t, uint32_t) override {
      // Covers the two answers that carry no picture: null for x 0 and the no-tile marker for x 1.
      // The layer must pass each on unchanged.
      return x == 0 ? nullptr : kKVTTileLayerNoTile;
    }
  };
  auto layer = std::make_shared<Layer>();
  for (uint32_t x : {0u, 1u}) {
    auto receiver = std::make_shared<WaitingReceiver>();
    layer->requestTileForX(x, 2, 3, receiver);
    auto image = receiver->wait();
    CHECK(receiver->coordinates() == std::vector<uint32_t>{x, 2, 3});
    CHECK(image == (x == 0 ? nullptr : kKVTTileLayerNoTile));
    CHECK(receiver->thread() != std::this_thread::get_id());
  }
}

TEST_CASE("a URL layer answers no-tile, nil or the image from what its URL gives") {
  auto server = kvt_testing::MapServer::Start();
  REQUIRE(server);
  // HTTPS: the transport refuses plain HTTP as the platform's does.
  const std::string base = server->url();
  auto layer = KVTURLTileLayer::tileLayerWithURLConstructor(
      [&](uint32_t x, uint32_t, uint32_t) -> std::optional<platform::foundation::URL> {
        // Here x serves as a case selector: each value leads to one outcome, from no URL at all to
        // a failing server.
        switch (x) {
        case 0:
          return std::nullopt;
        case 1:
          return platform::foundation::URL::create(base + "/fetch/status/404?body=none");
        case 2:
          return platform::foundation::URL::create(base + "/fetch/stall?seconds=30");
        case 3:
          return platform::foundation::URL::create(base + "/icons/marker.png");
        case 4:
          return platform::foundation::URL::create(base + "/fetch/bytes?size=100");
        default:
          return platform::foundation::URL::create(base + "/fetch/status/500");
        }
      });
  REQUIRE(layer != nullptr);
  // A time-out that a stall outlasts but a slow first connection on a busy machine (a
  // sanitizer build beside other builds took over three seconds) does not, and answers off the
  // main queue, which no run loop pumps here.
  auto configuration =
      platform::foundation::URLSessionConfiguration::ephemeralSessionConfiguration();
  // The limit sits between two other times: the 30-second stall must exceed it, and the receiver's
  // own 30-second wait must leave room for the resulting failure to arrive.
  configuration->setTimeoutIntervalForRequest(8);
  layer->fetcherService()->setConfiguration(configuration);
  layer->fetcherService()->setCallbackQueue(platform::dispatch::Queue::global());

  // Counts the requests the server has logged by counting "path" keys in its reply text.
  const auto requestCount = [&] {
    const auto reply = server->control("GET", "requests");
    size_t count = 0;
    for (size_t at = reply.body.find("\"path\""); at != std::string::npos;
         at = reply.body.find("\"path\"", at + 1)) {
      ++count;
    }
    return count;
  };
  // Empties the server's log so that the counts below start from zero.
  server->control("DELETE", "requests");

  {
    auto receiver = std::make_shared<WaitingReceiver>();
    layer->requestTileForX(0, 0, 1, receiver);
    // Read before any waiting, so a count of 1 shows the answer was given inside the request call.
    CHECK(receiver->answers() == 1);  // at once, on the asking thread
    CHECK(receiver->wait() == kKVTTileLayerNoTile);
    CHECK(requestCount() == 0);
  }
  struct Case {
    uint32_t x;
    const char* answer;  // "no tile", "nil" or "image"
  };
  // A 404 means the tile does not exist and gives "no tile". The time-out, the 100 bytes that
  // yield no image and the 500 are failures and give "nil".
  const Case cases[] = {{1, "no tile"}, {2, "nil"}, {3, "image"}, {4, "nil"}, {5, "nil"}};
  for (const Case& c : cases) {
    CAPTURE(c.x);
    auto receiver = std::make_shared<WaitingReceiver>();
    layer->requestTileForX(c.x, 7, 9, receiver);
    auto image = receiver->wait();
    CHECK(receiver->coordinates() == std::vector<uint32_t>{c.x, 7, 9});
    const std::string answer = image == kKVTTileLayerNoTile ? "no tile"
                               : image == nullptr           ? "nil"
                                                            : "image";
    CHECK(answer == c.answer);
  }
  // Each of the five cases must have reached the server; a lower bound lets additional requests
  // pass.
  CHECK(requestCount() >= 5);

  // A layer made without a constructor has no tiles at all.
  auto receiver = std::make_shared<WaitingReceiver>();
  KVTURLTileLayer::init()->requestTileForX(1, 1, 1, receiver);
  CHECK(receiver->wait() == kKVTTileLayerNoTile);
}

}  // namespace kvt_tile_layer_test
