// Tile URLs from templates (escaped ids), image decoding, and the tile service's counts,
// withdrawn requests and failures over a fetcher service that holds its downloads.

#include "geo/imagery/viewer/internal/pano/tile_spec.h"
#include "geo/imagery/viewer/internal/util/image_url_options.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/network_service.h"
#include "panorama/services/tile_service.h"
#include "platform/coregraphics/jpeg_builder_test_util.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/oslog/system_log.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kvt_tile_service_test {

namespace api = geo_imagery_viewer::api;
namespace pio = geo_imagery_viewer::platform_ios;
namespace cg = platform::coregraphics;

// Takes the frontend as a plain number, so that a test can also name one that has no template,
// such as 5 below.
api::Tile TileOf(int frontend, const std::string& id, uint32_t x, uint32_t y, uint32_t zoom) {
  api::Tile tile;
  tile.set_x(x);
  tile.set_y(y);
  tile.set_zoom(zoom);
  tile.mutable_id()->set_frontend(static_cast<api::PhotoId::Frontend>(frontend));
  tile.mutable_id()->set_id(id);
  return tile;
}

TEST_CASE("tile URLs fill the frontend's template and escape ids") {
  pio::ServicesConfig config;
  config.product_id = "p&q";
  // Frontend 1 is listed twice on purpose. If the last match won, the cases for frontend 1 would
  // give the text of the final entry.
  config.tile_templates = {{1, "{id}/{zoom}/{x}_{y}"},
                           {2, "{zz}/{xx}{yy}"},
                           {3, "https://h/t?id={id}&p={product_id}&z={zoom}"},
                           {1, "the second template of a frontend is never used"}};
  struct Case {
    const char* name;
    int frontend;
    const char* id;
    uint32_t x, y, zoom;
    const char* url;
  };
  // The doubled fields pad to two digits but never cut: x = 3, y = 4 give "0304", while x = 123, y
  // = 4 give "12304". A "%" in an id is itself escaped, so "%f" becomes "%25f" and is not taken
  // for an escape that was already there.
  const Case cases[] = {
      {"plain template", 1, "abc", 3, 4, 2, "abc/2/3_4"},
      {"two-digit fields", 2, "abc", 3, 4, 2, "02/0304"},
      {"wide numbers keep their digits", 2, "abc", 123, 4, 10, "10/12304"},
      {"a Strayfox id is unchanged", 1, "bcdefghij-_KLMNOP0129w", 0, 0, 0,
       "bcdefghij-_KLMNOP0129w/0/0_0"},
      {"path and query bytes are escaped", 3, "a/b?c#d&e%f g~.", 1, 1, 1,
       "https://h/t?id=a%2Fb%3Fc%23d%26e%25f%20g~.&p=p%26q&z=1"},
      {"bytes above 0x7f are escaped", 1, "\xc3\xa9", 0, 0, 1, "%C3%A9/1/0_0"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(pio::GetTileUrl(config, TileOf(c.frontend, c.id, c.x, c.y, c.zoom)) == c.url);
  }

  platform::oslog::ScopedCapture log;
  // No template belongs to frontend 5. The caller gets an empty string, and the log line is the
  // one sign of the reason.
  CHECK(pio::GetTileUrl(config, TileOf(5, "abc", 3, 4, 2)).empty());
  CHECK(log.messages() ==
        std::vector<std::string>{"Error constructing tile URL, unknown frontend 5."});

  // Frontend 7 names its own base URL, whatever the templates.
  config.tile_templates.push_back({7, "{id}"});
  // For frontend 7 the id is the base URL itself and stays unescaped. Had the "{id}" template been
  // used, the result would begin with "https%3A%2F%2F" and the prefix check would fail.
  const std::string base = "https://img.invalid/photo";
  const std::string url = pio::GetTileUrl(config, TileOf(7, base, 3, 4, 2));
  geo_imagery_viewer::pano::TileCoord coord;
  coord.x = 3;
  coord.y = 4;
  coord.zoom = 2;
  CHECK(url == geo_imagery_viewer::util::SetTileOptionsInWIXOBaseURL(base, coord, std::nullopt));
  CHECK(url.starts_with(base));
  CHECK(url != base);
}

// Both pixels have the same colour and differ only in alpha, 255 and 0. Premultiplying keeps the
// first as it is and turns the second into four zeros, which tells premultiplied output from plain
// output.
std::string TwoPixelPNG() {
  cg::PNGBuilder png;
  png.width = 2;
  png.height = 1;
  png.rows = {{200, 100, 50, 255, 200, 100, 50, 0}};
  return png.Build();
}

TEST_CASE("images decode as JPEG, then PNG, into premultiplied R, G, B, A; other bytes are null") {
  // The bound of 2 equals the image's width, so this also shows that a side of exactly the bound
  // is accepted.
  std::unique_ptr<api::Image> image =
      pio::DecodeImage(TwoPixelPNG(), api::ColorSpaceUnspecified, 2);
  REQUIRE(image != nullptr);
  CHECK(image->width == 2);
  CHECK(image->height == 1);
  CHECK(image->format == 0);
  CHECK(image->color_space == api::ColorSpaceIosDeviceRgb);
  CHECK(image->pixels == std::vector<uint8_t>{200, 100, 50, 255, 0, 0, 0, 0});
  CHECK(pio::DecodeImage(TwoPixelPNG(), api::ColorSpaceSrgb, 2)->color_space ==
        api::ColorSpaceSrgb);

  // JPEG is lossy, so the grey may come back a little off 128, hence the tolerance of 2. It also
  // carries no alpha, which the decoder has to fill in as 255.
  const std::vector<uint8_t> grey(16 * 16 * 3, 128);
  image =
      pio::DecodeImage(cg::EncodeJPEGForTest(grey, 16, 16, 3, 90), api::ColorSpaceUnspecified, 16);
  REQUIRE(image != nullptr);
  CHECK(image->width == 16);
  CHECK(image->pixels[3] == 255);
  CHECK(std::abs(image->pixels[0] - 128) <= 2);

  // The last case has a valid PNG signature but ends too early: signature and header chunk take 33
  // bytes, and only 30 are kept. Knowing the format is therefore not enough to get an image.
  for (const std::string& bytes :
       {std::string(), std::string("GIF89a not a tile"), TwoPixelPNG().substr(0, 30)}) {
    CHECK(pio::DecodeImage(bytes, api::ColorSpaceUnspecified, 16) == nullptr);
  }
}

TEST_CASE("tiles and icons decode no wider or taller than the engine takes them") {
  platform::oslog::ScopedCapture log;
  struct Case {
    const char* name;
    int32_t max_side;  // what the service passes
  };
  for (const Case& c : {Case{"tile", geo_imagery_viewer::pano::TileSpec::kMaxTileSide},
                        Case{"icon", api::kMaxIconImageSide}}) {
    CAPTURE(c.name);
    // Strips one pixel thick test width and height separately and stay small even at the largest
    // side.
    for (const bool tall : {false, true}) {
      for (const int side : {c.max_side, c.max_side + 1}) {
        CAPTURE(side);
        cg::PNGBuilder png;
        png.width = tall ? 1 : side;
        png.height = tall ? side : 1;
        // A tall image has `side` rows of 4 bytes, a wide one a single row of `side` * 4 bytes.
        png.rows.assign(tall ? side : 1, std::vector<uint8_t>(png.width * 4, 255));
        std::unique_ptr<api::Image> image =
            pio::DecodeImage(png.Build(), api::ColorSpaceUnspecified, c.max_side);
        CHECK((image != nullptr) == (side <= c.max_side));
        // A refusal by size says so in one line: the declared size and the bound.
        const std::string sides = tall ? "1 x " + std::to_string(side)
                                       : std::to_string(side) + " x 1";
        CHECK(log.messages() ==
              (side <= c.max_side
                   ? std::vector<std::string>{}
                   : std::vector<std::string>{"Refused an image of " + sides +
                                              " pixels: past the bound of " +
                                              std::to_string(c.max_side) + " pixels a side"}));
        // The check above compares the whole log, so a refusal left in it would fail the next
        // size.
        log.clear();
      }
    }
  }
  // A header declaring 16,384 x 16,384 over a single row is refused before its pixels are.
  cg::PNGBuilder lying;
  // Decoded in full this would take 16384 * 16384 * 4 bytes, which is 1 GiB. The logged size shows
  // that the header alone led to the refusal, and not the missing rows.
  lying.width = 16384;
  lying.height = 16384;
  lying.rows = {std::vector<uint8_t>(16384 * 4, 0)};
  std::string bytes = lying.Build();
  CHECK(pio::DecodeImage(bytes, api::ColorSpaceUnspecified, api::kMaxIconImageSide) == nullptr);
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("Refused an image of 16384 x 16384 pixels") == 0,
                log.messages());
}

// Counts completions instead of setting a flag, so that a request answered twice shows up as 2.
// `decoded` tells whether the latest answer carried an image.
class TileRequest final : public api::Request<api::Tile, api::Image> {
 public:
  explicit TileRequest(api::Tile tile) : tile_(std::move(tile)) {}
  void OnComplete(std::unique_ptr<api::Image> image) override {
    ++completions;
    decoded = image != nullptr;
  }
  api::Tile RawRequest() const override { return tile_; }

  std::atomic<int> completions{0};
  std::atomic<bool> decoded{false};

 private:
  api::Tile tile_;
};

// Keeps every download until the test finishes it.
class HeldFetcher final : public KVTx_HBXSessionFetcher {
 public:
  explicit HeldFetcher(std::optional<platform::foundation::URLRequest> request)
      : KVTx_HBXSessionFetcher(std::move(request), nullptr) {}
  void beginFetchWithCompletionHandler(CompletionHandler handler) override {
    // Nothing is fetched. The test plays the network by calling the stored handler with data or
    // with an error, at the moment it chooses.
    this->handler = std::move(handler);
  }
  // A stop is only recorded and the handler stays callable, which lets a test deliver an answer
  // that arrives after the stop.
  void stopFetching() override { stopped = true; }
  CompletionHandler handler;
  std::atomic<bool> stopped{false};
};

// Hands out one held fetcher per download and keeps them in the order they were asked for, so
// `fetchers[i]` belongs to the i-th request that a test made. Holding them here also keeps the
// handlers alive after the tile service is gone.
class HeldFetcherService final : public KVTx_HBXSessionFetcherServiceProtocol {
 public:
  std::shared_ptr<KVTx_HBXSessionFetcher>
  fetcherWithRequest(std::optional<platform::foundation::URLRequest> request) override {
    auto fetcher = std::make_shared<HeldFetcher>(std::move(request));
    fetchers.push_back(fetcher);
    return fetcher;
  }
  std::shared_ptr<platform::dispatch::Queue> callbackQueue() const override { return nullptr; }
  std::shared_ptr<platform::dispatch::Queue> delegateQueue() const override { return nullptr; }
  bool reuseSession() const override { return false; }
  void setReuseSession(bool) override {}

  std::vector<std::shared_ptr<HeldFetcher>> fetchers;
};

class Failures final : public IVCounterMetric {
 public:
  void increment() override { ++count; }
  std::atomic<int> count{0};
};

// Returns the same counter at every call, so failures add up however often the service asks for
// it.
class TileMetrics final : public IVMetrics {
 public:
  std::shared_ptr<IVCounterMetric> pavoraTileLoadFailureCount() override { return failures; }
  std::shared_ptr<Failures> failures = std::make_shared<Failures>();
};

// Counts the notifications posted while `body` runs. The observer is removed on return, because it
// refers to the local count, so `body` must itself wait for anything posted later from a queue.
int Posted(const char* name, const std::function<void()>& body) {
  std::atomic<int> count{0};
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto token = center->addObserver(name, nullptr, [&](const auto&) { ++count; });
  body();
  center->removeObserver(token);
  return count;
}

// Runs the main queue until `done` holds (decoding runs on a background queue).
void RunUntil(const std::function<bool()>& done) {
  // A timeout after 30 seconds is not reported here, so callers check their condition again
  // afterwards.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < end) {
    platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(5));
  }
  // The extra 10 ms give work that is already queued a chance to run, such as an unwanted second
  // completion, before the test looks at its counts.
  platform::foundation::RunLoop::main()->runUntil(std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(10));
}

TEST_CASE("pending counts split the root tile, and a withdrawn request's image is dropped") {
  platform::oslog::ScopedCapture log;  // no templates configured: the URLs are empty
  auto fetchers = std::make_shared<HeldFetcherService>();
  auto metrics = std::make_shared<TileMetrics>();
  KVTJetloTileService service(metrics, nullptr, fetchers);
  // Only zoom 0 at (0, 0) is the root. The two tiles of zoom 1 are counted apart from it, which
  // gives 1 and 2 below.
  TileRequest root(TileOf(1, "p", 0, 0, 0));
  auto withdrawn = std::make_unique<TileRequest>(TileOf(1, "p", 1, 0, 1));
  TileRequest other(TileOf(1, "p", 0, 1, 1));
  const int starts = Posted(kKVTJetloPendingLoadNotification, [&] {
    service.Request(&root);
    service.Request(withdrawn.get());
    service.Request(&other);
  });
  CHECK(starts == 3);
  CHECK(service.GetPendingRootTileRequestCount() == 1);
  CHECK(service.GetPendingRequestCount() == 2);
  REQUIRE(fetchers->fetchers.size() == 3);

  // The request is destroyed without a cancel, so its download goes on. It must still be counted
  // down and announced when it ends, and just the hand-over of its image falls away.
  withdrawn.reset();
  const std::string png = TwoPixelPNG();
  const int loads = Posted(kJetloNetworkLoadNotification, [&] {
    for (int i : {0, 1}) {
      fetchers->fetchers[i]->handler(platform::foundation::Data::create(png), std::nullopt);
    }
    // Null data with an error stands for a failed download: the request completes once without an
    // image and the failure counter goes up by one.
    fetchers->fetchers[2]->handler(nullptr, platform::foundation::Error("test", -1));
    // The handlers return before the tiles are done, since decoding happens on another queue.
    // Waiting inside the body keeps the observer in place for the notifications that follow.
    RunUntil([&] {
      return service.GetPendingRequestCount() == 0 && service.GetPendingRootTileRequestCount() == 0;
    });
  });
  CHECK(service.GetPendingRootTileRequestCount() == 0);
  CHECK(service.GetPendingRequestCount() == 0);
  CHECK(root.completions == 1);
  CHECK(root.decoded);
  CHECK(other.completions == 1);
  CHECK_FALSE(other.decoded);
  CHECK(metrics->failures->count == 1);
  CHECK(loads == 2);  // the two decoded tiles, one of them withdrawn; none for the failure
}

TEST_CASE("cancelling a tile stops the downloads whose requests the engine has withdrawn") {
  platform::oslog::ScopedCapture log;
  auto fetchers = std::make_shared<HeldFetcherService>();
  auto metrics = std::make_shared<TileMetrics>();
  KVTJetloTileService service(metrics, nullptr, fetchers);
  auto left = std::make_unique<TileRequest>(TileOf(1, "p", 1, 0, 2));
  TileRequest kept(TileOf(1, "p", 2, 0, 2));
  // Shares its tile with `kept`, so cancelling that tile finds two downloads, both still wanted.
  TileRequest same_tile_kept(TileOf(1, "p", 2, 0, 2));
  service.Request(left.get());
  service.Request(&kept);
  service.Request(&same_tile_kept);
  REQUIRE(fetchers->fetchers.size() == 3);
  CHECK(service.GetPendingRequestCount() == 3);

  // The request goes first and the cancel second, the order the engine uses. A cancel stops just
  // those downloads whose request is already gone, so in the reverse order it would find nothing
  // to stop.
  left.reset();
  service.Cancel(TileOf(1, "p", 1, 0, 2));
  // A tile whose requests are all still held is not stopped by a cancel.
  service.Cancel(TileOf(1, "p", 2, 0, 2));
  CHECK(fetchers->fetchers[0]->stopped);
  CHECK_FALSE(fetchers->fetchers[1]->stopped);
  CHECK_FALSE(fetchers->fetchers[2]->stopped);
  // The count falls from 3 to 2 on the main queue and not inside the cancel, hence the wait.
  RunUntil([&] { return service.GetPendingRequestCount() == 2; });
  CHECK(service.GetPendingRequestCount() == 2);

  // An answer racing the stop counts nothing twice and reaches nobody.
  const std::string png = TwoPixelPNG();
  const int loads = Posted(kJetloNetworkLoadNotification, [&] {
    // This download was stopped and already counted down. Its answer must not lower the count
    // again or post a notification, so three answers give two loads and a count of 0, not -1.
    fetchers->fetchers[0]->handler(platform::foundation::Data::create(png), std::nullopt);
    fetchers->fetchers[1]->handler(platform::foundation::Data::create(png), std::nullopt);
    fetchers->fetchers[2]->handler(platform::foundation::Data::create(png), std::nullopt);
    RunUntil([&] { return service.GetPendingRequestCount() == 0; });
  });
  CHECK(service.GetPendingRequestCount() == 0);
  CHECK(loads == 2);
  CHECK(kept.decoded);
  CHECK(same_tile_kept.decoded);
  // A stopped download is no failure, so the metric stays at 0.
  CHECK(metrics->failures->count == 0);
}

TEST_CASE("a late download of a destroyed service touches nothing of it") {
  platform::oslog::ScopedCapture log;
  auto fetchers = std::make_shared<HeldFetcherService>();
  // Declared outside the block so that the request outlives the service, which is destroyed while
  // the download is still held.
  TileRequest request(TileOf(1, "p", 0, 0, 0));
  {
    KVTJetloTileService service(nullptr, nullptr, fetchers);
    service.Request(&request);
  }
  fetchers->fetchers[0]->handler(platform::foundation::Data::create(TwoPixelPNG()), std::nullopt);
  // The request is still alive and so gets its image. Just the counting state, which the handler
  // holds weakly, went away with the service.
  RunUntil([&] { return request.completions == 1; });
  CHECK(request.decoded);
}

}  // namespace kvt_tile_service_test
