// The services configuration built from the imagery-viewer parameters.

#include "panorama/services/services_config.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"

#include <doctest/doctest.h>

namespace kvt_services_config_test {

// The cast lets a test put in raw frontend numbers, which the builder then maps to the engine's.
ZRCRef<KVTx_RNVImageryViewerParametersProto_TileUrlTemplate> Template(int32_t frontend,
                                                                      const char* text) {
  auto tile = KVTx_RNVImageryViewerParametersProto_TileUrlTemplate::create();
  tile->setFrontend(static_cast<GSPPHImageFrontendType>(frontend));
  tile->setTemplate_p(text);
  return tile;
}

TEST_CASE("no parameters give the empty configuration; any parameters ask for the base URL") {
  const auto none = KVTJetloServicesConfigFromParameters(nullptr);
  CHECK_FALSE(none.request_secure_wixo_base_url);
  CHECK(none.product_id.empty());
  auto parameters = KVTx_RNVImageryViewerParametersProto::create();
  const auto empty = KVTJetloServicesConfigFromParameters(parameters.get());
  // The flag shows only that parameters were given, since none of them has been set here.
  CHECK(empty.request_secure_wixo_base_url);
  CHECK_FALSE(empty.request_flat_imagery);
  // Nothing set this value: it is what an unset product id reads as, so an unset parameter need
  // not give an empty string.
  CHECK(empty.product_id == "rnv.iv");
  CHECK(empty.geo_photo_local_tiled_single_image_url.empty());
}

TEST_CASE("the wrapped tile templates replace the plain list, frontends mapped to the engine's") {
  auto parameters = KVTx_RNVImageryViewerParametersProto::create();
  for (int32_t frontend : {2, 3, 8}) {
    parameters->tileTemplateArray()->addObject(ZRCMessageRef(Template(frontend, "plain")));
  }
  auto config = KVTJetloServicesConfigFromParameters(parameters.get());
  REQUIRE(config.tile_templates.size() == 3);
  // Index 2 is the tile added with frontend 8, which the engine knows as 3; storing the number
  // unmapped would fail here.
  CHECK(config.tile_templates[2].frontend == 3);
  parameters->wrappedTileTemplate()->tileTemplateArray()->addObject(
      ZRCMessageRef(Template(11, "https://t.invalid/{x}")));
  config = KVTJetloServicesConfigFromParameters(parameters.get());
  // One entry, not four: the three plain tiles are still in the parameters but are ignored as soon
  // as the wrapped list holds one. Its frontend 11 maps to 0.
  REQUIRE(config.tile_templates.size() == 1);
  CHECK(config.tile_templates[0].frontend == 0);
  CHECK(config.tile_templates[0].url_template == "https://t.invalid/{x}");
}

TEST_CASE("a parameter string without an ASCII form is stored empty and named") {
  auto parameters = KVTx_RNVImageryViewerParametersProto::create();
  parameters->setLanguageCode("de");
  // Two bytes, 0xC3 and 0x9C, both above 0x7f. The name is still expected just once, because it is
  // reported per string and not per byte.
  parameters->setCountryCode("\xc3\x9c");  // "Ü"
  std::vector<std::string> dropped;
  const auto config = KVTJetloServicesConfigFromParameters(parameters.get(), &dropped);
  CHECK(config.language == "de");
  CHECK(config.country.empty());
  CHECK(dropped == std::vector<std::string>{"countryCode"});
}

}  // namespace kvt_services_config_test
