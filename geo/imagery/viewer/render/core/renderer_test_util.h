#pragma once

// The photo, camera and renderer fixture the renderer tests share: a 1024 x 512 photo in
// 256-pixel tiles, cameras at its place, and a renderer on the fake platform that records the
// creation statuses it reports.

#include "geo/imagery/viewer/render/api/renderer.h"
#include "geo/imagery/viewer/render/core/fake_platform_test_util.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace geo_imagery_viewer {
namespace {

using testing::FakePlatform;
using testing::MakeTile;

// 1024 x 512 in 256-pixel tiles: zoom 0 is one 256 x 128 tile, zoom 2 a 4 x 2 grid.
constexpr int kWidth = 1024;
constexpr int kHeight = 512;
constexpr int kTile = 256;

api::Photo MakePhoto(const std::string& id) {
  api::Photo photo;
  photo.mutable_id()->set_id(id);
  photo.mutable_location()->set_latitude(37);
  photo.mutable_location()->set_longitude(-122);
  photo.mutable_location()->set_altitude(10);
  photo.mutable_original_size()->set_width(kWidth);
  photo.mutable_original_size()->set_height(kHeight);
  photo.mutable_tile_size()->set_width(kTile);
  photo.mutable_tile_size()->set_height(kTile);
  return photo;
}

api::PhotoHandle Handle(const std::string& id) {
  api::PhotoHandle handle;
  handle.id.set_id(id);
  return handle;
}

maps_shared::geom::Camera MakeCamera(float heading, int screen_height) {
  maps_shared::geom::Camera camera;
  camera.mutable_location()->set_latitude(37);
  camera.mutable_location()->set_longitude(-122);
  camera.mutable_location()->set_altitude(10);
  camera.mutable_rotation()->set_heading(heading);
  camera.mutable_rotation()->set_tilt(90);
  camera.mutable_screen_size()->set_width(screen_height * 4 / 3);
  camera.mutable_screen_size()->set_height(screen_height);
  camera.set_field_of_view_y(60);
  return camera;
}

struct Completions {
  std::vector<int> statuses;
  std::vector<std::thread::id> threads;
};

class Recorder final : public api::Callback {
 public:
  explicit Recorder(Completions* out) : out_(out) {}
  void OnComplete(int status, const api::PhotoHandle&) override {
    out_->statuses.push_back(status);
    out_->threads.push_back(std::this_thread::get_id());
  }

 private:
  Completions* out_;
};

struct Fixture {
  Fixture() : renderer(api::Renderer::CreateRendererWithDefaults(&platform, false)) {
    renderer->OnSurfaceCreated();
  }
  void Create(const api::Photo& photo) {
    renderer->CreatePhoto(photo, std::make_unique<Recorder>(&done));
  }
  api::RenderResult Render(float heading = 0, int screen_height = 300) {
    return renderer->Render(MakeCamera(heading, screen_height), options);
  }
  // Creates the photo and serves its root tile.
  void Ready(const std::string& id) {
    Create(MakePhoto(id));
    platform.tiles.AnswerAll(kWidth, kHeight, kTile);
    Render();
  }

  FakePlatform platform;
  std::unique_ptr<api::Renderer> renderer;
  api::RenderOptions options;
  Completions done;
};

}  // namespace
}  // namespace geo_imagery_viewer
