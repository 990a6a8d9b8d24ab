#pragma once

// The engine's connectivity service: each area request becomes one connectivity-metadata
// request (type 6, DASH 158) of the photo service around the area's point, for the Pavora map
// channel, and the reply's graph becomes the engine's `AreaConnectivityResponse`: vertices
// (photo id, position with altitude above the EGM96 geoid, 0 when absent, connections as
// vertex indexes), the region, continuation tokens, the self-reference token and the index of
// the first external vertex.
//
// Failures (a transport error, a reply without a connectivity section) complete the request
// with a null response; nothing is retried. A reply after the engine withdrew its request is
// dropped by the request's container.
//
// Threads: Request from the engine's threads; replies arrive on the main queue.

#include "geo/imagery/viewer/render/api/platform.h"
#include "platform_messages/zrc_object.h"

#include <memory>

class KVTMobileMapsPhotoService;
class KVTx_RNVPhotoConnectivity;
class KVTx_RNVTactilePhotoRequestProto;

namespace geo_imagery_viewer::platform_ios {

class JetloConnectivityService final : public api::ConnectivityService {
 public:
  explicit JetloConnectivityService(std::shared_ptr<KVTMobileMapsPhotoService> photoService);
  ~JetloConnectivityService() override;

  void Request(
      api::Request<api::AreaConnectivityRequest, api::AreaConnectivityResponse>* request) override;
  void Cancel(const api::AreaConnectivityRequest& request) override {}

 private:
  const std::shared_ptr<KVTMobileMapsPhotoService> photoService_;
};

// The photo-service request of one area request.
ZRCRef<KVTx_RNVTactilePhotoRequestProto>
ConnectivityRequestFromAreaRequest(const api::AreaConnectivityRequest& request);
// The engine's graph of a reply's connectivity section.
std::unique_ptr<api::AreaConnectivityResponse>
AreaConnectivityResponseFromConnectivity(const KVTx_RNVPhotoConnectivity& connectivity);

}  // namespace geo_imagery_viewer::platform_ios
