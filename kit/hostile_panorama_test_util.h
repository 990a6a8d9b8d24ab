#pragma once

// The panorama's side of the hostile input test: photo-service replies and what the panorama
// keeps of them, a platform and tile service that count requests, a device that draws nothing,
// photos of tile pyramids, cameras looking at them, and tile images. Included by
// hostile_input_test.cc alone.

#include "kit/hostile_input_test_util.h"

namespace kvt_hostile_input_test {

namespace pano_api = geo_imagery_viewer::api;

// A photo-service reply of one panorama whose global channel reaches `targets` targets (ids of
// `id_bytes`) from `neighbours` neighbours, the k-th naming target k % targets, and names one
// road of `name_bytes` with `headings` compass headings, all different.
inline std::string PanoramaReply(int targets, size_t id_bytes, int neighbours, size_t name_bytes,
                                 int headings) {
  auto reply = KVTx_RNVTactilePhotoResponseProto::create();
  auto photo = KVTx_RNVTactilePhotoDescriptionProto::create();
  KVTx_RNVPhotoMetadata* metadata = photo->photoMetadata();
  metadata->imageKey()->setFrontend(static_cast<GSPPHImageFrontendType>(2));
  metadata->imageKey()->setId_p("hostile-panorama-0000A");
  auto channel = KVTx_RNVNavigationChannel::create();
  channel->channel()->setChannel(static_cast<RNVNavigationChannelKey_Channel>(1));
  channel->location()->latLng()->setLat(38.7);
  channel->location()->latLng()->setLng(-9.1);
  for (int k = 0; k < targets; ++k) {
    auto target = KVTx_RNVTarget::create();
    target->imageKey()->setFrontend(static_cast<GSPPHImageFrontendType>(2));
    std::string id = std::to_string(k);
    id.resize(id_bytes, 'i');
    target->imageKey()->setId_p(id);
    target->location()->latLng()->setLat(38.7);
    target->location()->latLng()->setLng(-9.1);
    target->location()->orientation()->setHeading(90);
    channel->targets()->targetArray()->addObject(ZRCMessageRef(std::move(target)));
  }
  for (int k = 0; k < neighbours; ++k) {
    auto neighbor = KVTx_RNVNeighborTarget::create();
    neighbor->setTargetIndex(k % targets);
    channel->neighborArray()->addObject(ZRCMessageRef(std::move(neighbor)));
  }
  auto annotation = KVTx_RNVRouteAnnotation::create();
  auto route = KVTx_RNVNamedObject::create();
  route->setName(std::string(name_bytes, 'n'));
  annotation->routeArray()->addObject(ZRCMessageRef(std::move(route)));
  for (int k = 0; k < headings; ++k) {
    annotation->compassHeadingDegArray()->addValue(static_cast<float>(k) * 0.01f);
  }
  channel->routeAnnotationArray()->addObject(ZRCMessageRef(std::move(annotation)));
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(channel)));
  reply->photoArray()->addObject(ZRCMessageRef(std::move(photo)));
  return std::string(reply->data()->view());
}

// What the panorama keeps of a reply: its metadata, the photo model (with and without the
// snapped pose) and the panorama's links; each within its bounds.
inline void KeepPanoramaReply(const std::string& bytes) {
  std::optional<platform::foundation::Error> error;
  auto reply = KVTx_RNVTactilePhotoResponseProto::parseFromData(bytes, &error);
  REQUIRE(reply != nullptr);
  REQUIRE(reply->photoArray()->count() == 1);
  const auto& photo =
      *reply->photoArray()->objectAtIndexAs<KVTx_RNVTactilePhotoDescriptionProto>(0);
  auto service = JetloMetadataService::initWithPhotoService(nullptr, {});
  auto response = IVMutableMetadataResponse::init();
  response->setStatus(0);
  response->setMetadataProto(service->GPSPhotoMetadataFromRNV(photo).get());
  pano_api::PhotoId asked;
  asked.set_frontend(pano_api::PhotoId::FRONTEND_STRAYFOX);
  asked.set_id("hostile-panorama-0000A");
  for (bool snapped : {false, true}) {
    auto model = IVPhotoModel::initWithResponse(*response, asked, snapped, true);
    REQUIRE(model != nullptr);
    CHECK(model->photoData().nav_arrows_size() <= pano_api::kMaxNavArrows);
    CHECK(model->photoData().road_labels_size() <= pano_api::kMaxRoadLabels);
  }
  auto panorama = KVTPanorama::initWithPhotoMetadata(response->metadataProto());
  REQUIRE(panorama != nullptr);
  CHECK(panorama->links().value_or(std::vector<std::shared_ptr<KVTPanoramaLink>>{}).size() <=
        static_cast<size_t>(pano_api::kMaxNavArrows));
}

// A platform for the engine alone: a tile service that answers every request at once (the
// root, or every tile, from `answer`) or never, and whatever rendering device is given.
class PanoramaPlatform final : public pano_api::PlatformContext, public pano_api::TileService {
 public:
  using Answer = std::function<std::unique_ptr<pano_api::Image>(const pano_api::Tile&)>;
  PanoramaPlatform(pano_api::RenderingDevice* device, Answer answer)
      : device_(device), answer_(std::move(answer)) {}

  pano_api::SchedulingService* GetSchedulingService() override { return nullptr; }
  pano_api::TextService* GetTextService() override { return nullptr; }
  pano_api::TileService* GetTileService() override { return this; }
  pano_api::IconService* GetIconService() override { return nullptr; }
  pano_api::ConnectivityService* GetConnectivityService() override { return nullptr; }
  pano_api::RenderingDevice* GetRenderingDevice() override { return device_; }

  void Request(pano_api::Request<pano_api::Tile, pano_api::Image>* request) override {
    const pano_api::Tile tile = request->RawRequest();
    std::unique_ptr<pano_api::Image> image = answer_(tile);
    auto held = std::make_shared<Held>();
    held->mutex = request->mutex;
    KVTx_corex::MutexLock lock(request->mutex.get());
    if (image != nullptr) {
      request->OnComplete(std::move(image));
      return;
    }
    // Silent: the request waits until the engine withdraws it.
    held->request = request;
    request->container = held.get();
    held_.push_back(std::move(held));
  }
  void Cancel(const pano_api::Tile&) override {}

  // Requests the engine still waits on.
  int Outstanding() const {
    int count = 0;
    for (const auto& held : held_) {
      KVTx_corex::MutexLock lock(held->mutex.get());
      count += held->request != nullptr ? 1 : 0;
    }
    return count;
  }

 private:
  struct Held final : pano_api::Container {
    void Detach() override { request = nullptr; }
    std::shared_ptr<KVTx_corex::Mutex> mutex;
    pano_api::Request<pano_api::Tile, pano_api::Image>* request = nullptr;  // under *mutex
  };
  pano_api::RenderingDevice* device_;
  Answer answer_;
  std::vector<std::shared_ptr<Held>> held_;
};

// Draws nothing and keeps no pixels.
class NoDevice final : public pano_api::RenderingDevice {
 public:
  uint32_t CreateTexture(const pano_api::Image&) override { return next_++; }
  void ReleaseTexture(uint32_t) override {}
  void BeginFrame(int, int) override {}
  void DrawTriangles(uint32_t, std::span<const pano_api::MeshVertex>, const std::array<float, 16>&,
                     float, bool) override {}
  bool EndFrame() override { return true; }

 private:
  uint32_t next_ = 1;
};

// Keeps the status a photo was prepared with; -1 before.
class Prepared final : public pano_api::Callback {
 public:
  explicit Prepared(int* status) : status_(status) {}
  void OnComplete(int status, const pano_api::PhotoHandle&) override { *status_ = status; }

 private:
  int* status_;
};

inline pano_api::Photo PyramidPhoto(int width, int height, int tile) {
  pano_api::Photo photo;
  photo.mutable_id()->set_id("hostile");
  photo.mutable_location()->set_latitude(38.7);
  photo.mutable_location()->set_longitude(-9.1);
  photo.mutable_original_size()->set_width(width);
  photo.mutable_original_size()->set_height(height);
  photo.mutable_tile_size()->set_width(tile);
  photo.mutable_tile_size()->set_height(tile);
  return photo;
}

inline maps_shared::geom::Camera LookingAt(const pano_api::Photo& photo, double heading,
                                           double pitch, double fov) {
  maps_shared::geom::Camera camera;
  *camera.mutable_location() = photo.location();
  camera.mutable_rotation()->set_heading(heading);
  camera.mutable_rotation()->set_tilt(90 + pitch);
  camera.mutable_screen_size()->set_width(2048);
  camera.mutable_screen_size()->set_height(1536);
  camera.set_field_of_view_y(fov);
  return camera;
}

// A grey PNG of `side` x `side` pixels whose rows each start with a few varied bytes: about
// 77 KB for 4,096 pixels, 64 MiB decoded to RGBA.
inline std::string PanoramaTilePNG(int side) {
  platform::coregraphics::PNGBuilder png{.width = side, .height = side, .color_type = 0};
  png.rows.assign(static_cast<size_t>(side), std::vector<uint8_t>(static_cast<size_t>(side), 0));
  uint32_t seed = 1;
  for (auto& row : png.rows) {
    for (int k = 0; k < 10; ++k) {
      seed = seed * 1103515245 + 12345;
      row[static_cast<size_t>(k)] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return png.Build();
}

}  // namespace kvt_hostile_input_test
