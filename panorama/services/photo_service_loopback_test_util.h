#pragma once

// Request 158 against the local map-data service, for the panorama services' loopback tests:
// one request in a DASH body and the reply's one part, the service's log of the last DASH
// request, and a photo service that answers through it.

#include "platform_messages/zrc_object.h"
#include "sdk/interfaces/panorama.h"

#include <nlohmann/json.hpp>

#include <string>

class KVTx_RNVTactilePhotoRequestProto;

namespace panorama_services_testing {

// The reply's bytes (the test fails when the service does not answer 200).
std::string AskLocalService(const KVTx_RNVTactilePhotoRequestProto& request);
// The service's decoded form of the last DASH request it was sent.
nlohmann::json LastLoggedDASHRequest();

// Answers each request from the local service, on the main queue, like the kit's own.
class LoopbackPhotoService final : public KVTMobileMapsPhotoService {
 public:
  void listEntityPhotosWithRequest(ZRCRef<KVTx_RNVTactilePhotoRequestProto> request,
                                   ListEntityPhotosHandler handler) override;
};

}  // namespace panorama_services_testing
