// The developer tile layer service: one ask of the layer per coordinates, the layer's answers
// (a tile, no tile, nothing) and what is remembered of them, cache-only requests, cancelled
// requesters, refused images, and threads asking through the fetcher.

#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/image.h"
#include "sdk/api/values/KVTTileLayer.h"
#include "tiles/KVTCustomTileService.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTTileFetcherImpl.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kvt_custom_tile_service_test {

namespace cg = platform::coregraphics;

// Builds 4 bytes per pixel, each 0x80, so colour equals alpha and the premultiplied data is valid.
// A 512x512 image takes 1048576 bytes. The size is widened before multiplying, which keeps the
// product out of int.
std::shared_ptr<platform::uikit::Image> Image(int width, int height) {
  return platform::uikit::Image::imageWithCGImage(cg::Image::create(
      width, height, 8, 32, static_cast<size_t>(width) * 4, cg::ColorSpace::deviceRGB(),
      cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(
          std::string(static_cast<size_t>(width) * height * 4, '\x80'))));
}

// A layer that remembers what it was asked; the test answers through the receiver. With
// `answerOn` set it answers at once from that queue with `answer`.
class RecordingLayer final : public KVTTileLayer {
 public:
  struct Ask {
    uint32_t x, y, zoom;
    std::weak_ptr<KVTTileReceiver> receiver;  // the service owns the layer: no cycle
  };
  // Runs with the service's monitor held, so even an immediate answer goes through a queue. The
  // block copies the receiver pointer and so keeps the service alive until it has run.
  void requestTileForX(uint32_t x, uint32_t y, uint32_t zoom,
                       const std::shared_ptr<KVTTileReceiver>& receiver) override {
    if (answerOn != nullptr) {
      answerOn->async([=, image = answer] { receiver->receiveTileWithX(x, y, zoom, image); });
    }
    platform::foundation::MutexLock lock(mutex);
    asks.push_back({x, y, zoom, receiver});
  }
  size_t askCount() {
    platform::foundation::MutexLock lock(mutex);
    return asks.size();
  }
  // The ask is copied out so the mutex is free when the service is called. It also stays in the
  // list, so a test can answer it twice; an index that was not asked makes at() throw.
  void deliver(size_t index, std::shared_ptr<platform::uikit::Image> image) {
    Ask ask;
    {
      platform::foundation::MutexLock lock(mutex);
      ask = asks.at(index);
    }
    if (auto receiver = ask.receiver.lock()) {
      receiver->receiveTileWithX(ask.x, ask.y, ask.zoom, std::move(image));
    }
  }

  // Read without the mutex, so both this and the answer must be set before the first request.
  std::shared_ptr<platform::dispatch::Queue> answerOn;
  std::shared_ptr<platform::uikit::Image> answer;
  platform::foundation::Mutex mutex;
  std::vector<Ask> asks;
};

// Entries at the same index of both vectors belong to one answer; the tile is null when the status
// is a failure. Its address is what cancelCallback matches.
struct Requester {
  platform::foundation::Mutex mutex;
  std::vector<int32_t> statuses;
  std::vector<KVTModelTile> tiles;
};

// The cast relies on the requests in this file passing a Requester as target. The mutex is needed
// because one requester can be answered from several queue threads at once.
KVTTileCallback Recording() {
  return [](const std::shared_ptr<void>& target, KVTTileService*, const KVTTileCoordsPtr&,
            int32_t status, const KVTModelTile& tile) {
    auto* requester = static_cast<Requester*>(target.get());
    platform::foundation::MutexLock lock(requester->mutex);
    requester->statuses.push_back(status);
    requester->tiles.push_back(tile);
  };
}

// The layer is declared before the service because members are initialised in that order and the
// service is built from it.
struct Fixture {
  std::shared_ptr<RecordingLayer> layer = std::make_shared<RecordingLayer>();
  std::shared_ptr<KVTCustomTileService> service =
      KVTCustomTileService::initWithTileLayer(layer, nullptr, 96, "sdkLayer_test");

  // On return the layer has been asked, if it had to be, but has not answered: the wait covers
  // queued blocks, not the layer. The tests can then read the results without locking.
  void request(const std::shared_ptr<Requester>& requester, int32_t x = 1) {
    service->requestTile(KVTTileCoords::initWithZoom(4, x, 2), requester, Recording());
    REQUIRE(service->waitUntilIdle(60));
  }
  void requestCached(const std::shared_ptr<Requester>& requester, int32_t x = 1) {
    service->requestCachedTile(KVTTileCoords::initWithZoom(4, x, 2), requester, Recording());
    REQUIRE(service->waitUntilIdle(60));
  }
  // Waits for the completion block, so statuses and cache are settled on return.
  void deliver(size_t index, std::shared_ptr<platform::uikit::Image> image) {
    layer->deliver(index, std::move(image));
    REQUIRE(service->waitUntilIdle(60));
  }
};

TEST_CASE("two requests before the layer answers: one ask, both get the PNG-encoded tile") {
  Fixture f;
  auto a = std::make_shared<Requester>();
  auto b = std::make_shared<Requester>();
  f.request(a);
  f.request(b);
  REQUIRE(f.layer->askCount() == 1);
  // initWithZoom(4, 1, 2) takes zoom, x, y, while the layer is asked with x, y, zoom.
  CHECK(f.layer->asks[0].x == 1);
  CHECK(f.layer->asks[0].y == 2);
  CHECK(f.layer->asks[0].zoom == 4);
  auto image = Image(512, 512);
  f.deliver(0, image);
  REQUIRE(a->statuses == std::vector<int32_t>{1});
  REQUIRE(b->statuses == std::vector<int32_t>{1});
  // The same object, so the image was encoded once for the whole chain.
  CHECK(a->tiles[0] == b->tiles[0]);
  auto* tile = dynamic_cast<KVTImageTile*>(a->tiles[0].get());
  REQUIRE(tile != nullptr);
  CHECK(tile->tileEdgeLength() == 256);  // whatever the host's tile size
  CHECK(tile->tileType() == KVTTileTypeApiTileOverlay());
  CHECK(tile->dataVersion() == 0);
  // The bytes are those of the full 512x512 image: it is encoded as delivered, not scaled to the
  // edge length of 256.
  CHECK(tile->data() == cg::CreatePNGDataWithImage(*image->CGImage())->view());
  // Later requests come from memory.
  auto c = std::make_shared<Requester>();
  f.request(c);
  CHECK(c->statuses == std::vector<int32_t>{1});
  CHECK(f.layer->askCount() == 1);
  // Only c is a hit. The first request opened the chain and the second joined it, which leaves one
  // ask for three requests.
  CHECK(f.service->memCacheHits() == 1);
  CHECK(f.service->networkRequests() == 1);
}

TEST_CASE("the layer's answers and what is remembered of them") {
  struct Case {
    const char* name;
    bool noTileSentinel;
    int32_t later;      // what the next request ends with
    size_t laterAsks;   // asks of the layer after it
  };
  const Case cases[] = {
      {"no tile: 4, then 5 without asking", true, 5, 1},
      {"no image: 4, then the layer is asked again", false, 4, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A new service for each case, so a not-found mark cannot carry over to the next.
    Fixture f;
    auto first = std::make_shared<Requester>();
    f.request(first);
    f.deliver(0, c.noTileSentinel ? kKVTTileLayerNoTile : nullptr);
    CHECK(first->statuses == std::vector<int32_t>{4});
    auto second = std::make_shared<Requester>();
    f.request(second);
    // Only the null case has a second ask to answer; after the sentinel the request has already
    // ended with 5 from the mark.
    if (f.layer->askCount() == 2) f.deliver(1, nullptr);
    CHECK(second->statuses == std::vector<int32_t>{c.later});
    CHECK(f.layer->askCount() == c.laterAsks);
  }
}

TEST_CASE("clearing the layer's tiles forgets the not-found marks and says so") {
  Fixture f;
  f.request(std::make_shared<Requester>());
  f.deliver(0, kKVTTileLayerNoTile);
  int posted = 0;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto token = center->addObserver(kKVTTileServiceCachesWereInvalidated, f.service.get(),
                                   [&posted](const platform::foundation::Notification&) {
                                     ++posted;
                                   });
  // Reaches the service through the invalidator that its factory registered with the layer.
  f.layer->clearTileCache();
  // The observer refers to a local variable, so it is removed as soon as the count is taken.
  center->removeObserver(token);
  CHECK(posted == 1);
  f.request(std::make_shared<Requester>());
  // Had the mark survived, the second request would have ended with NotFound and the count would
  // still be 1.
  CHECK(f.layer->askCount() == 2);
}

TEST_CASE("cache-only requests: 4 for tiles never received, 1 for received ones") {
  Fixture f;
  auto cached = std::make_shared<Requester>();
  f.requestCached(cached);
  CHECK(cached->statuses == std::vector<int32_t>{4});
  // The temporary requester is gone by the time the image arrives. Its callback is skipped, but
  // the tile is cached all the same, which the next cache-only request shows.
  f.request(std::make_shared<Requester>());
  f.deliver(0, Image(256, 256));
  f.requestCached(cached);
  CHECK(cached->statuses == std::vector<int32_t>{4, 1});
  // The one ask comes from the ordinary request; neither cache-only request reached the layer.
  CHECK(f.layer->askCount() == 1);
}

TEST_CASE("a cancelled requester hears nothing; others of the same tile are answered") {
  Fixture f;
  auto cancelled = std::make_shared<Requester>();
  auto other = std::make_shared<Requester>();
  f.request(cancelled);
  f.request(other);
  // The cancelled request is the head of the chain, so this also shows that the duplicate behind
  // it is still reached.
  f.service->cancelCallback(cancelled.get());
  f.deliver(0, Image(256, 256));
  CHECK(cancelled->statuses.empty());
  CHECK(other->statuses == std::vector<int32_t>{1});
}

TEST_CASE("images nobody waits for, repeated answers and oversized images") {
  Fixture f;
  auto requester = std::make_shared<Requester>();
  f.request(requester);
  // No entry exists for x 9, y 9, so the completion block drops the image without a callback.
  f.service->receiveTileWithX(9, 9, 4, Image(256, 256));  // never asked
  REQUIRE(f.service->waitUntilIdle(60));
  {
    platform::oslog::ScopedCapture log;
    // One pixel over on one side is enough, however small the area: the limit applies to each
    // side.
    f.deliver(0, Image(KVTCustomTileService::kMaxImageSide + 1, 1));
    CHECK(requester->statuses == std::vector<int32_t>{4});
    // The refused image is reported with its size and tile.
    REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
    // The tile is printed as zoom, x, y.
    CHECK_MESSAGE(log.messages()[0].find("refused a 4097x1 layer image for [4,1,2]") !=
                      std::string::npos,
                  log.messages());
  }
  // The failure took the entry out of the table, so this second answer to the same ask finds
  // nobody waiting.
  f.deliver(0, Image(256, 256));  // already answered: dropped
  CHECK(requester->statuses == std::vector<int32_t>{4});
  f.service->prefetchTile(KVTTileCoords::initWithZoom(4, 1, 2), 4, requester, Recording());
  REQUIRE(f.service->waitUntilIdle(60));
  CHECK(requester->statuses.size() == 1);
}

// Four threads make 40 requests each, 160 in all, for x from 0 to 11. The cache is sized for 8
// tiles, fewer than the 12 in use, so the run can mix hits, joined chains and repeated asks.
TEST_CASE("threads asking through the fetcher for overlapping tiles: each request ends once") {
  auto layer = std::make_shared<RecordingLayer>();
  layer->answerOn = platform::dispatch::Queue::global();
  layer->answer = Image(256, 256);
  auto service = KVTCustomTileService::initWithTileLayer(layer, nullptr, 8, "sdkLayer_threads");
  auto fetcher = KVTTileFetcherImpl::initWithRequestMax(16);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 40;
  auto answered = platform::dispatch::Group::create();
  std::atomic<int> finals{0};
  std::vector<std::shared_ptr<Requester>> requesters;
  for (int t = 0; t < kThreads; ++t) requesters.push_back(std::make_shared<Requester>());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Entered before the request is made, since the answer may arrive on another thread before
        // requestTileCoords returns.
        answered->enter();
        fetcher->requestTileCoords(
            KVTTileCoords::initWithZoom(5, i % 12, 3), service, requesters[t],
            [&finals, answered](const std::shared_ptr<void>& target, KVTTileService* s,
                                const KVTTileCoordsPtr& c, int32_t status,
                                const KVTModelTile& tile) {
              // Recorded before leaving the group, so the vectors are complete once the wait below
              // succeeds.
              Recording()(target, s, c, status, tile);
              finals.fetch_add(1);
              answered->leave();
            },
            false);
      }
    });
  }
  // After the joins no further enter can happen, so the group running empty means that the last
  // request was answered.
  for (auto& thread : threads) thread.join();
  REQUIRE(answered->wait(platform::foundation::DeadlineAfter(std::chrono::minutes(2))));
  CHECK(finals.load() == kThreads * kPerThread);
  for (const auto& requester : requesters) {
    platform::foundation::MutexLock lock(requester->mutex);
    // Exactly 40 successes per requester: a lost answer, a double one or a failure would change
    // the vector.
    CHECK(requester->statuses == std::vector<int32_t>(kPerThread, 1));
  }
  // Lets the service's remaining blocks finish before the locals go out of scope.
  CHECK(service->waitUntilIdle(60));
}

}  // namespace kvt_custom_tile_service_test
