// The renderer against a fake platform: photo creation statuses, current photos, tile requests
// and answers, frame results, cache limits and frame timing.

#include "geo/imagery/viewer/internal/api/renderer.h"
#include "geo/imagery/viewer/internal/core/fake_platform_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <set>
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

// Shares its position with MakeCamera(), so the camera stands in the photo. An empty `id` still
// sets the id field, which is why the missing-id case clears it.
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

// A level view whose width is 4/3 of the height in integer arithmetic: 300 gives 400, 80 gives
// 106.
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

// The renderer takes ownership of the recorder, so outcomes go to a struct outside it that the
// test can read once the callback is gone.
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
    // An answer is only taken over by a frame, so one is drawn here, and tests that count frames
    // must include it. The photo does not become current.
    Create(MakePhoto(id));
    platform.tiles.AnswerAll(kWidth, kHeight, kTile);
    Render();
  }

  // Declared before `renderer`, which is built on its address and so has to be destroyed first.
  FakePlatform platform;
  std::unique_ptr<api::Renderer> renderer;
  api::RenderOptions options;
  Completions done;
};

TEST_CASE(
    "a photo's callback runs once on the rendering thread with the outcome of its root tile") {
  api::Photo no_id = MakePhoto("");
  no_id.mutable_id()->clear_id();
  api::Photo no_size = MakePhoto("p");
  no_size.mutable_original_size()->set_height(0);
  // Claims a size but carries no pixel data, so a check of the dimensions alone would let it
  // through.
  auto empty = std::make_unique<api::Image>();
  empty->width = 4;
  empty->height = 4;  // but no pixels
  struct Case {
    const char* name;
    api::Photo photo;
    std::unique_ptr<api::Image> root;  // the root tile's answer, when asked for
    int status;
  };
  // Status 3 is a photo refused before any tile is asked for; 14 is a root tile that came back
  // unusable. The last case sends a root cut for 512-pixel tiles to a photo whose tiles are 256.
  Case cases[] = {
      {"no id", no_id, nullptr, 3},
      {"no size", no_size, nullptr, 3},
      {"root tile", MakePhoto("p"), MakeTile(kWidth, kHeight, kTile, 0, 0, 0), 0},
      {"null root tile", MakePhoto("p"), nullptr, 14},
      {"root without pixels", MakePhoto("p"), std::move(empty), 14},
      {"root larger than a tile", MakePhoto("p"), MakeTile(4096, 2048, 512, 0, 0, 0), 14},
  };
  for (Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.Create(c.photo);
    // The refusal is reported from within CreatePhoto(), with no frame needed.
    if (c.status == 3) {
      CHECK(f.done.statuses == std::vector<int>{3});
      CHECK(f.platform.tiles.pending() == 0);
      continue;
    }
    CHECK(f.done.statuses.empty());
    REQUIRE(f.platform.tiles.AnswerNext(0, std::move(c.root)));
    CHECK(f.done.statuses.empty());  // not before the next frame
    f.Render();
    // A second frame shows that the callback does not run again.
    f.Render();
    CHECK(f.done.statuses == std::vector<int>{c.status});
    CHECK(f.done.threads == std::vector<std::thread::id>{std::this_thread::get_id()});
    // A failed tile's texture is never made; a good one's is the root's only texture.
    CHECK(f.platform.device.live.size() == (c.status == 0 ? 1u : 0u));
  }
}

TEST_CASE("current photos report not ready until their root tile arrives") {
  Fixture f;
  f.Create(MakePhoto("a"));
  f.Create(MakePhoto("b"));
  // The result is 3 when both photos are not ready and 1 when only the first is not. An unknown
  // handle counts as not ready, while an empty one names no photo to wait for.
  CHECK(f.renderer->SetPhotos(Handle("a"), Handle("b")) == 3);
  CHECK(f.renderer->SetPhotos(Handle("a")) == 1);
  CHECK(f.renderer->SetPhotos(Handle("unknown"), api::PhotoHandle{}) == 1);
  // Neither photo is current any more, yet both root requests survive: the cache does not cancel
  // requests of a photo that is still being prepared.
  f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
  f.Render();
  CHECK(f.renderer->SetPhotos(Handle("a"), Handle("b")) == 0);
  CHECK(f.renderer->SetPhotos(api::PhotoHandle{}) == 0);
}

TEST_CASE("switching photos cancels the old photo's tiles and drops their late answers") {
  Fixture f;
  f.Ready("a");
  f.Ready("b");
  f.renderer->SetPhotos(Handle("a"));
  f.Render();
  const int pending = f.platform.tiles.pending();
  REQUIRE(pending == 4);  // the zoom-2 tiles in view
  const size_t textures = f.platform.device.live.size();
  f.renderer->SetPhotos(Handle("b"));
  CHECK(f.platform.tiles.cancelled() == pending);
  // The host answers anyway, from another thread, while the renderer draws photo B.
  std::thread late([&] { f.platform.tiles.AnswerAll(kWidth, kHeight, kTile); });
  for (int k = 0; k < 20; ++k) f.Render();
  late.join();
  // The other thread may have finished before b's tiles were asked for, so whatever is still
  // pending is answered here and taken over by one more frame. That makes 6 textures: the two
  // roots counted earlier and b's four tiles.
  f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
  f.Render();
  // B's own four tiles arrived; none of A's late ones became a texture.
  CHECK(f.platform.device.live.size() == textures + 4);
}

TEST_CASE("a frame reports drawing, and further frames while tiles arrive") {
  SUBCASE("nothing without a device, a location or finite angles") {
    Fixture f;
    f.Ready("a");
    f.renderer->SetPhotos(Handle("a"));
    maps_shared::geom::Camera nan_heading = MakeCamera(NAN, 300);
    maps_shared::geom::Camera no_location = MakeCamera(0, 300);
    no_location.clear_location();
    // An empty serialisation means that no result field was set, not even frame_rendered.
    CHECK(f.renderer->Render(nan_heading, f.options).SerializeAsString().empty());
    CHECK(f.renderer->Render(no_location, f.options).SerializeAsString().empty());
    CHECK(f.platform.device.draws.empty());

    FakePlatform bare;
    bare.device_ready = false;
    auto renderer = api::Renderer::CreateRendererWithDefaults(&bare, false);
    renderer->OnSurfaceCreated();
    CHECK(renderer->Render(MakeCamera(0, 300), f.options).SerializeAsString().empty());
  }
  SUBCASE("needs more frames until the tiles in view are in") {
    Fixture f;
    f.Create(MakePhoto("a"));
    f.renderer->SetPhotos(Handle("a"));
    api::RenderResult preparing = f.Render();
    CHECK(preparing.frame_rendered());
    CHECK(preparing.needs_more_frames());
    f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
    CHECK(f.Render().needs_more_frames());  // root in, zoom-2 tiles asked for
    // The root stands in for each missing tile: four patches of 8 x 8 quads.
    REQUIRE(f.platform.device.draws.size() == 4);
    // Two triangles a quad without shared vertices, 384 in all.
    CHECK(f.platform.device.draws[0].vertices == 8 * 8 * 6);
    f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
    api::RenderResult done = f.Render();
    CHECK(done.frame_rendered());
    // Tested through has_ because the field is left unset, not set to false, once no further frame
    // is needed.
    CHECK_FALSE(done.has_needs_more_frames());
    CHECK_FALSE(done.has_rail_rendered());
    const auto& draws = f.platform.device.draws;
    // Four different textures show that the root no longer fills in for any of the patches.
    CHECK(std::set<uint32_t>{draws[0].texture, draws[1].texture, draws[2].texture, draws[3].texture}
              .size() == 4);
  }
}

TEST_CASE("the view asks for the root, then the tiles it meets at the zoom its screen needs") {
  struct Case {
    const char* name;
    float heading;
    int screen_height;
    bool hi_res_disabled;
    // Written as zoom/x/y. Zoom-2 columns are 90 degrees wide with north on the edge between 1 and
    // 2, so a view about 75 degrees wide meets columns 1 and 2 facing north, and 2 and 3 facing
    // east. The horizon is the edge between rows 0 and 1, so a level view meets both.
    std::vector<std::string> asked;
  };
  // The expected zooms follow from pixel rows per degree. The root has 128 rows over 180 degrees
  // (0.71), zoom 1 has 1.42 and zoom 2 has 2.84. A 40-pixel screen over 60 degrees needs 0.67,
  // which the root covers; 80 pixels need 1.33, so zoom 1; 300 pixels need 5, more than the photo
  // has, so its top zoom serves.
  const Case cases[] = {
      {"north, tall screen", 0, 300, false, {"0/0/0", "2/1/0", "2/2/0", "2/1/1", "2/2/1"}},
      {"east, tall screen", 90, 300, false, {"0/0/0", "2/2/0", "2/3/0", "2/2/1", "2/3/1"}},
      {"north, short screen", 0, 80, false, {"0/0/0", "1/0/0", "1/1/0"}},
      {"tiny screen", 0, 40, false, {"0/0/0"}},
      {"hi-res fetch disabled", 0, 300, true, {"0/0/0"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.Ready("a");
    f.renderer->SetPhotos(Handle("a"));
    f.options.set_photo_a_hi_res_fetch_disabled(c.hi_res_disabled);
    f.Render(c.heading, c.screen_height);
    std::vector<std::string> asked = f.platform.tiles.asked();
    // The root must be asked for first. The order among the other tiles is free, so only they are
    // sorted.
    std::sort(asked.begin() + 1, asked.end());
    std::vector<std::string> expected = c.asked;
    std::sort(expected.begin() + 1, expected.end());
    CHECK(asked == expected);
  }
}

TEST_CASE("the cache keeps fifty tile textures and frees all of them with the renderer") {
  // 2048 x 1024 in 128-pixel tiles: 128 tiles at the top zoom, 16 x 8.
  api::Photo big = MakePhoto("big");
  big.mutable_original_size()->set_width(2048);
  big.mutable_original_size()->set_height(1024);
  big.mutable_tile_size()->set_width(128);
  big.mutable_tile_size()->set_height(128);
  Fixture f;
  f.Create(big);
  f.platform.tiles.AnswerAll(2048, 1024, 128);
  f.Render();
  f.renderer->SetPhotos(Handle("big"));
  // A top-zoom tile spans 22.5 degrees, so one view meets 4 rows by 4 or 5 columns, at most 20
  // tiles and well within the limit. The full turn meets 16 columns by 4 rows, 64 tiles, which
  // cannot all stay.
  for (float heading = 0; heading < 360; heading += 20) {
    f.Render(heading, 900);
    f.platform.tiles.AnswerAll(2048, 1024, 128);
    // The frame before asked for the tiles; this one takes them over, and must hold the limit
    // without evicting what it draws.
    f.Render(heading, 900);
    CHECK(f.platform.device.live.size() <= 50u);
    // What the frame drew is still there.
    for (const auto& draw : f.platform.device.draws)
      CHECK(f.platform.device.live.count(draw.texture));
  }
  CHECK(f.platform.tiles.asked().size() > 60u);  // so some textures had to go
  f.renderer.reset();
  CHECK(f.platform.device.live.empty());
}

TEST_CASE("the performance report carries frame times once, then starts over") {
  Fixture f;
  f.Ready("a");
  f.Render();
  f.Render();
  api::PavoraPerformance first = f.renderer->GetPavoraPerformance();
  CHECK(first.has_frame_duration());
  // One frame from Ready() and the two drawn here.
  CHECK(first.frame_render_duration().sample_count() == 3);
  CHECK(first.has_field_5());
  CHECK_FALSE(first.field_5());
  // Reading the report emptied it, and no frame has run since.
  api::PavoraPerformance second = f.renderer->GetPavoraPerformance();
  CHECK_FALSE(second.has_frame_duration());
  CHECK_FALSE(second.has_frame_render_duration());
}

TEST_CASE("a camera turned towards a level point due east looks east at the horizon") {
  maps_shared::geom::Camera camera = MakeCamera(0, 300);
  camera.mutable_rotation()->set_tilt(10);
  maps_shared::geom::Location east;
  east.set_latitude(37);
  // About 9 metres away at this latitude, so near that the earth's curvature does not noticeably
  // lower the point below the horizon.
  east.set_longitude(-121.9999);
  east.set_altitude(10);
  maps_shared::geom::Camera turned = api::Renderer::ComputeRelativeOrientation(camera, east);
  CHECK(turned.rotation().heading() == doctest::Approx(90).epsilon(1e-4));
  CHECK(turned.rotation().tilt() == doctest::Approx(90).epsilon(1e-4));
  CHECK(turned.location().SerializeAsString() == camera.location().SerializeAsString());
}

}  // namespace
}  // namespace geo_imagery_viewer
