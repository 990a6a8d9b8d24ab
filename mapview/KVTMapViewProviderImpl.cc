#include "mapview/KVTMapViewProviderImpl.h"

#include "mapview/KVTDisplayLinkImpl.h"
#include "sdk/api/values/KVTCameraPositionImpl.h"
#include "sdk/api/values/KVTMapIDRegistryImpl.h"
#include "sdk/api/values/KVTMyLocationProviderImpl.h"

namespace kvt_map_view_provider {

class MapViewProvider final : public KVTMapViewProvider {
 public:
  std::shared_ptr<KVTDisplayLink>
  makeDisplayLink(platform::uikit::Screen* screen,
                  std::shared_ptr<platform::foundation::Thread> renderingThread) override {
    return KVTDisplayLinkImpl::initWithScreen(screen, std::move(renderingThread));
  }
  std::shared_ptr<KVTMapIDRegistry>
  makeMapIDRegistry(std::shared_ptr<KVTClientParameters> clientParameters) override {
    return KVTMapIDRegistryImpl::initWithClientParameters(std::move(clientParameters));
  }
  std::shared_ptr<KVTMyLocationProvider> makeMyLocationProvider() override {
    return KVTMyLocationProviderImpl::init();
  }
  std::shared_ptr<KVTCameraPosition>
  makeCameraPosition(platform::corelocation::LocationCoordinate2D target, float zoom,
                     double bearing, double viewingAngle) override {
    return KVTCameraPositionImpl::initWithTarget(target, zoom, bearing, viewingAngle);
  }
  std::shared_ptr<KVTMutableCameraPosition>
  makeMutableCameraPosition(platform::corelocation::LocationCoordinate2D target, float zoom,
                            double bearing, double viewingAngle) override {
    return KVTMutableCameraPositionImpl::initWithTarget(target, zoom, bearing, viewingAngle);
  }
};

}  // namespace kvt_map_view_provider

void KVTInstallMapViewProvider() {
  KVTSetMapViewProvider(std::make_shared<kvt_map_view_provider::MapViewProvider>());
}
