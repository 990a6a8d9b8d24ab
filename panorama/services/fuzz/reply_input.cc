#include "panorama/services/fuzz/reply_input.h"

#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/photo_model.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <string_view>

namespace panorama_services_fuzz {

bool CheckPhotoReply(const uint8_t* data, size_t size) {
  std::optional<platform::foundation::Error> error;
  auto reply = KVTx_RNVTactilePhotoResponseProto::parseFromData(
      std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (reply == nullptr || reply->photoArray()->count() == 0) return false;
  const auto& photo =
      *reply->photoArray()->objectAtIndexAs<KVTx_RNVTactilePhotoDescriptionProto>(0);
  geo_imagery_viewer::platform_ios::ServicesConfig config;
  for (bool secure : {false, true}) {
    config.request_secure_wixo_base_url = secure;
    auto service = JetloMetadataService::initWithPhotoService(nullptr, config);
    auto response = IVMutableMetadataResponse::init();
    response->setStatus(0);
    response->setMetadataProto(service->GPSPhotoMetadataFromRNV(photo).get());
    geo_imagery_viewer::api::PhotoId asked;
    asked.set_frontend(secure ? geo_imagery_viewer::api::PhotoId::FRONTEND_WIXO
                              : geo_imagery_viewer::api::PhotoId::FRONTEND_STRAYFOX);
    asked.set_id(std::string(photo.id_p()));
    for (bool snapped : {false, true}) {
      IVPhotoModel::initWithResponse(*response, asked, snapped, !snapped);
    }
  }
  return true;
}

}  // namespace panorama_services_fuzz
