/*
 * Drives untrusted reply bytes through parsing, metadata conversion, model building and rendering.
 * CheckPhotoReply parses once, then repeats the conversion with the secure setting off and on, and
 * RenderPhoto draws the snapped models on a fake platform. A frame that asks for too many tiles
 * aborts the process, so that failure reaches a fuzzer or test as a crash and not through the
 * return value.
 */
#include "panorama/services/fuzz/reply_input.h"

#include "geo/imagery/viewer/render/api/renderer.h"
#include "geo/imagery/viewer/render/core/fake_platform_test_util.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"
#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/photo_model.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <cstdlib>
#include <string_view>

namespace panorama_services_fuzz {

namespace {

namespace api = geo_imagery_viewer::api;

class IgnoreCompletion final : public api::Callback {
 public:
  void OnComplete(int, const api::PhotoHandle&) override {}
};

// The engine's side of a converted photo: created in a renderer, its root tile served, then
// drawn looking level, up close and at the pole. No frame may ask for more tiles than one frame
// selects.
void RenderPhoto(const api::Photo& photo) {
  // Declared before the renderer, which keeps working through its address: locals are destroyed in
  // reverse order, so the platform outlives it.
  geo_imagery_viewer::testing::FakePlatform platform;
  auto renderer = api::Renderer::CreateRendererWithDefaults(&platform, false);
  renderer->OnSurfaceCreated();
  renderer->CreatePhoto(photo, std::make_unique<IgnoreCompletion>());
  static_cast<geo_imagery_viewer::testing::FakeImageService<api::Tile>&>(platform.tiles)
      .AnswerAll([](const api::Tile&) {
        return geo_imagery_viewer::testing::SolidImage(1, 1, {1, 2, 3, 255});
      });
  renderer->SetPhotos(api::PhotoHandle{photo.id()});
  maps_shared::geom::Camera camera;
  *camera.mutable_location() = photo.location();
  camera.mutable_screen_size()->set_width(2732);
  camera.mutable_screen_size()->set_height(2048);
  for (const auto& [tilt, fov] : {std::pair{90.f, 60.f}, {90.f, 1.f}, {0.f, 60.f}}) {
    camera.mutable_rotation()->set_tilt(tilt);
    camera.set_field_of_view_y(fov);
    // Counting before Render makes the limit apply to this view's requests alone, not to the sum
    // over the three views.
    const size_t before = platform.tiles.keys().size();
    renderer->Render(camera, api::RenderOptions());
    if (platform.tiles.keys().size() - before > geo_imagery_viewer::core::kMaxTilesPerFrame + 1u) {
      std::abort();
    }
  }
}

}  // namespace

bool CheckPhotoReply(const uint8_t* data, size_t size) {
  std::optional<platform::foundation::Error> error;
  auto reply = KVTx_RNVTactilePhotoResponseProto::parseFromData(
      std::string_view(reinterpret_cast<const char*>(data), size), &error);
  // Index 0 below needs this count check; a reply without photos counts as not accepted.
  if (reply == nullptr || reply->photoArray()->count() == 0) return false;
  const auto& photo =
      *reply->photoArray()->objectAtIndexAs<KVTx_RNVTactilePhotoDescriptionProto>(0);
  geo_imagery_viewer::platform_ios::ServicesConfig config;
  for (bool secure : {false, true}) {
    config.request_secure_wixo_base_url = secure;
    // No photo service is needed, as only the conversion is called on this object.
    auto service = JetloMetadataService::initWithPhotoService(nullptr, config);
    auto response = IVMutableMetadataResponse::init();
    response->setStatus(0);
    response->setMetadataProto(service->GPSPhotoMetadataFromRNV(photo).get());
    geo_imagery_viewer::api::PhotoId asked;
    asked.set_frontend(secure ? geo_imagery_viewer::api::PhotoId::FRONTEND_WIXO
                              : geo_imagery_viewer::api::PhotoId::FRONTEND_STRAYFOX);
    asked.set_id(std::string(photo.id_p()));
    // The last two arguments are opposites, so each model has exactly one of them set. Only the
    // snapped model is rendered, which gives at most two renders per input, one for each secure
    // setting.
    for (bool snapped : {false, true}) {
      auto model = IVPhotoModel::initWithResponse(*response, asked, snapped, !snapped);
      if (model != nullptr && snapped) RenderPhoto(model->photoData());
    }
  }
  return true;
}

}  // namespace panorama_services_fuzz
