// Platform contexts: one set of services per engine view around one shared metadata front.

#include "panorama/services/KVTPanoramaService.h"
#include "panorama/services/icon_service.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/platform_context.h"
#include "panorama/services/tile_service.h"

#include <doctest/doctest.h>

namespace kvt_platform_context_test {

TEST_CASE("two contexts have their own services but share the metadata front; no device yet") {
  auto front = KVTJetloMetadataService::initWithMetadataService(nullptr);
  KVTPanoramaService::injectJetloMetadataServiceForTesting(front);
  KVTJetloPlatformContext first(nullptr);
  KVTJetloPlatformContext second(nullptr);
  CHECK(first.metadataService() == front);
  CHECK(second.metadataService() == front);
  for (KVTJetloPlatformContext* context : {&first, &second}) {
    CHECK(context->GetSchedulingService() != nullptr);
    CHECK(context->GetTextService() != nullptr);
    CHECK(context->GetConnectivityService() != nullptr);
    CHECK(context->tileService() != nullptr);
    CHECK(context->iconService() != nullptr);
    CHECK(context->GetRenderingDevice() == nullptr);
  }
  CHECK(first.GetTileService() != second.GetTileService());
  CHECK(first.GetIconService() != second.GetIconService());
  CHECK(first.GetSchedulingService() != second.GetSchedulingService());

  // The front lives while a context holds it, and a new one is made after the last holder.
  std::weak_ptr<KVTJetloMetadataService> weakFront = front;
  front.reset();
  CHECK_FALSE(weakFront.expired());
  {
    KVTJetloPlatformContext third(nullptr);
    CHECK(third.metadataService() == weakFront.lock());
  }
  KVTPanoramaService::injectJetloMetadataServiceForTesting(nullptr);
}

}  // namespace kvt_platform_context_test
