// The renderer against a fake platform: photo creation statuses, current photos, tile requests
// and answers, frame results, cache limits and frame timing.

#include "geo/imagery/viewer/render/api/renderer.h"
#include "geo/imagery/viewer/render/core/fake_platform_test_util.h"
#include "geo/imagery/viewer/render/core/photo_cache.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"
#include "geo/imagery/viewer/render/core/ui_manager.h"
#include "geo/imagery/viewer/internal/model/camera.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <tuple>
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

TEST_CASE(
    "a photo's callback runs once on the rendering thread with the outcome of its root tile") {
  api::Photo no_id = MakePhoto("");
  no_id.mutable_id()->clear_id();
  api::Photo no_size = MakePhoto("p");
  no_size.mutable_original_size()->set_height(0);
  auto empty = std::make_unique<api::Image>();
  empty->width = 4;
  empty->height = 4;  // but no pixels
  struct Case {
    const char* name;
    api::Photo photo;
    std::unique_ptr<api::Image> root;  // the root tile's answer, when asked for
    int status;
  };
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
    if (c.status == 3) {
      CHECK(f.done.statuses == std::vector<int>{3});
      CHECK(f.platform.tiles.pending() == 0);
      continue;
    }
    CHECK(f.done.statuses.empty());
    REQUIRE(f.platform.tiles.AnswerNext(0, std::move(c.root)));
    CHECK(f.done.statuses.empty());  // not before the next frame
    f.Render();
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
  CHECK(f.renderer->SetPhotos(Handle("a"), Handle("b")) == 3);
  CHECK(f.renderer->SetPhotos(Handle("a")) == 1);
  CHECK(f.renderer->SetPhotos(Handle("unknown"), api::PhotoHandle{}) == 1);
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
    CHECK(f.platform.device.draws[0].vertices == 8 * 8 * 6);
    f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
    api::RenderResult done = f.Render();
    CHECK(done.frame_rendered());
    CHECK_FALSE(done.has_needs_more_frames());
    CHECK_FALSE(done.has_rail_rendered());
    const auto& draws = f.platform.device.draws;
    CHECK(std::set<uint32_t>{draws[0].texture, draws[1].texture, draws[2].texture, draws[3].texture}
              .size() == 4);
    // A frame the surface drops is drawn again, though every tile is in.
    f.platform.device.presents = false;
    CHECK(f.Render().needs_more_frames());
    f.platform.device.presents = true;
    CHECK_FALSE(f.Render().has_needs_more_frames());
  }
}

TEST_CASE("the view asks for the root, then the tiles it meets at the zoom its screen needs") {
  struct Case {
    const char* name;
    float heading;
    int screen_height;
    bool hi_res_disabled;
    std::vector<std::string> asked;
  };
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
    std::sort(asked.begin() + 1, asked.end());
    std::vector<std::string> expected = c.asked;
    std::sort(expected.begin() + 1, expected.end());
    CHECK(asked == expected);
  }
}

// A photo of `width` x `height` cut into `tile`-pixel tiles.
api::Photo PyramidPhoto(const std::string& id, int width, int height, int tile) {
  api::Photo photo = MakePhoto(id);
  photo.mutable_original_size()->set_width(width);
  photo.mutable_original_size()->set_height(height);
  photo.mutable_tile_size()->set_width(tile);
  photo.mutable_tile_size()->set_height(tile);
  return photo;
}

TEST_CASE("a photo whose tile pyramid no server cuts is refused before any tile is asked for") {
  struct Case {
    const char* name;
    int width, height, tile;
    int status;
  };
  const Case cases[] = {
      {"2-pixel tiles of an 8k photo", 8192, 4096, 2, 3},
      {"4-pixel tiles of an 8k photo", 8192, 4096, 4, 3},
      {"tiles just under the floor", 8192, 4096, pano::TileSpec::kMinTileSide - 1, 3},
      {"tiles at the floor", 8192, 4096, pano::TileSpec::kMinTileSide, 0},
      {"tiles over the ceiling", 8192, 4096, pano::TileSpec::kMaxTileSide + 1, 3},
      {"a million 512-pixel tiles", 1 << 19, 1 << 18, 512, 3},
      {"a full-size panorama", 13312, 6656, 512, 0},
      {"no tile size: 512 pixels", 8192, 4096, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.Create(PyramidPhoto("p", c.width, c.height, c.tile));
    f.platform.tiles.AnswerAll(c.width, c.height, c.tile > 0 ? c.tile : 512);
    f.Render();
    REQUIRE(f.done.statuses.size() == 1);
    CHECK(f.done.statuses[0] == c.status);
    CHECK(f.platform.tiles.asked().size() == (c.status == 0 ? 1u : 0u));
  }
}

TEST_CASE("a photo with more arrows or road labels than a frame walks is refused") {
  auto with = [](int arrows, size_t id_bytes, int labels, size_t text_bytes) {
    api::Photo photo = MakePhoto("p");
    for (int k = 0; k < arrows; ++k) {
      photo.add_nav_arrows()->mutable_id()->set_id(std::string(id_bytes, 'i'));
    }
    for (int k = 0; k < labels; ++k) {
      photo.add_road_labels()->set_text(std::string(text_bytes, 't'));
    }
    return photo;
  };
  struct Case {
    const char* name;
    api::Photo photo;
    int status;
  };
  const Case cases[] = {
      {"at every bound",
       with(api::kMaxNavArrows, api::kMaxPhotoIdBytes, api::kMaxRoadLabels,
            api::kMaxRoadLabelTextBytes),
       0},
      {"an arrow too many", with(api::kMaxNavArrows + 1, 22, 0, 0), 3},
      {"an arrow's id a byte too long", with(1, api::kMaxPhotoIdBytes + 1, 0, 0), 3},
      {"a road label too many", with(0, 0, api::kMaxRoadLabels + 1, 8), 3},
      {"a road name a byte too long", with(0, 0, 1, api::kMaxRoadLabelTextBytes + 1), 3},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    Fixture f;
    f.Create(c.photo);
    f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
    f.Render();
    REQUIRE(f.done.statuses.size() == 1);
    CHECK(f.done.statuses[0] == c.status);
  }
}

TEST_CASE("a frame selects a bounded number of tiles whatever the pyramid and the view") {
  maps_shared::geom::Camera level = MakeCamera(0, 2000);
  maps_shared::geom::Camera zoomed_in = MakeCamera(30, 2000);
  zoomed_in.set_field_of_view_y(2);
  maps_shared::geom::Camera at_the_pole = MakeCamera(0, 2000);
  at_the_pole.mutable_rotation()->set_tilt(0);
  const maps_shared::geom::Camera* cameras[] = {&level, &zoomed_in, &at_the_pole};
  SUBCASE("the selection, over pyramids the renderer refuses too") {
    for (const int tile : {2, 4, 64, 512}) {
      CAPTURE(tile);
      const pano::Metadata metadata(PyramidPhoto("p", 8192, 4096, tile));
      for (const maps_shared::geom::Camera* camera : cameras) {
        const std::vector<pano::TileCoord> tiles =
            core::SelectTiles(metadata, model::Camera(*camera), false, core::kDefaultMaxTileBytes);
        CHECK(tiles.size() <= core::kMaxTilesPerFrame + 1u);
        REQUIRE(tiles.front() == pano::TileCoord::Root());
        // One zoom, each tile once: a view over the bound comes from a coarser zoom whole.
        std::set<std::tuple<int, int, int>> distinct;
        for (const pano::TileCoord& t : tiles) {
          distinct.insert({t.zoom, t.x, t.y});
          if (&t != &tiles.front()) CHECK(t.zoom == tiles[1].zoom);
        }
        CHECK(distinct.size() == tiles.size());
        CHECK(tiles.size() > 1u);  // still finer than the root
      }
    }
  }
  SUBCASE("requests and draws of each frame, at the smallest tiles the renderer takes") {
    const int tile = pano::TileSpec::kMinTileSide;
    Fixture f;
    f.Create(PyramidPhoto("small", 8192, 4096, tile));
    f.platform.tiles.AnswerAll(8192, 4096, tile);
    f.Render();
    f.renderer->SetPhotos(Handle("small"));
    for (const maps_shared::geom::Camera* camera : cameras) {
      for (int frame = 0; frame < 2; ++frame) {
        const size_t asked_before = f.platform.tiles.asked().size();
        f.renderer->Render(*camera, f.options);
        CHECK(f.platform.tiles.asked().size() - asked_before <= core::kMaxTilesPerFrame + 0u);
        CHECK(f.platform.device.draws.size() <= core::kMaxTilesPerFrame + 0u);
        f.platform.tiles.AnswerAll(8192, 4096, tile);
      }
    }
  }
}

// An image of the tile's own size, quick to make: the cache counts its bytes, not its colours.
std::unique_ptr<api::Image> FlatTile(const api::Tile& key, int width, int height, int tile) {
  const pano::TileSpec pyramid({width, height}, {tile, tile});
  const std::array<double, 2> scaled = pyramid.GetScaledImageSizePx(static_cast<int>(key.zoom()));
  auto image = std::make_unique<api::Image>();
  image->width = std::min(tile, static_cast<int>(scaled[0]) - static_cast<int>(key.x()) * tile);
  image->height = std::min(tile, static_cast<int>(scaled[1]) - static_cast<int>(key.y()) * tile);
  image->pixels.assign(static_cast<size_t>(image->width) * image->height * 4, 128);
  return image;
}

int64_t LiveBytes(const testing::RecordingDevice& device) {
  int64_t bytes = 0;
  for (const auto& [texture, size] : device.live) bytes += int64_t{size[0]} * size[1] * 4;
  return bytes;
}

TEST_CASE("the cache keeps decoded tiles within its byte budget and frees all of them with the "
          "renderer") {
  SUBCASE("512-pixel tiles: the budget holds fifty") {
    // 8192 x 4096 in 512-pixel tiles: 128 tiles of 1 MiB decoded at the top zoom, 16 x 8.
    const api::Photo big = PyramidPhoto("big", 8192, 4096, 512);
    Fixture f;
    f.Create(big);
    auto answer = [&] {
      f.platform.tiles.FakeImageService::AnswerAll(
          [](const api::Tile& key) { return FlatTile(key, 8192, 4096, 512); });
    };
    answer();
    f.Render();
    f.renderer->SetPhotos(Handle("big"));
    for (float heading = 0; heading < 360; heading += 20) {
      f.Render(heading, 900);
      answer();
      f.Render(heading, 900);
      CHECK(LiveBytes(f.platform.device) <= core::kDefaultMaxTileBytes);
      // What the frame drew is still there.
      for (const auto& draw : f.platform.device.draws)
        CHECK(f.platform.device.live.count(draw.texture));
    }
    CHECK(f.platform.tiles.asked().size() > 60u);  // so some textures had to go
    f.renderer.reset();
    CHECK(f.platform.device.live.empty());
  }
  SUBCASE("4,096-pixel tiles, 64 MiB each: the root alone, whatever the view") {
    const api::Photo huge = PyramidPhoto("huge", 65536, 32768, 4096);
    Fixture f;
    f.Create(huge);
    f.platform.tiles.FakeImageService::AnswerAll(
        [](const api::Tile& key) { return FlatTile(key, 65536, 32768, 4096); });
    f.Render();
    f.renderer->SetPhotos(Handle("huge"));
    for (float heading = 0; heading < 360; heading += 45) {
      maps_shared::geom::Camera camera = MakeCamera(heading, 2048);
      camera.set_field_of_view_y(5);
      f.renderer->Render(camera, f.options);
    }
    CHECK(f.platform.tiles.asked() == std::vector<std::string>{"0/0/0"});
    CHECK(LiveBytes(f.platform.device) == int64_t{4096} * 2048 * 4);
  }
}

TEST_CASE("a tile not in yet is drawn from the finest loaded tile above it") {
  // Every tile's image gets a width of its own, so that a texture tells which tile it is.
  auto width_of = [](const api::Tile& t) {
    return 100 + 10 * static_cast<int>(t.zoom()) + static_cast<int>(t.x() + 4 * t.y());
  };
  auto serve = [&](Fixture& f, const std::string& withheld) {
    f.platform.tiles.FakeImageService::AnswerAll([&](const api::Tile& t) {
      const std::string name =
          std::to_string(t.zoom()) + "/" + std::to_string(t.x()) + "/" + std::to_string(t.y());
      return name == withheld ? nullptr : testing::SolidImage(width_of(t), 64, {9, 9, 9, 255});
    });
  };
  // The draws of the last frame whose texture is the image of width `width`, and the range of
  // their texture coordinates.
  struct Drawn {
    int draws = 0;
    float u[2] = {1e9f, -1e9f};
    float v[2] = {1e9f, -1e9f};
  };
  auto drawn_with = [](const Fixture& f, int width) {
    Drawn out;
    for (const auto& draw : f.platform.device.draws) {
      if (f.platform.device.live.at(draw.texture)[0] != width) continue;
      ++out.draws;
      for (const api::MeshVertex& vertex : draw.mesh) {
        out.u[0] = std::min(out.u[0], vertex.u);
        out.u[1] = std::max(out.u[1], vertex.u);
        out.v[0] = std::min(out.v[0], vertex.v);
        out.v[1] = std::max(out.v[1], vertex.v);
      }
    }
    return out;
  };
  api::Tile parent;
  parent.set_zoom(1);
  api::Tile root;
  SUBCASE("its parent, loaded by a wider view before") {
    Fixture f;
    f.Create(MakePhoto("a"));
    serve(f, "");
    f.renderer->SetPhotos(Handle("a"));
    f.Render(0, 80);  // zoom 1
    serve(f, "");
    f.Render(0, 300);  // zoom 2: 2/1/0, 2/2/0, 2/1/1 and 2/2/1
    serve(f, "2/1/0");
    f.Render(0, 300);
    // Tile 2/1/0 is the top right quarter of tile 1/0/0.
    const Drawn from_parent = drawn_with(f, width_of(parent));
    CHECK(from_parent.draws == 1);
    CHECK(from_parent.u[0] == doctest::Approx(0.5));
    CHECK(from_parent.u[1] == doctest::Approx(1));
    CHECK(from_parent.v[0] == doctest::Approx(0));
    CHECK(from_parent.v[1] == doctest::Approx(0.5));
    CHECK(drawn_with(f, width_of(root)).draws == 0);
    CHECK(f.platform.device.draws.size() == 4u);
  }
  SUBCASE("the root, when nothing finer is in") {
    Fixture f;
    f.Create(MakePhoto("a"));
    serve(f, "");
    f.renderer->SetPhotos(Handle("a"));
    f.Render(0, 300);
    serve(f, "2/1/0");
    f.Render(0, 300);
    // Tile 2/1/0 is the second of four columns, the upper of two rows, of the root.
    const Drawn from_root = drawn_with(f, width_of(root));
    CHECK(from_root.draws == 1);
    CHECK(from_root.u[0] == doctest::Approx(0.25));
    CHECK(from_root.u[1] == doctest::Approx(0.5));
    CHECK(from_root.v[1] == doctest::Approx(0.5));
    CHECK(f.platform.device.draws.size() == 4u);
  }
}

TEST_CASE("requests the view has left are withdrawn, and at most sixteen are out at once") {
  // 8192 x 4096 in 256-pixel tiles: zoom 5 is a 32 x 16 grid, of which the view needs about
  // thirty; turning on a silent server, it leaves tiles behind every frame.
  Fixture f;
  f.Create(PyramidPhoto("p", 8192, 4096, 256));
  f.platform.tiles.AnswerAll(8192, 4096, 256);
  f.Render();
  f.renderer->SetPhotos(Handle("p"));
  const pano::Metadata metadata(PyramidPhoto("p", 8192, 4096, 256));
  size_t most = 0;
  for (float heading = 0; heading < 720; heading += 7) {
    maps_shared::geom::Camera camera = MakeCamera(heading, 900);
    camera.set_field_of_view_y(40);
    const api::RenderResult result = f.renderer->Render(camera, f.options);
    CHECK(result.needs_more_frames());
    const std::vector<api::Tile> held = f.platform.tiles.held();
    most = std::max(most, held.size());
    CHECK(held.size() <= static_cast<size_t>(core::kMaxTileRequestsInFlight));
    // Each request still out is of a tile this frame selected.
    std::set<std::tuple<int, int, int>> selected;
    for (const pano::TileCoord& t :
         core::SelectTiles(metadata, model::Camera(camera), false, core::kDefaultMaxTileBytes)) {
      selected.insert({t.zoom, t.x, t.y});
    }
    for (const api::Tile& t : held) {
      CHECK(selected.count(
          {static_cast<int>(t.zoom()), static_cast<int>(t.x()), static_cast<int>(t.y())}));
    }
  }
  CHECK(most == static_cast<size_t>(core::kMaxTileRequestsInFlight));
  CHECK(f.platform.tiles.cancelled() > 100);
  // Once the server answers, the view fills in: nothing is left out for good.
  maps_shared::geom::Camera camera = MakeCamera(0, 900);
  camera.set_field_of_view_y(40);
  for (int frame = 0; frame < 10; ++frame) {
    f.renderer->Render(camera, f.options);
    f.platform.tiles.AnswerAll(8192, 4096, 256);
  }
  CHECK_FALSE(f.renderer->Render(camera, f.options).has_needs_more_frames());
  CHECK(f.platform.tiles.held().empty());
}

TEST_CASE("the performance report carries frame times once, then starts over") {
  Fixture f;
  f.Ready("a");
  f.Render();
  f.Render();
  api::PavoraPerformance first = f.renderer->GetPavoraPerformance();
  CHECK(first.has_frame_duration());
  CHECK(first.frame_render_duration().sample_count() == 3);
  CHECK(first.has_field_5());
  CHECK_FALSE(first.field_5());
  api::PavoraPerformance second = f.renderer->GetPavoraPerformance();
  CHECK_FALSE(second.has_frame_duration());
  CHECK_FALSE(second.has_frame_render_duration());
}

TEST_CASE("a camera turned towards a level point due east looks east at the horizon") {
  maps_shared::geom::Camera camera = MakeCamera(0, 300);
  camera.mutable_rotation()->set_tilt(10);
  maps_shared::geom::Location east;
  east.set_latitude(37);
  east.set_longitude(-121.9999);
  east.set_altitude(10);
  maps_shared::geom::Camera turned = api::Renderer::ComputeRelativeOrientation(camera, east);
  CHECK(turned.rotation().heading() == doctest::Approx(90).epsilon(1e-4));
  CHECK(turned.rotation().tilt() == doctest::Approx(90).epsilon(1e-4));
  CHECK(turned.location().SerializeAsString() == camera.location().SerializeAsString());
}

// A photo with a navigation arrow due north, one towards a location due east, one with neither
// heading nor location, and a 2 x 1 click-to-go map whose west half leads to "west".
api::Photo PhotoWithArrows() {
  api::Photo photo = MakePhoto("arrows");
  auto* north = photo.add_nav_arrows();
  north->mutable_id()->set_id("north");
  north->set_heading(0);
  north->mutable_location()->set_latitude(37.0001);
  north->mutable_location()->set_longitude(-122);
  auto* east = photo.add_nav_arrows();
  east->mutable_id()->set_id("east");
  east->mutable_location()->set_latitude(37);
  east->mutable_location()->set_longitude(-121.9999);
  photo.add_nav_arrows()->mutable_id()->set_id("nowhere");
  auto* map = photo.mutable_click_to_go_map();
  map->mutable_map()->set_data(std::string("\x01\x05", 2));
  map->mutable_map()->mutable_size()->set_width(2);
  map->mutable_map()->mutable_size()->set_height(1);
  map->add_target()->set_id("unused");
  map->add_target()->set_id("west");
  return photo;
}

// The pixel of `camera` showing the model point of `chevron` at (x, y) in its ground frame.
std::array<float, 2> PixelOf(const core::Chevron& chevron, const pano::Metadata& metadata,
                             const maps_shared::geom::Camera& message, double x, double y) {
  const model::Camera camera(message);
  const math::Vector3d pmc = chevron.centre + chevron.right * x + chevron.ahead * y;
  const math::Vector3d world = metadata.pose.matrix_world_from_pmc().TransformAffine(pmc);
  const std::array<double, 4> clip = core::ClipOf(camera, world);
  return {static_cast<float>((clip[0] / clip[3] + 1) / 2 * camera.width()),
          static_cast<float>((1 - clip[1] / clip[3]) / 2 * camera.height())};
}

TEST_CASE("navigation chevrons follow their heading, else the heading to their photo") {
  const pano::Metadata metadata(PhotoWithArrows());
  const std::vector<core::Chevron> chevrons = core::UiManager::NavArrows(metadata);
  REQUIRE(chevrons.size() == 2);  // the arrow with no heading and no location is skipped
  CHECK(chevrons[0].id.id() == "north");
  CHECK(chevrons[1].id.id() == "east");
  // Level photo: model y is north, x east, z up; the centre lies on the ground ahead.
  for (const auto& [chevron, x, y] :
       {std::tuple{&chevrons[0], 0.0, 1.0}, std::tuple{&chevrons[1], 1.0, 0.0}}) {
    CHECK(chevron->ahead.x == doctest::Approx(x).epsilon(1e-3));
    CHECK(chevron->ahead.y == doctest::Approx(y).epsilon(1e-3));
    CHECK(chevron->centre.z == doctest::Approx(-metadata.ground_height));
    CHECK(chevron->centre.Dot(chevron->ahead) == doctest::Approx(2.4));
  }
}

TEST_CASE("navigation arrows are drawn and picked with the tilt their photo allows") {
  struct Case {
    const char* name;
    pano::OverlayConfig config;
    bool with_rotation;
    float tilt;
    float clamped;
  };
  const pano::OverlayConfig sphere =
      pano::OverlayConfig::ForProjection(api::PROJECTION_FORMAT_SPHERICAL);
  const pano::OverlayConfig flat =
      pano::OverlayConfig::ForProjection(api::PROJECTION_FORMAT_LINEAR);
  for (const Case& c :
       {Case{"sphere, above", sphere, true, 200, 180},
        Case{"sphere, inside", sphere, true, 100, 100}, Case{"flat, low", flat, true, 10, 45},
        Case{"flat, high", flat, true, 120, 45}, Case{"flat, no rotation", flat, false, 0, 45}}) {
    CAPTURE(c.name);
    maps_shared::geom::Camera camera = MakeCamera(0, 300);
    if (c.with_rotation) {
      camera.mutable_rotation()->set_tilt(c.tilt);
    } else {
      camera.clear_rotation();
    }
    const maps_shared::geom::Camera out =
        core::UiManager::ClampCameraForNavArrows(camera, c.config);
    CHECK(out.rotation().has_tilt());
    CHECK(out.rotation().tilt() == c.clamped);
  }

  Fixture f;
  f.Create(PhotoWithArrows());
  f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
  f.Render();
  f.renderer->SetPhotos(Handle("arrows"));
  f.options.set_ui_nav_arrow_opacity(0.5f);
  maps_shared::geom::Camera down = MakeCamera(0, 300);
  down.mutable_rotation()->set_tilt(30);  // looking down at the ground ahead
  api::RenderResult drawn = f.renderer->Render(down, f.options);
  CHECK(drawn.nav_arrows_rendered());
  CHECK(f.platform.device.draws.back().opacity == 0.5f);
  CHECK(f.platform.device.draws.back().vertices == 2 * 12);

  const pano::Metadata metadata(PhotoWithArrows());
  const std::vector<core::Chevron> chevrons = core::UiManager::NavArrows(metadata);
  const auto on_arm = PixelOf(chevrons[0], metadata, down, -0.2, -0.05);
  const auto between_arms = PixelOf(chevrons[0], metadata, down, 0, -0.3);
  const auto looking_west = std::array<float, 2>{1, 150};
  maps_shared::geom::Camera west = down;
  west.mutable_rotation()->set_heading(270);
  west.mutable_rotation()->set_tilt(90);
  struct Pick {
    const char* name;
    const maps_shared::geom::Camera* camera;
    std::array<float, 2> pixel;
    int mask;
    int kind;  // 0: nothing
    std::string id;
  };
  const Pick picks[] = {
      {"chevron", &down, on_arm, 1 | 2, 1, "north"},
      {"between the arms", &down, between_arms, 1, 0, ""},
      // Just left of north: the west half of the click-to-go map.
      {"chevron, arrows not asked for", &down, on_arm, 2 | 4, 2, "west"},
      {"west half of the map", &west, looking_west, 1 | 2, 2, "west"},
      {"west half, only other kinds", &west, looking_west, 4 | 8 | 16, 0, ""},
  };
  for (const Pick& p : picks) {
    const std::string name = p.name;
    CAPTURE(name);
    const api::ClickResult hit =
        f.renderer->FindClickTarget(*p.camera, p.pixel[0], p.pixel[1], p.mask, f.options);
    CHECK(static_cast<int>(hit.intersection()) == p.kind);
    CHECK(hit.has_intersection() == (p.kind != 0));
    CHECK(hit.id().id() == p.id);
    if (p.kind == 1) CHECK(hit.location().location().latitude() == doctest::Approx(37.0001));
  }

  SUBCASE("hidden arrows are neither drawn nor picked") {
    f.options.set_hide_nav_arrows(true);
    CHECK_FALSE(f.renderer->Render(down, f.options).has_nav_arrows_rendered());
    CHECK_FALSE(
        f.renderer->FindClickTarget(down, on_arm[0], on_arm[1], 1, f.options).has_intersection());
  }
  SUBCASE("a camera with NaN angles picks nothing") {
    maps_shared::geom::Camera nan_tilt = down;
    nan_tilt.mutable_rotation()->set_tilt(NAN);
    CHECK_FALSE(f.renderer->FindClickTarget(nan_tilt, on_arm[0], on_arm[1], 3, f.options)
                    .has_intersection());
  }
}

TEST_CASE("tap feedback grows a ring that fades as it does") {
  Fixture f;
  f.Ready("a");
  f.renderer->SetPhotos(Handle("a"));
  f.renderer->SetTapFeedbackCenter(MakeCamera(0, 300), 200, 150);
  struct Case {
    float progress;
    bool drawn;
  };
  for (const Case& c : {Case{0.25f, true}, Case{1, false}}) {
    CAPTURE(c.progress);
    f.options.mutable_tap_feedback()->set_progress(c.progress);
    f.Render();
    const auto& draws = f.platform.device.draws;
    const bool ring = !draws.empty() && draws.back().vertices == 32 * 6;
    CHECK(ring == c.drawn);
    if (c.drawn) CHECK(draws.back().opacity == doctest::Approx(0.75));
  }
  // The ring's outer radius is the min-to-max interpolation, in pixels at its depth.
  const pano::Metadata metadata(MakePhoto("a"));
  const std::vector<api::MeshVertex> ring =
      core::UiManager::TapRing(metadata, model::Camera(MakeCamera(0, 300)), 200, 150, 100);
  REQUIRE(ring.size() == 32 * 6);
  const math::Vector3d outer{ring[1].x, ring[1].y, ring[1].z};
  // The screen's centre looks north along the model's y axis.
  const double depth = metadata.depth_map.GetDepth({0.5, 0.5});
  const math::Vector3d centre{0, depth, 0};
  const double expected = 100 * depth * 2 * std::tan(std::numbers::pi / 6) / 300;
  CHECK((outer - centre).Norm() == doctest::Approx(expected).epsilon(1e-3));
  f.renderer->RemoveTapFeedback();
  f.options.mutable_tap_feedback()->set_progress(0);
  f.Render();
  CHECK(f.platform.device.draws.back().vertices != 32 * 6);
}

TEST_CASE(
    "icons are drawn in front of the camera, picked nearest first and changed field by field") {
  Fixture f;
  api::IconManager* icons = f.renderer->GetIconManager();
  // Ahead on the screen's centre line at about 55 and 110 metres, behind, and far to the east.
  api::IconHandle near = icons->AddIcon(37.0005, -122, 10, int64_t{1});
  api::IconHandle far = icons->AddIcon(37.001, -122, 10, int64_t{2});
  api::IconHandle behind = icons->AddIcon(36.9995, -122, 10, int64_t{1});
  api::IconHandle aside = icons->AddIcon(37, -121.999, 10, int64_t{1});
  api::IconHandle by_url = icons->AddIcon(37.0005, -122.0001, 10, "https://example.invalid/a.png");
  CHECK(icons->AddIcon(37, -122, 10, "") == nullptr);
  CHECK(icons->AddIcon(NAN, -122, 10, int64_t{3}) == nullptr);
  REQUIRE(near != nullptr);
  REQUIRE(by_url != nullptr);

  f.Render();
  // The sprite of a URL goes to the icon service as its key; nothing downloads it.
  const auto asked = f.platform.icons.keys();
  REQUIRE(asked.size() == 3);  // resource ids 1 and 2, and the URL
  CHECK(asked[2].url() == "https://example.invalid/a.png");
  CHECK(asked[2].resource_id() == by_url->resource_id());
  f.platform.icons.AnswerAll([](const api::IconSource& key) {
    return key.has_url() ? nullptr : testing::SolidImage(20, 20, {255, 0, 0, 255});
  });
  CHECK(f.Render().icons_rendered());
  std::vector<api::IconHandle> rendered = icons->RenderedIcons();
  std::sort(rendered.begin(), rendered.end());
  std::vector<api::IconHandle> expected{near, far};
  std::sort(expected.begin(), expected.end());
  CHECK(rendered == expected);  // not behind, aside, or the URL sprite that never came

  const maps_shared::geom::Camera camera = MakeCamera(0, 300);
  CHECK(icons->Pick(camera, 200, 150, 0) == near);
  CHECK(icons->PickWithGeoidOffset(camera, 200, 150, 0, 30) == near);
  CHECK(icons->MultiPick(camera, 200, 150, 0) == std::vector<api::IconHandle>{near, far});
  CHECK(icons->Pick(camera, 240, 150, 0) == nullptr);  // beside both 20-pixel sprites
  CHECK(icons->Pick(camera, 240, 150, 90) == near);    // within a finger's reach
  std::vector<api::IconHandle> on_screen = icons->PickScreen(camera);
  std::sort(on_screen.begin(), on_screen.end());
  std::vector<api::IconHandle> in_view{near, far, by_url};  // not `behind` or `aside`
  std::sort(in_view.begin(), in_view.end());
  CHECK(on_screen == in_view);
  CHECK(behind != nullptr);
  CHECK(aside != nullptr);

  api::IconOptions fade;
  fade.set_opacity(0.5f);
  icons->UpdateIcon(near, fade);
  api::IconOptions move;
  move.set_latitude(37.002);
  move.mutable_label()->mutable_text()->set_text("cafe");
  icons->UpdateIcon(near, move);
  CHECK(near->opacity() == 0.5f);
  CHECK(near->latitude() == 37.002);
  CHECK(near->longitude() == -122);
  CHECK(near->scale() == 1);
  CHECK(near->resource_id() == 1);
  CHECK(near->label().text().text() == "cafe");
  // Now farther than the other one.
  CHECK(icons->Pick(camera, 200, 150, 0) == far);

  icons->DeleteIcon(far);
  CHECK(icons->Pick(camera, 200, 150, 0) == near);
  icons->ClearIcons();
  CHECK(icons->PickScreen(camera).empty());
}

TEST_CASE("a new context releases the icons' sprite textures before their label textures") {
  Fixture f;
  api::IconManager* icons = f.renderer->GetIconManager();
  for (int k = 0; k < 3; ++k) {
    api::IconHandle icon = icons->AddIcon(37.0005 + k * 0.0001, -122, 10, int64_t{10 - k});
    api::IconOptions label;
    label.mutable_label()->mutable_text()->set_text("label " + std::to_string(k));
    icons->UpdateIcon(icon, label);
  }
  f.Render();
  f.platform.icons.AnswerAll(
      [](const api::IconSource&) { return testing::SolidImage(20, 20, {255, 0, 0, 255}); });
  f.Render();
  f.platform.texts.AnswerAll(
      [](const api::Text&) { return testing::SolidImage(30, 10, {0, 0, 0, 255}); });
  f.Render();
  const auto live = f.platform.device.live;
  f.renderer->OnSurfaceCreated();
  const auto& released = f.platform.device.released;
  REQUIRE(released.size() == 6);
  for (size_t k = 0; k < released.size(); ++k) {
    CAPTURE(k);
    CHECK(live.at(released[k])[0] == (k < 3 ? 20 : 30));
  }
}

// An image that counts the live ones, to see what the renderer still holds.
struct CountedImage final : api::Image {
  static inline int live = 0;
  CountedImage(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * h * 4, 200);
    ++live;
  }
  ~CountedImage() override { --live; }
};

// Icons 0 .. count-1, each with a sprite and a label of its own.
std::vector<api::IconHandle> AddLabelledIcons(api::IconManager* icons, int count) {
  std::vector<api::IconHandle> handles;
  for (int k = 0; k < count; ++k) {
    api::IconHandle icon = icons->AddIcon(37.0005 + k * 0.00001, -122, 10, int64_t{100 + k});
    api::IconOptions label;
    label.mutable_label()->mutable_text()->set_text("label " + std::to_string(k));
    icons->UpdateIcon(icon, label);
    handles.push_back(icon);
  }
  return handles;
}

// Serves every pending sprite and label with counted images and draws twice, so that both are
// on the screen.
void ServeOverlays(Fixture& f) {
  f.Render();
  f.platform.icons.AnswerAll(
      [](const api::IconSource&) { return std::make_unique<CountedImage>(20, 20); });
  f.Render();
  f.platform.texts.AnswerAll(
      [](const api::Text&) { return std::make_unique<CountedImage>(30, 10); });
  f.Render();
}

TEST_CASE("deleted icons give back their sprites and labels; a road label drawn stays") {
  Fixture f;
  api::Photo photo = MakePhoto("roads");
  photo.add_road_labels()->set_text("Main St");
  f.Create(photo);
  f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
  f.renderer->SetPhotos(Handle("roads"));
  f.options.set_photo_a_hi_res_fetch_disabled(true);
  f.options.set_road_label_opacity(1);
  api::IconManager* icons = f.renderer->GetIconManager();
  const std::vector<api::IconHandle> handles = AddLabelledIcons(icons, 20);
  ServeOverlays(f);
  REQUIRE(CountedImage::live == 41);
  const size_t photo_textures = 1;
  REQUIRE(f.platform.device.live.size() == photo_textures + 41);

  SUBCASE("one by one") {
    for (api::IconHandle icon : handles) icons->DeleteIcon(icon);
  }
  SUBCASE("all at once") {
    icons->ClearIcons();
  }
  f.Render();
  CHECK(CountedImage::live == 1);
  CHECK(f.platform.device.live.size() == photo_textures + 1);
  f.Render();
  CHECK(f.platform.texts.keys().size() == 21);  // the road label was not asked for again
}

TEST_CASE("the road labels of a photo no longer shown are released") {
  Fixture f;
  f.options.set_photo_a_hi_res_fetch_disabled(true);
  f.options.set_road_label_opacity(1);
  for (const char* id : {"main", "side"}) {
    api::Photo photo = MakePhoto(id);
    photo.add_road_labels()->set_text(std::string(id) + " street");
    f.Create(photo);
  }
  f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
  f.renderer->SetPhotos(Handle("main"));
  ServeOverlays(f);
  REQUIRE(CountedImage::live == 1);
  f.renderer->SetPhotos(Handle("side"));
  ServeOverlays(f);
  CHECK(CountedImage::live == 1);  // the side street's label only
  CHECK(f.platform.texts.keys().size() == 2);
}

TEST_CASE("clearing the cache releases the overlay textures and what no icon refers to") {
  Fixture f;
  api::IconManager* icons = f.renderer->GetIconManager();
  const std::vector<api::IconHandle> handles = AddLabelledIcons(icons, 2);
  ServeOverlays(f);
  REQUIRE(f.platform.device.live.size() == 4);
  // Deleted, and no frame drawn since.
  icons->DeleteIcon(handles[1]);
  f.renderer->ClearCache();
  CHECK(f.platform.device.live.empty());
  CHECK(CountedImage::live == 2);
  // The remaining icon draws again from the images it kept, without asking for them.
  CHECK(f.Render().icons_rendered());
  CHECK(f.platform.device.live.size() == 2);
  CHECK(f.platform.icons.keys().size() == 2);
  f.renderer.reset();
  CHECK(CountedImage::live == 0);
}

TEST_CASE("road labels lie flat on the ground along their road") {
  Fixture f;
  api::Photo photo = MakePhoto("roads");
  auto* label = photo.add_road_labels();
  label->set_text("Main St");
  label->set_heading(90);
  f.Create(photo);
  f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
  f.Render();
  f.renderer->SetPhotos(Handle("roads"));
  f.options.set_photo_a_hi_res_fetch_disabled(true);
  f.options.set_road_label_opacity(0.8f);
  f.Render();
  const auto asked = f.platform.texts.keys();
  REQUIRE(asked.size() == 1);
  CHECK(asked[0].text() == "Main St");
  f.platform.texts.AnswerAll(
      [](const api::Text&) { return testing::SolidImage(40, 10, {255, 255, 255, 255}); });
  f.Render();
  const auto& quad = f.platform.device.draws.back();
  REQUIRE(quad.vertices == 6);
  CHECK(quad.opacity == 0.8f);
  const pano::Metadata metadata(photo);
  float min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  for (const api::MeshVertex& v : quad.mesh) {
    CHECK(v.z == doctest::Approx(-metadata.ground_height));
    min_x = std::min(min_x, v.x);
    max_x = std::max(max_x, v.x);
    min_y = std::min(min_y, v.y);
    max_y = std::max(max_y, v.y);
  }
  // Due east of a level photo: long along x, four times as long as it is wide.
  CHECK(max_x - min_x == doctest::Approx(4 * (max_y - min_y)).epsilon(1e-3));
  CHECK(min_x > 0);

  f.options.set_road_label_opacity(0);
  f.Render();
  CHECK(f.platform.device.draws.back().vertices != 6);
}

TEST_CASE("an unusable sprite leaves its icon undrawn and makes no texture") {
  auto no_pixels = testing::SolidImage(8, 8, {1, 2, 3, 255});
  no_pixels->pixels.pop_back();
  struct Case {
    const char* name;
    std::unique_ptr<api::Image> sprite;
    bool drawn;
  };
  Case cases[] = {
      {"usable", testing::SolidImage(8, 8, {1, 2, 3, 255}), true},
      {"null", nullptr, false},
      {"short of pixels", std::move(no_pixels), false},
      {"wider than any sprite", testing::SolidImage(5000, 1, {1, 2, 3, 255}), false},
  };
  for (Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.renderer->GetIconManager()->AddIcon(37.0005, -122, 10, int64_t{1});
    f.Render();
    REQUIRE(f.platform.icons.AnswerNext([](const api::IconSource&) { return true; },
                                        std::move(c.sprite)));
    CHECK(f.Render().has_icons_rendered() == c.drawn);
    CHECK(f.platform.device.live.size() == (c.drawn ? 1u : 0u));
  }
}

TEST_CASE("without a tile service a photo fails, and a blank frame draws nothing") {
  FakePlatform platform;
  platform.tiles_ready = false;
  auto renderer = api::Renderer::CreateRendererWithDefaults(&platform, false);
  renderer->RenderBlank(MakeCamera(0, 300));  // no device taken yet: nothing happens
  renderer->OnSurfaceCreated();
  Completions done;
  renderer->CreatePhoto(MakePhoto("p"), std::make_unique<Recorder>(&done));
  renderer->SetPhotos(Handle("p"));
  renderer->Render(MakeCamera(0, 300), api::RenderOptions());
  CHECK(done.statuses == std::vector<int>{14});
  renderer->RenderBlank(MakeCamera(0, 300));
  CHECK(platform.device.draws.empty());
}

}  // namespace
}  // namespace geo_imagery_viewer
