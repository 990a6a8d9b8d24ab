/*
 * Carries photo requests over a fetcher and reads the stored renderer flag. The provider wraps the
 * fetcher it is given in a photo service; that service first builds a request around the caller's
 * handler and then starts it as a separate step. KVTInstallPanoramaProvider registers the
 * provider.
 */
#include "panorama/services/KVTPanoramaProviderImpl.h"

#include "platform/foundation/user_defaults.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "sdk/services/KVTUserDefaultsServices.h"

std::shared_ptr<KVTNetworkFetcherRequest>
KVTMobileMapsPhotoServiceImpl::RPCToListEntityPhotosWithRequest(
    ZRCRef<KVTx_RNVTactilePhotoRequestProto> request, ListEntityPhotosHandler handler) {
  return switchedRequestWithProto(
      std::move(request), kListEntityPhotosRequestID, &KVTx_RNVTactilePhotoResponseProto::kZRCClass,
      "listEntityPhotosWithRequest:handler:",
      [handler = std::move(handler)](ZRCRef<KVTx_ZRCMessage> reply,
                                     const std::optional<platform::foundation::Error>& error) {
        // An empty handler drops the reply, since calling an empty std::function would throw. The
        // cast below is unchecked, so its type must stay the class passed to
        // switchedRequestWithProto above.
        if (!handler) return;
        // The transport decodes the reply as the class it was given.
        handler(ZRCRef<KVTx_RNVTactilePhotoResponseProto>::retain(
                    static_cast<KVTx_RNVTactilePhotoResponseProto*>(reply.get())),
                error);
      });
}

void KVTMobileMapsPhotoServiceImpl::listEntityPhotosWithRequest(
    ZRCRef<KVTx_RNVTactilePhotoRequestProto> request, ListEntityPhotosHandler handler) {
  // Building the request sends nothing; start() does, and a null request is left alone.
  if (auto sendable = RPCToListEntityPhotosWithRequest(std::move(request), std::move(handler))) {
    sendable->start();
  }
}

int32_t KVTPanoramaProviderImpl::lastStoredPanoramaMetalFlagValue() {
  const platform::foundation::Value stored =
      kvt_StandardFallbackSharedUserDefaults()->objectForKey(kKVTPanoramaMetalDefaultsKey);
  // Presence is tested first because a bool alone cannot tell "never stored" from false: absent
  // gives 0, false 1, true 2.
  if (stored.isNull()) return 0;
  return kvt_StandardFallbackSharedUserDefaults()->boolForKey(kKVTPanoramaMetalDefaultsKey) ? 2 : 1;
}

std::shared_ptr<KVTMobileMapsPhotoService>
KVTPanoramaProviderImpl::makePhotoService(std::shared_ptr<KVTHybridFetcher> fetcher) {
  return std::make_shared<KVTMobileMapsPhotoServiceImpl>(std::move(fetcher), nullptr);
}

void KVTInstallPanoramaProvider() {
  KVTSetPanoramaProvider(std::make_shared<KVTPanoramaProviderImpl>());
}
