#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "kit/KVTKitProviders.h"
#include "mapview/KVTDisplayLinkImpl.h"
#include "panorama/services/KVTPanoramaProviderImpl.h"
#include "platform/foundation/thread.h"
#include "platform/gles/display.h"
#include "platform/uikit/device.h"
#include "platform_messages/object_array.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/api/values/KVTMapIDRegistryImpl.h"
#include "sdk/api/values/KVTMyLocationProviderImpl.h"
#include "sdk/interfaces/gpu.h"
#include "sdk/interfaces/network.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTileTypeExpirationsImpl.h"
#include "tiles/KVTZoomTableQuadTreeImpl.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace kvt_kit_providers_test {

TEST_CASE("the installed providers answer the services' makers with the real classes") {
  const std::shared_ptr<KVTTilesProvider> before = KVTInstalledTilesProvider();
  const std::shared_ptr<KVTNetworkProvider> networkBefore = KVTInstalledNetworkProvider();
  const std::shared_ptr<KVTVectorTileProvider> vectorBefore = KVTInstalledVectorTileProvider();
  const std::shared_ptr<KVTMapViewProvider> mapViewBefore = KVTInstalledMapViewProvider();
  const std::shared_ptr<KVTPanoramaProvider> panoramaBefore = KVTInstalledPanoramaProvider();
  KVTInstallKitProviders();
  REQUIRE(KVTInstalledTilesProvider() != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTVectorProviderImpl>(KVTInstalledVectorTileProvider()));
  REQUIRE(KVTInstalledNetworkProvider() != nullptr);

  auto parameters = KVTx_RNVTileTypeExpirationParametersProto::create();
  parameters->setDefaultExpirationSeconds(60);
  auto expirations = KVTTileTypeExpirations::expirationsWithExpirationsProto(parameters);
  REQUIRE(std::dynamic_pointer_cast<KVTTileTypeExpirationsImpl>(expirations) != nullptr);
  CHECK(expirations->expirationPeriodMSForTileType(*KVTTileTypeBase()) == 60000);

  auto tree = KVTZoomTableQuadTree::quadTreeWithPaintTemplates(ZRCObjectArray::array(), true);
  REQUIRE(std::dynamic_pointer_cast<KVTZoomTableQuadTreeImpl>(tree) != nullptr);
  CHECK(tree->usePaintZoomTableForAllTypes());

  auto descriptor =
      KVTCacheStorageDescriptor::initWithName("Tiles", nullptr, std::nullopt, "/caches");
  REQUIRE(std::dynamic_pointer_cast<KVTCacheStorageDescriptorImpl>(descriptor) != nullptr);
  CHECK(descriptor->persistentStoreDirectory() == "/caches/KVTCacheStorage-Tiles");

  // Start-up hands the configured key to the interface's key store, which reaches the decoder.
  uint8_t key[16] = {};
  key[0] = 0x11;
  kvtcore::cachestorage::KVTTileCrypt::LoadKey(key, sizeof key);
  const uint8_t withKey = kvtcore::cachestorage::KVTTileCryptImpl::WorkingKeyByte(0);
  key[0] = 0x22;
  kvtcore::cachestorage::KVTTileCrypt::LoadKey(key, sizeof key);
  CHECK((withKey ^ kvtcore::cachestorage::KVTTileCryptImpl::WorkingKeyByte(0)) == (0x11 ^ 0x22));

  // Start-up's display link is the map view's.
  CHECK(std::dynamic_pointer_cast<KVTDisplayLinkImpl>(KVTDisplayLink::initWithScreen(
      &platform::uikit::Screen::mainScreen(), platform::foundation::Thread::mainThread())));

  // Start-up's map-ID registry is the public map classes' own.
  CHECK(std::dynamic_pointer_cast<KVTMapIDRegistryImpl>(
      KVTMapIDRegistry::initWithClientParameters(nullptr)));

  // So is its my-location provider, over the platform's location services.
  CHECK(std::dynamic_pointer_cast<KVTMyLocationProviderImpl>(KVTMyLocationProvider::init()));

  // Start-up gets the real photo service.
  CHECK(std::dynamic_pointer_cast<KVTMobileMapsPhotoServiceImpl>(
      KVTMobileMapsPhotoService::initWithFetcher(nullptr, nullptr)));

  KVTSetTilesProvider(before);
  KVTSetMapViewProvider(mapViewBefore);
  KVTSetPanoramaProvider(panoramaBefore);
  KVTSetNetworkProvider(networkBefore);
  KVTSetVectorTileProvider(vectorBefore);
}

TEST_CASE("start-up gets the real shared resource cache, and GL recovery reaches the GL state") {
  platform::gles::UseSoftwareRendererForTesting();
  const std::shared_ptr<KVTGPUProvider> gpuBefore = KVTInstalledGPUProvider();
  KVTInstallKitProviders();
  // Installing the providers does not start the kit, which is what points the renderer at the
  // bundle; the cache's route textures come from there, so the bundle the build packed stands in.
  const kvtcore::renderer::testing::ScopedKitResourceDirectory kitResources(
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle");
  const auto cache = KVTVectorMapSharedResourceCache::initWithMetalActive(false);
  REQUIRE(std::dynamic_pointer_cast<KVTVectorMapSharedResourceCacheImpl>(cache) != nullptr);
  CHECK_FALSE(cache->isMetalActive());
  // The cache completes its resources on a queue of its own; finish them here, before this test
  // swaps the process's GL interface for a recording one the queue would otherwise call.
  cache->resources();

  // A pooled texture name is deleted only by the recovery.
  kvtcore::renderer::GLTestContext gl;
  unsigned texture = 0;
  gl.state()->GenTextures(1, &texture);
  kvtcore::renderer::GLState::DeleteTextures(1, &texture);
  {
    kvtcore::renderer::gl::RecordingGLApi recorder;
    KVTRecoverGLStateResources();
    const auto calls = recorder.calls();
    CHECK(std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
      return call.rfind("glDeleteTextures", 0) == 0;
    }));
  }
  KVTSetGPUProvider(gpuBefore);
}

}  // namespace kvt_kit_providers_test
