// The tile service against the local map-data service: the sample's tiles download through
// the imagery-viewer parameters' template and decode to the colours they were drawn with.

#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "panorama/services/tile_service.h"
#include "platform/foundation/run_loop.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "testing/mapserver.h"

#include <doctest/doctest.h>

#include <array>
#include <atomic>
#include <chrono>

namespace kvt_tile_service_loopback_test {

namespace api = geo_imagery_viewer::api;

// Keeps the decoded image after the callback so that the test can poll for it. The request lives
// on the test's stack and goes to the service as a plain pointer, so it has to stay in place while
// the service works on it.
class TileRequest final : public api::Request<api::Tile, api::Image> {
 public:
  explicit TileRequest(api::Tile tile) : tile_(std::move(tile)) {}
  void OnComplete(std::unique_ptr<api::Image> result) override {
    // The image is stored before the flag is raised: a polling thread that sees `done` as true
    // then also sees the finished image.
    image = std::move(result);
    done = true;
  }
  api::Tile RawRequest() const override { return tile_; }

  std::atomic<bool> done{false};
  std::unique_ptr<api::Image> image;

 private:
  api::Tile tile_;
};

std::array<uint8_t, 4> Pixel(const api::Image& image, int x, int y) {
  // Rows are packed without padding, four bytes a pixel. In a 512 x 512 tile, pixel (0, 511)
  // starts at 511 * 512 * 4 = 1,046,528. The coordinates are not checked, so they must lie inside
  // the image.
  const size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

TEST_CASE("the sample's tiles download from the local service and decode to their colours") {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  auto parameters = KVTx_RNVImageryViewerParametersProto::create();
  auto tileTemplate = KVTx_RNVImageryViewerParametersProto_TileUrlTemplate::create();
  tileTemplate->setFrontend(static_cast<GSPPHImageFrontendType>(2));  // Strayfox
  tileTemplate->setTemplate_p(server->url() + "/pano/tile/{id}/{zoom}/{x}_{y}.png");
  parameters->tileTemplateArray()->addObject(ZRCMessageRef(std::move(tileTemplate)));
  std::shared_ptr<KVTPavoraParameters> group = InjectKVTPavoraParameters();
  REQUIRE(group != nullptr);
  // The service is given no template directly. It finds this one through the shared parameter
  // group, so the group is filled before any tile is requested.
  group->setImageryViewParameters(parameters);

  KVTJetloTileService service(nullptr, nullptr, KVTx_HBXSessionFetcherService::init());
  struct Case {
    uint32_t x, y, zoom;
    bool top;  // the tile's top rows are sky, its bottom rows ground
    bool bottom;
  };
  // At zoom 0 one tile covers the whole photo, so it shows both sky and ground. At zoom 2, (0, 0)
  // lies in the top row and (3, 1) in the bottom one.
  const Case cases[] = {{0, 0, 0, true, true}, {0, 0, 2, true, false}, {3, 1, 2, false, true}};
  for (const Case& c : cases) {
    CAPTURE(c.zoom);
    CAPTURE(c.x);
    api::Tile tile;
    tile.set_x(c.x);
    tile.set_y(c.y);
    tile.set_zoom(c.zoom);
    tile.mutable_id()->set_frontend(api::PhotoId::FRONTEND_STRAYFOX);
    tile.mutable_id()->set_id("kvtSampleStreet-Pano01");
    TileRequest request(tile);
    service.Request(&request);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The main loop has to be run by hand, as part of a tile's work is queued there. A timeout
    // leaves the image null, and the next check then fails.
    while (!request.done && std::chrono::steady_clock::now() < end) {
      platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now() +
                                                     std::chrono::milliseconds(10));
    }
    REQUIRE(request.image != nullptr);
    const api::Image& image = *request.image;
    CHECK(image.width == 512);
    CHECK(image.color_space == api::ColorSpaceIosDeviceRgb);
    // Sky top (40, 90, 180) and ground (96, 92, 84) of the sample's drawing, opaque.
    if (c.top) CHECK(Pixel(image, 0, 0) == std::array<uint8_t, 4>{40, 90, 180, 255});
    if (c.bottom) {
      CHECK(Pixel(image, 0, image.height - 1) == std::array<uint8_t, 4>{96, 92, 84, 255});
    }
  }
  // The count falls in a block on the main queue that may still be waiting when the image arrives,
  // so the loop runs a little longer before the counts are read.
  platform::foundation::RunLoop::main()->runUntil(std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(20));
  CHECK(service.GetPendingRootTileRequestCount() == 0);
  CHECK(service.GetPendingRequestCount() == 0);
  // Empties the shared group again, so that a later test in this process does not pick up this
  // server's template.
  group->setImageryViewParameters(nullptr);
}

}  // namespace kvt_tile_service_loopback_test
