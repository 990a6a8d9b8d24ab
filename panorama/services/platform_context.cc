/*
 * Builds the services one engine view needs and holds them for the engine to borrow. The Jetlo
 * constructor makes the concrete objects and passes them to `Init`, which takes them over; the
 * rendering device arrives later through its own setter. Null `services` are allowed: the objects
 * are still made, over null collaborators.
 */
#include "panorama/services/platform_context.h"

#include "panorama/services/KVTPanoramaService.h"
#include "panorama/services/connectivity_service.h"
#include "panorama/services/font_cache.h"
#include "panorama/services/icon_service.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/scheduling_service.h"
#include "panorama/services/text_service.h"
#include "panorama/services/tile_service.h"
#include "sdk/interfaces/network.h"
#include "sdk/startup/KVTServices.h"

namespace geo_imagery_viewer::platform_ios {

IOSPlatformContext::IOSPlatformContext() = default;
IOSPlatformContext::~IOSPlatformContext() = default;

void IOSPlatformContext::Init(std::unique_ptr<api::TileService> tileService,
                              std::unique_ptr<api::SchedulingService> schedulingService,
                              std::unique_ptr<api::ConnectivityService> connectivityService,
                              std::unique_ptr<api::TextService> textService,
                              std::unique_ptr<api::IconService> iconService,
                              std::shared_ptr<IVMetadataService> metadataService) {
  // A pointer lent by a getter before this call dangles after it, because the old service is
  // destroyed here. The metadata front is shared, so only this context's hold on the old one ends.
  tileService_ = std::move(tileService);
  schedulingService_ = std::move(schedulingService);
  connectivityService_ = std::move(connectivityService);
  textService_ = std::move(textService);
  iconService_ = std::move(iconService);
  metadataService_ = std::move(metadataService);
}

// An earlier device is destroyed at once, so nothing may still be drawing with it.
void IOSPlatformContext::SetRenderingDevice(std::unique_ptr<api::RenderingDevice> device) {
  renderingDevice_ = std::move(device);
}

}  // namespace geo_imagery_viewer::platform_ios

namespace pio = geo_imagery_viewer::platform_ios;

KVTJetloPlatformContext::KVTJetloPlatformContext(const std::shared_ptr<KVTServices>& services) {
  std::shared_ptr<IVMetadataService> metadata;
  // Only the metadata front is kept; this reference to the panorama service ends with the block.
  if (auto panoramaService = KVTPanoramaService::initWithServices(services)) {
    metadata = panoramaService->metadataService();
  }
  // The services' connection is the kit's map-data connection (they inject it once).
  std::shared_ptr<KVTDASHConnection> connection =
      services != nullptr ? services->connection() : nullptr;
  // Without a connection the tile service gets a null fetcher service but is still made, so the
  // engine finds one.
  auto tiles = std::make_unique<KVTJetloTileService>(
      nullptr, services, connection != nullptr ? connection->fetcherService() : nullptr);
  auto scheduling = std::make_unique<pio::IVIOSSchedulingService>();
  auto connectivity = std::make_unique<pio::JetloConnectivityService>(
      services != nullptr ? services->mobileMapsPhotoService() : nullptr);
  auto text = std::make_unique<pio::IVIOSTextService>(IVFontCache::fontCache());
  auto icons = std::make_unique<KVTJetloIconService>();
  Init(std::move(tiles), std::move(scheduling), std::move(connectivity), std::move(text),
       std::move(icons), std::move(metadata));
}

KVTJetloTileService* KVTJetloPlatformContext::tileService() {
  // The unchecked cast relies on the tile service being the one made in the constructor. Calling
  // `Init` again with another type would break it, and the icon cast below likewise.
  return static_cast<KVTJetloTileService*>(GetTileService());
}

KVTJetloIconService* KVTJetloPlatformContext::iconService() {
  return static_cast<KVTJetloIconService*>(GetIconService());
}
