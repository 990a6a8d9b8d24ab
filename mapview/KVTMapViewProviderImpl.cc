#include "mapview/KVTMapViewProviderImpl.h"

#include "mapview/KVTDisplayLinkImpl.h"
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
