// The image tile overlay without a GPU: which render tile each mode builds, layer ids, the
// opacity and fade-in values on their way to the rendering thread, and undecodable bytes.

#include "platform/foundation/data.h"
#include "platform/oslog/system_log.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/render_bin.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileFetcherImpl.h"
#include "tiles/KVTTileType.h"
#include "tiles/image_overlays/KVTImageTileOverlay.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

namespace kvt_image_tile_overlay_test {

using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::FakeTime;

// A null tile service and a fetcher that is never asked for a tile are enough here, since the
// tests hand their tiles to the overlay themselves. The 7 given in overlay mode is the priority
// that the first test reads back from a built tile.
std::shared_ptr<KVTImageTileOverlay> Overlay(bool overlayMode) {
  auto generator = KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr);
  auto fetcher = KVTTileFetcherImpl::initWithRequestMax(16);
  return overlayMode ? KVTImageTileOverlay::overlayImageTileOverlayWithTileService(
                           nullptr, generator, fetcher, nullptr, 7, false)
                     : KVTImageTileOverlay::imageTileOverlayWithTileService(nullptr, generator,
                                                                            fetcher, nullptr);
}

// The 4 and the 9 come back as the render tile's sourceTileDataVersion and majorEpoch. The bytes
// need not be an image: a tile holding only "x" still builds, because decoding waits for
// buildEntitiesWithEntityResources.
std::shared_ptr<KVTImageTile> Tile(std::string bytes) {
  return KVTImageTile::initWithTileCoords(KVTTileCoords::initWithZoom(3, 1, 2), 4, 9, 256, bytes,
                                          KVTTileTypeApiTileOverlay(), false, 0, std::nullopt,
                                          nullptr, std::nullopt);
}

KVTRenderTilePtr Build(KVTImageTileOverlay& overlay, const std::shared_ptr<KVTImageTile>& tile) {
  KVTRenderTilePtr built;
  int32_t result = -1;
  // The callback writes to locals by reference, so it has to run before
  // buildRenderTileFromModelTile returns. An overlay that kept it for later would write to a dead
  // stack frame.
  overlay.buildRenderTileFromModelTile(tile, tile->coords(), [&](KVTRenderTilePtr r, int32_t res) {
    built = std::move(r);
    result = res;
  });
  // CHECK records a failure and carries on, so a null tile can still reach the caller.
  CHECK(result == KVTRenderTileBuildResultBuilt);
  return built;
}

TEST_CASE("base raster tiles draw in pass 5, overlay tiles in pass 17 with their layer's keys") {
  auto base = Overlay(false);
  auto over = Overlay(true);
  // Created straight after the overlay it is compared with; another overlay made between the two
  // could break the difference of exactly one.
  auto later = Overlay(true);
  // Layers are numbered in creation order, so equal priorities draw the first one underneath.
  CHECK(later->layerID() == over->layerID() + 1);

  auto baseTile = std::dynamic_pointer_cast<KVTImageRenderTile>(Build(*base, Tile("x")));
  REQUIRE(baseTile != nullptr);
  CHECK(baseTile->passID() == 5);
  // A base tile must not be of the overlay type, which is the one that carries priority, layer id,
  // alpha and fade-in.
  CHECK(std::dynamic_pointer_cast<KVTOverlayImageRenderTile>(baseTile) == nullptr);
  CHECK(baseTile->sourceTileDataVersion() == 4);
  CHECK(baseTile->majorEpoch() == 9);

  auto overTile = std::dynamic_pointer_cast<KVTOverlayImageRenderTile>(Build(*over, Tile("x")));
  REQUIRE(overTile != nullptr);
  CHECK(overTile->passID() == 17);
  CHECK(overTile->priority() == 7);
  CHECK(overTile->layerID() == over->layerID());
  // No renderer was attached and no setter called, so these two are the defaults: fade in, fully
  // opaque.
  CHECK(overTile->fadeIn());
  CHECK(overTile->alpha() == 1.0f);
}

TEST_CASE("opacity reaches overlay tiles on the next frame; outside overlay mode it is ignored") {
  FakeTime time;
  EntityRenderer renderer(nullptr, &time, true, {});

  auto base = Overlay(false);
  // The getter still answers 1.0 afterwards, so the value is dropped rather than stored for later.
  base->setAlpha(0.25f);
  CHECK(base->alpha() == 1.0f);

  auto over = Overlay(true);
  // Attached before the setters run, so that the new values have a renderer whose next frame can
  // deliver them.
  over->didCreateRenderer(&renderer, nullptr);
  over->setAlpha(0.5f);
  over->setFadeIn(false);
  // The getter sees the new value at once, while tiles get it only after a frame. 0.5 is exact in
  // binary floating point, so comparing with == is reliable.
  CHECK(over->alpha() == 0.5f);
  // Tiles built before the frame still carry the renderer's old values.
  auto before = std::dynamic_pointer_cast<KVTOverlayImageRenderTile>(Build(*over, Tile("x")));
  CHECK(before->alpha() == 1.0f);
  CHECK(before->fadeIn());

  // This frame carries both values across: a tile built before it has alpha 1.0 and fades in, one
  // built after it has 0.5 and does not.
  renderer.Draw(true, false);
  auto after = std::dynamic_pointer_cast<KVTOverlayImageRenderTile>(Build(*over, Tile("x")));
  CHECK(after->alpha() == 0.5f);
  CHECK_FALSE(after->fadeIn());
  // Ends what didCreateRenderer began while the renderer still exists.
  over->willDestroyRenderer(&renderer);
}

TEST_CASE("bytes that do not decode leave the tile without an image entity") {
  auto over = Overlay(true);
  // The 16 bytes are the 8-byte PNG signature, the 7 characters of " broken" and the literal's
  // terminating zero. A PNG chunk opens with a 4-byte length and a 4-byte type, so " bro" is read
  // as the length and "ken" plus the zero byte as the type, which is the ken[00] in the expected
  // message.
  auto tile = std::dynamic_pointer_cast<KVTOverlayImageRenderTile>(
      Build(*over, Tile(std::string("\x89PNG\r\n\x1a\n broken", 16))));
  REQUIRE(tile != nullptr);
  {
    // The PNG reader says why it refused the bytes and the decoder logs the failure; the tile
    // reports it too, though under a test runner only the log lines are written.
    platform::oslog::ScopedCapture log;
    tile->buildEntitiesWithEntityResources(nullptr, nullptr);
    const auto lines = log.messages();
    // REQUIRE stops the test here if there are fewer than two lines, since the checks below index
    // lines[0] and lines[1].
    REQUIRE_MESSAGE(lines.size() >= 2, lines);
    CHECK_MESSAGE(lines[0] ==
                      "Refused a PNG image: the decoder refused it (ken[00]: invalid chunk type)",
                  lines);
    CHECK_MESSAGE(lines[1] == "Unable to create image (null)", lines);
    // Further lines are optional, but each must be the tile's own report; any other message fails
    // the test.
    for (size_t i = 2; i < lines.size(); ++i) {
      CHECK_MESSAGE(lines[i].find("Unable to create KVTImageRenderTile due to bad graphics data") !=
                        std::string::npos,
                    lines);
    }
  }
  CHECK(tile->imageEntity() == nullptr);
  CHECK(tile->maskEntity() == nullptr);
  FakeTime time;
  EntityRenderer renderer(nullptr, &time, true, {});
  // With both entities null, adding and removing must still work, and the tile counts as displayed
  // all the same.
  tile->addToRenderer(&renderer, nullptr, true);
  tile->removeFromRenderer(&renderer, nullptr, true);
  CHECK(tile->hasBeenDisplayed());
}

}  // namespace kvt_image_tile_overlay_test
