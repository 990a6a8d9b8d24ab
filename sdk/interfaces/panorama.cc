#include "sdk/interfaces/panorama.h"

#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "sdk/interfaces/network.h"
#include "sdk/interfaces/provider_slot.h"

namespace {
KVTProviderSlot<KVTPanoramaProvider>& PanoramaProviderSlot() {
  static auto* slot = new KVTProviderSlot<KVTPanoramaProvider>();
  return *slot;
}
}  // namespace

constinit const platform::foundation::ObjectClass KVTMobileMapsPhotoService::kClass{
    "KVTMobileMapsPhotoService", &platform::foundation::Object::kClass};

std::shared_ptr<KVTPanoramaProvider>
KVTSetPanoramaProvider(std::shared_ptr<KVTPanoramaProvider> provider) {
  return PanoramaProviderSlot().exchange(std::move(provider));
}
std::shared_ptr<KVTPanoramaProvider> KVTInstalledPanoramaProvider() {
  return PanoramaProviderSlot().get();
}

int32_t KVTPanoramaMetalFlag::lastStoredPanoramaMetalFlagValue() {
  auto provider =
      PanoramaProviderSlot().getOptionalFor("panorama", "the stored panorama renderer choice");
  return provider == nullptr ? 0 : provider->lastStoredPanoramaMetalFlagValue();
}

std::shared_ptr<KVTMobileMapsPhotoService>
KVTMobileMapsPhotoService::initWithFetcher(std::shared_ptr<KVTHybridFetcher> fetcher,
                                           std::shared_ptr<platform::foundation::Object>) {
  auto provider = PanoramaProviderSlot().getOptionalFor("panorama", "a photo service");
  return provider == nullptr ? nullptr : provider->makePhotoService(std::move(fetcher));
}

void KVTMobileMapsPhotoService::listEntityPhotosWithRequest(
    ZRCRef<KVTx_RNVTactilePhotoRequestProto>, ListEntityPhotosHandler) {}
