#pragma once

// The panorama engine's platform context: one object per service the engine reaches (tiles,
// scheduling, connectivity, text, icons) and the rendering device, plus a strong reference to
// the shared metadata front. `KVTJetloPlatformContext` fills it from the kit's services; the
// engine view owns it for its whole life.
//
// Ownership: the context owns every service and the device and destroys them with itself, in
// the reverse of their declaration order. Getters lend without transferring ownership and give
// null for an empty member. The device stays empty until the engine view attaches its layer.
//
// Threads: built on the main thread; the getters are plain reads, used from the engine's
// threads once built.

#include "geo/imagery/viewer/render/api/platform.h"

#include <memory>

class IVMetadataService;
class KVTJetloIconService;
class KVTJetloTileService;
class KVTServices;

namespace geo_imagery_viewer::platform_ios {

class IOSPlatformContext : public api::PlatformContext {
 public:
  IOSPlatformContext();
  ~IOSPlatformContext() override;

  // Each service replaces (and destroys) the one before.
  void Init(std::unique_ptr<api::TileService> tileService,
            std::unique_ptr<api::SchedulingService> schedulingService,
            std::unique_ptr<api::ConnectivityService> connectivityService,
            std::unique_ptr<api::TextService> textService,
            std::unique_ptr<api::IconService> iconService,
            std::shared_ptr<IVMetadataService> metadataService);
  // The device the engine view made for its layer (see CreateRendererForLayer).
  void SetRenderingDevice(std::unique_ptr<api::RenderingDevice> device);

  api::SchedulingService* GetSchedulingService() override { return schedulingService_.get(); }
  api::TextService* GetTextService() override { return textService_.get(); }
  api::TileService* GetTileService() override { return tileService_.get(); }
  api::IconService* GetIconService() override { return iconService_.get(); }
  api::ConnectivityService* GetConnectivityService() override { return connectivityService_.get(); }
  api::RenderingDevice* GetRenderingDevice() override { return renderingDevice_.get(); }
  const std::shared_ptr<IVMetadataService>& metadataService() const { return metadataService_; }

 private:
  std::unique_ptr<api::TileService> tileService_;
  std::unique_ptr<api::SchedulingService> schedulingService_;
  std::unique_ptr<api::ConnectivityService> connectivityService_;
  std::unique_ptr<api::TextService> textService_;
  std::unique_ptr<api::IconService> iconService_;
  std::unique_ptr<api::RenderingDevice> renderingDevice_;
  std::shared_ptr<IVMetadataService> metadataService_;
};

}  // namespace geo_imagery_viewer::platform_ios

class KVTJetloPlatformContext final : public geo_imagery_viewer::platform_ios::IOSPlatformContext {
 public:
  // The shared metadata front, a tile service over the map-data connection's fetcher service,
  // a scheduling service, a connectivity service over the services' photo service, a text
  // service over the shared font cache and an empty icon service.
  explicit KVTJetloPlatformContext(const std::shared_ptr<KVTServices>& services);

  // The context's own services, as the bridge view registers icons and counts tiles.
  KVTJetloTileService* tileService();
  KVTJetloIconService* iconService();
};
