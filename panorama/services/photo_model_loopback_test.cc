// Request 158 as the local map-data service decodes it, and photo models built from the sample
// street it answers with.

#include "panorama/services/associated_feature.h"
#include "panorama/services/gpms_metadata_service.h"
#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/network_service.h"
#include "panorama/services/photo_metadata.h"
#include "panorama/services/photo_model.h"
#include "panorama/services/photo_service_loopback_test_util.h"
#include "platform/foundation/run_loop.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/interfaces/panorama.h"
#include "testing/mapserver.h"

#include <doctest/doctest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace kvt_photo_model_loopback_test {

using geo_imagery_viewer::api::PhotoId;
using nlohmann::json;
using panorama_services_testing::AskLocalService;
using panorama_services_testing::LastLoggedDASHRequest;

// Three neighbouring photos of the sample street. Seen from Pano02, Pano01 lies at heading 270 and
// Pano03 at 90, so Pano02 is the one that exercises both arrows.
constexpr char kPano1[] = "kvtSampleStreet-Pano01";
constexpr char kPano2[] = "kvtSampleStreet-Pano02";
constexpr char kPano3[] = "kvtSampleStreet-Pano03";

// Records requests and never calls the handler, so a test can take a request out and send it to
// the local server itself. Response callbacks given to a service built on this one do not run
// through it.
class HeldPhotoService final : public KVTMobileMapsPhotoService {
 public:
  void listEntityPhotosWithRequest(ZRCRef<KVTx_RNVTactilePhotoRequestProto> request,
                                   ListEntityPhotosHandler) override {
    requests.push_back(std::move(request));
  }
  std::vector<ZRCRef<KVTx_RNVTactilePhotoRequestProto>> requests;
};

// Runs one call on a fresh service and returns the request it produced. The count is checked
// straight after the call, so the service must send exactly one request before it returns.
ZRCRef<KVTx_RNVTactilePhotoRequestProto>
Built(const std::function<void(JetloMetadataService&)>& ask) {
  auto photos = std::make_shared<HeldPhotoService>();
  geo_imagery_viewer::platform_ios::ServicesConfig config;
  config.request_secure_wixo_base_url = true;
  auto service = JetloMetadataService::initWithPhotoService(photos, config);
  ask(*service);
  REQUIRE(photos->requests.size() == 1);
  return photos->requests[0];
}

// This frontend shows up as number 2 in the decoded requests below.
PhotoId Strayfox(const char* id) {
  PhotoId photo;
  photo.set_frontend(PhotoId::FRONTEND_STRAYFOX);
  photo.set_id(id);
  return photo;
}

// Checks what the server decoded from the bytes, not the request object, so a field that is built
// but wrongly encoded would fail here.
TEST_CASE("request 158 as the local service decodes it") {
  auto request = Built(
      [](JetloMetadataService& s) { s.preparePhoto(Strayfox(kPano2), nullptr, [](auto) {}); });
  // Must come before the log is read, since sending the request is what makes the server log it.
  AskLocalService(*request);
  json message = LastLoggedDASHRequest();
  CHECK(message["id"] == 158);
  // From here on, message is the payload alone; the request number checked above sits in the
  // envelope around it.
  message = message["message"];
  CHECK(message["type"] == 4);
  CHECK(message["imageKeysArray"] ==
        json::parse(R"([{"frontend": 2, "id_p": "kvtSampleStreet-Pano02"}])"));
  const json& options = message["photoOptions"];
  CHECK(options["clientCapabilities"]["supportedRenderStrategyArray"] ==
        json::parse(R"([{"frontend": 2, "imageFormat": 2, "tiled": true},
                        {"frontend": 10, "imageFormat": 2, "tiled": true}])"));
  CHECK(options["metadataOptions"]["componentArray"] == json::parse("[1, 2, 3, 4, 5, 6, 8]"));
  CHECK(options["metadataOptions"]["targetOverlayFormatArray"] ==
        json::parse(R"([{"encoding": 2}])"));
  CHECK(options["metadataOptions"]["cursorFormatArray"] == json::parse(R"([{"encoding": 2}])"));
  // A lookup by id carries no filter, in contrast to the search below, which restricts the image
  // category.
  CHECK_FALSE(options.contains("photoFilterOptions"));

  request = Built([](JetloMetadataService& s) {
    s.searchPhotoByLatitude(38.711, -9.13678, 50, 1, nullptr, nullptr, [](auto) {});
  });
  AskLocalService(*request);
  message = LastLoggedDASHRequest()["message"];
  // Type 3 goes with a centre and a radius, where type 4 above went with a list of image keys.
  CHECK(message["type"] == 3);
  CHECK(message["center"]["latitude"] == 38.711);
  CHECK(message["center"]["longitude"] == -9.13678);
  CHECK(message["radiusMeters"] == 50.0);
  CHECK(message["photoOptions"]["fetchBaseURL"] == true);
  CHECK(
      message["photoOptions"]["photoFilterOptions"]["semanticRestrictions"]["imageCategoryArray"] ==
      json::parse(R"([{"imageCategory": 19}])"));
}

// Takes a photo through the whole round trip: build the request, let the local server answer,
// parse the bytes, convert the photo to GPSPhotoMetadata and build the model. Any step that fails
// stops the test through REQUIRE or shows in the model's fields.
std::shared_ptr<IVPhotoModel> ModelOf(const PhotoId& photo, bool useGeoIDOffset) {
  auto request =
      Built([&](JetloMetadataService& s) { s.preparePhoto(photo, nullptr, [](auto) {}); });
  std::optional<platform::foundation::Error> error;
  auto reply = KVTx_RNVTactilePhotoResponseProto::parseFromData(AskLocalService(*request), &error);
  REQUIRE(reply != nullptr);
  // One key was asked for, and the code below reads entry 0 without checking again.
  REQUIRE(reply->photoArray()->count() == 1);
  auto photos = std::make_shared<HeldPhotoService>();
  // Needed only for its conversion method; no request goes through this second service.
  auto service = JetloMetadataService::initWithPhotoService(photos, {});
  auto response = IVMutableMetadataResponse::init();
  // initWithResponse requires a response with status 0.
  response->setStatus(0);
  response->setMetadataProto(
      service
          ->GPSPhotoMetadataFromRNV(
              *reply->photoArray()->objectAtIndexAs<KVTx_RNVTactilePhotoDescriptionProto>(0))
          .get());
  return IVPhotoModel::initWithResponse(*response, photo, false, useGeoIDOffset);
}

TEST_CASE("a photo model of the sample street: arrows, road labels, heights and maps") {
  auto model = ModelOf(Strayfox(kPano2), true);
  const auto& photo = model->photoData();
  REQUIRE(photo.nav_arrows_size() == 2);
  struct Arrow {
    const char* id;
    float heading;
  };
  // Listed in the order of the reply's neighbours, which the arrows keep.
  const Arrow arrows[] = {{kPano1, 270}, {kPano3, 90}};
  for (int i = 0; i < 2; ++i) {
    CHECK(photo.nav_arrows(i).id().id() == arrows[i].id);
    CHECK(photo.nav_arrows(i).id().frontend() == PhotoId::FRONTEND_STRAYFOX);
    CHECK(photo.nav_arrows(i).heading() == arrows[i].heading);
  }
  // One street name along two opposite headings gives two labels with the same text.
  REQUIRE(photo.road_labels_size() == 2);
  CHECK(photo.road_labels(0).text() == "Rua da Amostra");
  CHECK(photo.road_labels(0).heading() == 90);
  CHECK(photo.road_labels(1).heading() == 270);

  // A real height above EGM96, so this also shows that the 2.8 m default was not used.
  CHECK(model->camera().location().altitude() == doctest::Approx(12.4));
  CHECK(model->camera().rotation().heading() == 90);
  // The tolerance is relative: 1e-5 allows roughly 0.0006 m at 55.3 m, room for rounding in the
  // subtraction of two heights.
  CHECK(photo.egm96_offset_from_wgs84() == doctest::Approx(55.3).epsilon(1e-5));
  CHECK(photo.original_size().width() == 2048);
  CHECK(photo.tile_size().width() == 512);

  // Straight down is the ground plane, 2.5 m below the camera.
  const auto& depth = photo.depth_map();
  REQUIRE(depth.planes_size() == 4);
  const int width = depth.map().size().width();
  const int height = depth.map().size().height();
  // The map holds one byte for each pixel, the index of its plane. The size is checked first
  // because the next read indexes the bytes directly.
  REQUIRE(static_cast<int>(depth.map().data().size()) == width * height);
  // The middle of the bottom row: in a map 8 wide and 4 high that is byte 3 * 8 + 4 = 28. The cast
  // matters where char is signed, as an index above 127 would turn negative.
  const auto below = static_cast<uint8_t>(depth.map().data()[(height - 1) * width + width / 2]);
  CHECK(depth.planes(below).nz() == 1);
  CHECK(depth.planes(below).d() == 2.5f);
  // The click-to-go map names both neighbours after the empty target.
  REQUIRE(photo.click_to_go_map().target_size() == 3);
  CHECK(photo.click_to_go_map().target(1).id() == kPano1);
  CHECK(photo.click_to_go_map().target(2).id() == kPano3);

  CHECK(model->photoMetadata()->title() == "Rua da Amostra");
  CHECK(model->photoMetadata()->copyrightMessage() == "Kit sample imagery");
  // 2024-05-14 00:00 UTC.
  CHECK(model->photoMetadata()->captureDate() == 1715644800.0);

  // Tests presence, not value: with the flag off the offset must be absent, not 0.
  CHECK_FALSE(ModelOf(Strayfox(kPano2), false)->photoData().has_egm96_offset_from_wgs84());
}

// Uses GPMSMetadataService over the network, a different route to the metadata from the held
// requests above, and ends in the same initWithResponse.
TEST_CASE("the sample's nearby place reaches the photo as an associated feature") {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  geo_imagery_viewer::platform_ios::ServicesConfig config;
  config.geo_photo_metadata_url = server->url() + "/pano/metadata";
  config.language = "en";
  config.country = "PT";
  auto service = GPMSMetadataService::initWithNetworkService(
      IVIOSNetworkService::initWithMetrics(nullptr, ""), config);
  struct Case {
    const char* id;
    std::vector<std::string> places;
  };
  // Pano02 has one place and Pano01 has none, so a feature attached to every photo would be
  // caught.
  for (const Case& c : {Case{kPano2, {"Café da Amostra"}}, Case{kPano1, {}}}) {
    CAPTURE(c.id);
    std::shared_ptr<IVMetadataResponse> response;
    service->preparePhoto(Strayfox(c.id), nullptr,
                          [&](std::shared_ptr<IVMetadataResponse> r) { response = std::move(r); });
    // The callback writes to the local response, so the loop must run here while that variable is
    // alive. After 60 seconds it gives up, and the null check below reports the failure.
    platform::foundation::RunLoop::main()->runUntil([&] { return response != nullptr; },
                                                    std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(60));
    REQUIRE(response != nullptr);
    REQUIRE(response->status() == 0);
    // No coordinate utilities are passed, yet the checks below still expect each feature to have a
    // point.
    auto model = IVPhotoModel::initWithResponse(*response, Strayfox(c.id), false, true);
    REQUIRE(model != nullptr);
    std::vector<std::string> places;
    for (const auto& feature : model->photoMetadata()->associatedFeatures()) {
      // A nameless feature is recorded as an empty string, so it still makes the comparison at the
      // end fail.
      places.push_back(feature->name().value_or(""));
      // Placed in the scene where the sample draws it.
      CHECK(feature->featureType() == 1);
      REQUIRE(feature->featurePoint() != nullptr);
      CHECK(feature->featurePoint()->distanceFromCamera() == doctest::Approx(8));
    }
    // Compares count, order and names at once. For Pano01 the loop above has nothing to visit, and
    // this is the check that counts.
    CHECK(places == c.places);
  }
}

}  // namespace kvt_photo_model_loopback_test
