#pragma once

// The server-controlled settings of the panorama platform services, built from the
// imagery-viewer parameters of the client parameters.
//
// Every string is stored in its ASCII form. A parameter string with no ASCII form (any byte
// above 0x7f) is stored empty, and the builder names its parameter to a caller that asks, so
// that a malformed server value never reaches a URL. Threads: plain value, any thread.

#include <cstdint>
#include <string>
#include <vector>

class KVTx_RNVImageryViewerParametersProto;

namespace geo_imagery_viewer::platform_ios {

struct ServicesConfig {
  struct TileTemplate {
    // Engine frontend number.
    int32_t frontend = 0;
    std::string url_template;
  };

  std::string product_id;
  std::string language;
  std::string country;
  std::string geo_photo_metadata_url;
  std::string geo_photo_single_image_url;
  std::string geo_photo_local_tiled_single_image_url;
  std::string geo_photo_area_connectivity_url;
  std::string strayfox_url;
  std::string wixo_url;
  std::vector<TileTemplate> tile_templates;
  bool request_annotations = false;
  std::string default_annotation_icon_url;
  bool request_flat_imagery = false;
  bool request_secure_wixo_base_url = false;
};

}  // namespace geo_imagery_viewer::platform_ios

// Null parameters give the empty configuration (every flag false). `nonASCIIParameters`, when
// given, receives the names of the parameters stored empty because they had no ASCII form.
geo_imagery_viewer::platform_ios::ServicesConfig
KVTJetloServicesConfigFromParameters(const KVTx_RNVImageryViewerParametersProto* parameters,
                                     std::vector<std::string>* nonASCIIParameters = nullptr);
