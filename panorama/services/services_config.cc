/*
 * Copies the imagery-viewer parameters into a plain configuration, passing each string through an
 * ASCII check. A string that fails is stored empty, and its name goes to the caller's list if
 * there is one. Fields with no assignment here, such as request_flat_imagery, keep their defaults.
 */
#include "panorama/services/services_config.h"

#include "panorama/services/photo_metadata_conversion.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"

#include <algorithm>
#include <string_view>

namespace {

using geo_imagery_viewer::platform_ios::ServicesConfig;

// The check takes or drops the text as a whole: one byte of 0x80 or more empties it, and nothing
// is stripped or converted. An empty text passes and is not reported.
std::string ASCIIForm(std::string_view text, const char* name, std::vector<std::string>* dropped) {
  // Where char is signed, a byte such as 0xC3 is negative and would pass the comparison without
  // the cast.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(text);
  }
  if (dropped != nullptr) dropped->push_back(name);
  return std::string();
}

}  // namespace

ServicesConfig
KVTJetloServicesConfigFromParameters(const KVTx_RNVImageryViewerParametersProto* parameters,
                                     std::vector<std::string>* dropped) {
  ServicesConfig config;
  if (parameters == nullptr) return config;
  const KVTx_RNVImageryViewerParametersProto& p = *parameters;
  config.product_id = ASCIIForm(p.productId(), "productId", dropped);
  config.language = ASCIIForm(p.languageCode(), "languageCode", dropped);
  config.country = ASCIIForm(p.countryCode(), "countryCode", dropped);
  config.geo_photo_metadata_url =
      ASCIIForm(p.geoPhotoMetadataServiceURL(), "geoPhotoMetadataServiceURL", dropped);
  config.geo_photo_single_image_url =
      ASCIIForm(p.geoPhotoMetadataSingleImageURL(), "geoPhotoMetadataSingleImageURL", dropped);
  config.geo_photo_area_connectivity_url = ASCIIForm(
      p.geoPhotoMetadataAreaConnectivityURL(), "geoPhotoMetadataAreaConnectivityURL", dropped);
  config.strayfox_url = ASCIIForm(p.strayfoxURL(), "strayfoxURL", dropped);
  config.wixo_url = ASCIIForm(p.wixoURL(), "wixoURL", dropped);
  config.default_annotation_icon_url =
      ASCIIForm(p.pavoraDefaultAnnotationsURL(), "pavoraDefaultAnnotationsURL", dropped);

  // The wrapped list replaces the plain one whenever it holds anything; they never merge.
  ZRCObjectArray* templates = p.wrappedTileTemplate()->tileTemplateArray();
  if (templates->count() == 0) templates = p.tileTemplateArray();
  for (uint64_t i = 0; i < templates->count(); ++i) {
    const auto& tile =
        *templates->objectAtIndexAs<KVTx_RNVImageryViewerParametersProto_TileUrlTemplate>(i);
    // A tile whose template fails the check still gets its entry, with an empty url_template. Each
    // such tile adds "template" to the list again, so two of them name it twice.
    config.tile_templates.push_back(
        {geo_imagery_viewer::platform_ios::FrontendFromGSPPFrontend(tile.frontend()),
         ASCIIForm(tile.template_p(), "template", dropped)});
  }
  // Set for any non-null parameters, whatever they hold; null ones returned above with it false.
  config.request_secure_wixo_base_url = true;
  return config;
}
