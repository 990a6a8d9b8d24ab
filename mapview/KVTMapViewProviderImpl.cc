#include "mapview/KVTMapViewProviderImpl.h"

#include "mapview/KVTDisplayLinkImpl.h"
#include "sdk/api/KVTCameraPositionImpl.h"
#include "sdk/api/KVTMapIDRegistryImpl.h"
#include "sdk/errors/error_reporting.h"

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
  // The location provider arrives with the public map interface.
  std::shared_ptr<KVTMyLocationProvider> makeMyLocationProvider() override {
    ReportMissing("a my-location provider");
    return nullptr;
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

 private:
  static void ReportMissing(const char* what) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "mapview",
                           "The map view provider cannot make %s yet.", what);
  }
};

}  // namespace kvt_map_view_provider

void KVTInstallMapViewProvider() {
  KVTSetMapViewProvider(std::make_shared<kvt_map_view_provider::MapViewProvider>());
}
