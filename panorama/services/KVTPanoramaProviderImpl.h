#pragma once

// The panorama folder's provider: the photo service over the hybrid fetcher, and the stored
// panorama renderer choice read from the shared user defaults.

#include "network/dash/rpc/KVTHybridGRPCService.h"
#include "sdk/interfaces/panorama.h"

// The photo service: list-entity-photos requests travel as DASH request 158 and their
// replies come back decoded on the main queue. Threads: any thread.
class KVTMobileMapsPhotoServiceImpl final : public KVTMobileMapsPhotoService,
                                            public KVTHybridGRPCService {
 public:
  static constexpr int32_t kListEntityPhotosRequestID = 158;

  KVTMobileMapsPhotoServiceImpl(std::shared_ptr<KVTNetworkFetcher> fetcher,
                                std::shared_ptr<platform::foundation::Object> GRPCService)
      : KVTHybridGRPCService(std::move(fetcher), std::move(GRPCService)) {}

  // The startable request, or null when the fetcher cannot carry it.
  std::shared_ptr<KVTNetworkFetcherRequest>
  RPCToListEntityPhotosWithRequest(ZRCRef<KVTx_RNVTactilePhotoRequestProto> request,
                                   ListEntityPhotosHandler handler);
  void listEntityPhotosWithRequest(ZRCRef<KVTx_RNVTactilePhotoRequestProto> request,
                                   ListEntityPhotosHandler handler) override;
};

class KVTPanoramaProviderImpl final : public KVTPanoramaProvider {
 public:
  int32_t lastStoredPanoramaMetalFlagValue() override;
  std::shared_ptr<KVTMobileMapsPhotoService>
  makePhotoService(std::shared_ptr<KVTHybridFetcher> fetcher) override;
};

void KVTInstallPanoramaProvider();
