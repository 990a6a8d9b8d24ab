// The renderer against a fake platform: photo creation statuses, current photos, tile requests
// and answers, frame results, cache limits, frame timing, and a renderer without a tile service.

#include "geo/imagery/viewer/internal/model/camera.h"
#include "geo/imagery/viewer/render/api/renderer.h"
#include "geo/imagery/viewer/render/core/fake_platform_test_util.h"
#include "geo/imagery/viewer/render/core/photo_cache.h"
#include "geo/imagery/viewer/render/core/renderer_test_util.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"
#include "geo/imagery/viewer/render/core/ui_manager.h"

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

// Each case goes through the same path: creating a photo either refuses it on the spot or asks for
// the root tile, the fake service answers, and the next frame turns that answer into a status.
// Status 3 is the immediate refusal, 14 is a root tile that was missing or unusable, and 0 is
// success.
TEST_CASE(
    "a photo's callback runs once on the rendering thread with the outcome of its root tile") {
  api::Photo no_id = MakePhoto("");
  // MakePhoto("") fills in an id, so the field is cleared again. The id message stays present but
  // holds no id.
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
  // The reference is not const because each case's root image is moved out of the table when it is
  // answered.
  for (Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.Create(c.photo);
    // A refused photo gets its callback inside the creation call itself and never asks for a tile,
    // so there is no answer to give and no frame to draw.
    if (c.status == 3) {
      CHECK(f.done.statuses == std::vector<int>{3});
      CHECK(f.platform.tiles.pending() == 0);
      continue;
    }
    CHECK(f.done.statuses.empty());
    REQUIRE(f.platform.tiles.AnswerNext(0, std::move(c.root)));
    CHECK(f.done.statuses.empty());  // not before the next frame
    // The first frame delivers the outcome. The second is there to catch a callback that runs
    // again, which would put a second status in the list.
    f.Render();
    f.Render();
    CHECK(f.done.statuses == std::vector<int>{c.status});
    // The test thread is the one that calls Render, so its id must be the single one recorded.
    CHECK(f.done.threads == std::vector<std::thread::id>{std::this_thread::get_id()});
    // A failed tile's texture is never made; a good one's is the root's only texture.
    CHECK(f.platform.device.live.size() == (c.status == 0 ? 1u : 0u));
  }
}

TEST_CASE("current photos report not ready until their root tile arrives") {
  Fixture f;
  f.Create(MakePhoto("a"));
  f.Create(MakePhoto("b"));
  // The result reads as a mask of the photos still waiting: 3 with both missing their root tile, 1
  // with only the first one given and missing.
  CHECK(f.renderer->SetPhotos(Handle("a"), Handle("b")) == 3);
  CHECK(f.renderer->SetPhotos(Handle("a")) == 1);
  // A handle that was never created counts as not ready, just like a photo still loading, while
  // the empty second handle adds nothing to the result.
  CHECK(f.renderer->SetPhotos(Handle("unknown"), api::PhotoHandle{}) == 1);
  f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
  f.Render();
  CHECK(f.renderer->SetPhotos(Handle("a"), Handle("b")) == 0);
  // An empty handle leaves nothing to wait for, so showing no photo at all counts as ready.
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
  // Taken before the switch, this count covers what is already on the device. Photo A's four
  // requests are still unanswered and so are not in it.
  const size_t textures = f.platform.device.live.size();
  // The cancelling happens in this call and not in the next frame, because the count is checked
  // before anything is rendered.
  f.renderer->SetPhotos(Handle("b"));
  CHECK(f.platform.tiles.cancelled() == pending);
  // The host answers anyway, from another thread, while the renderer draws photo B.
  std::thread late([&] { f.platform.tiles.AnswerAll(kWidth, kHeight, kTile); });
  // These frames overlap with the answering thread, so answers may land before, during or after
  // any of them.
  for (int k = 0; k < 20; ++k) f.Render();
  late.join();
  // The thread may have finished before photo B's requests were made. Answering again after the
  // join covers those, so the final count does not depend on how the two threads interleaved.
  f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
  // Answers become textures only while a frame is drawn, so one more frame is needed before
  // counting. Had A's late tiles been kept, the count would have grown by eight and not four.
  f.Render();
  // B's own four tiles arrived; none of A's late ones became a texture.
  CHECK(f.platform.device.live.size() == textures + 4);
}

// doctest runs the whole case again for each subcase, so none of them sees the fixture or the
// draws of another.
TEST_CASE("a frame reports drawing, and further frames while tiles arrive") {
  SUBCASE("nothing without a device, a location or finite angles") {
    Fixture f;
    f.Ready("a");
    f.renderer->SetPhotos(Handle("a"));
    maps_shared::geom::Camera nan_heading = MakeCamera(NAN, 300);
    maps_shared::geom::Camera no_location = MakeCamera(0, 300);
    no_location.clear_location();
    // An empty serialization means that no field of the result was set, not even frame_rendered.
    // The caller can tell a skipped frame from one that was drawn but is incomplete.
    CHECK(f.renderer->Render(nan_heading, f.options).SerializeAsString().empty());
    CHECK(f.renderer->Render(no_location, f.options).SerializeAsString().empty());
    CHECK(f.platform.device.draws.empty());

    // The platform is declared before the renderer that holds its address, so it is destroyed
    // after it.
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
    // A frame counts as rendered even while the current photo has no tile at all. It is
    // needs_more_frames that keeps the caller drawing.
    CHECK(preparing.frame_rendered());
    CHECK(preparing.needs_more_frames());
    f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
    CHECK(f.Render().needs_more_frames());  // root in, zoom-2 tiles asked for
    // The root stands in for each missing tile: four patches of 8 x 8 quads.
    REQUIRE(f.platform.device.draws.size() == 4);
    // Each quad is two triangles of three vertices without sharing, so a patch has 8 x 8 x 6 = 384
    // vertices.
    CHECK(f.platform.device.draws[0].vertices == 8 * 8 * 6);
    f.platform.tiles.AnswerAll(kWidth, kHeight, kTile);
    api::RenderResult done = f.Render();
    CHECK(done.frame_rendered());
    // When nothing is left to do the field stays unset and is not set to false, which is why its
    // presence is checked and not its value.
    CHECK_FALSE(done.has_needs_more_frames());
    CHECK_FALSE(done.has_rail_rendered());
    const auto& draws = f.platform.device.draws;
    // Four different textures show that each patch now uses its own tile. With the root still
    // standing in, the set would hold fewer.
    CHECK(std::set<uint32_t>{draws[0].texture, draws[1].texture, draws[2].texture, draws[3].texture}
              .size() == 4);
    // A frame the surface drops is drawn again, though every tile is in.
    f.platform.device.presents = false;
    CHECK(f.Render().needs_more_frames());
    f.platform.device.presents = true;
    CHECK_FALSE(f.Render().has_needs_more_frames());
  }
}

// Tiles are named zoom/x/y. Zoom 2 is a grid of four columns and two rows, so turning by 90
// degrees moves the view by one column: columns 1 and 2 facing north become 2 and 3 facing east. A
// shorter screen settles for a coarser zoom, down to the root alone.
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
    // The root has to come first and stays in place. The order of the tiles after it is left open,
    // so both lists are sorted from the second entry on. Readying the photo has already asked for
    // the root, so there is a first entry to skip.
    std::sort(asked.begin() + 1, asked.end());
    std::vector<std::string> expected = c.asked;
    std::sort(expected.begin() + 1, expected.end());
    CHECK(asked == expected);
  }
}

// A photo of `width` x `height` cut into `tile`-pixel tiles.
api::Photo PyramidPhoto(const std::string& id, int width, int height, int tile) {
  // Only the two sizes differ from the usual test photo. A tile side of 0 is stored as given,
  // which lets a case check the renderer's own default.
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
  // The limits apply to the tile side and to the number of tiles. At full size, 524,288 x 262,144
  // pixels in 512-pixel tiles is a grid of 1,024 x 512, or 524,288 tiles, and is refused. The
  // panorama of 13,312 x 6,656 needs 26 x 13 = 338 and passes.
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
    // The fake service needs a real tile side to cut its images, so 0 is replaced by the 512 that
    // the renderer assumes. For a refused photo there is nothing to answer.
    f.platform.tiles.AnswerAll(c.width, c.height, c.tile > 0 ? c.tile : 512);
    f.Render();
    REQUIRE(f.done.statuses.size() == 1);
    CHECK(f.done.statuses[0] == c.status);
    // An accepted photo has asked for its root and nothing more, because it was never made the
    // current photo.
    CHECK(f.platform.tiles.asked().size() == (c.status == 0 ? 1u : 0u));
  }
}

// The bounds are inclusive: a photo at all four at once is accepted, and going one over any single
// bound is enough for status 3. Each failing case keeps its other values within bounds, so only
// one check can be the cause.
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
  // Two degrees spread over 2,000 pixels call for the finest zoom the pyramid has.
  zoomed_in.set_field_of_view_y(2);
  maps_shared::geom::Camera at_the_pole = MakeCamera(0, 2000);
  // Tile columns converge towards a pole, so a view there can touch many more of them than a level
  // one.
  at_the_pole.mutable_rotation()->set_tilt(0);
  const maps_shared::geom::Camera* cameras[] = {&level, &zoomed_in, &at_the_pole};
  SUBCASE("the selection, over pyramids the renderer refuses too") {
    // The renderer refuses tiles of 2 and 4 pixels, so this subcase calls the selection directly.
    // The bound then has to come from the selection itself and not from the check on creation.
    for (const int tile : {2, 4, 64, 512}) {
      CAPTURE(tile);
      const pano::Metadata metadata(PyramidPhoto("p", 8192, 4096, tile));
      for (const maps_shared::geom::Camera* camera : cameras) {
        const std::vector<pano::TileCoord> tiles =
            core::SelectTiles(metadata, model::Camera(*camera), false, core::kDefaultMaxTileBytes);
        // The root is always selected and comes on top of the per-frame bound, hence the extra
        // one. The unsigned literal also keeps the comparison with size() free of mixed signs.
        CHECK(tiles.size() <= core::kMaxTilesPerFrame + 1u);
        REQUIRE(tiles.front() == pano::TileCoord::Root());
        // One zoom, each tile once: a view over the bound comes from a coarser zoom whole.
        std::set<std::tuple<int, int, int>> distinct;
        for (const pano::TileCoord& t : tiles) {
          distinct.insert({t.zoom, t.x, t.y});
          // The address comparison skips the root, which has a zoom of its own. Any later element
          // implies that tiles[1] exists.
          if (&t != &tiles.front()) CHECK(t.zoom == tiles[1].zoom);
        }
        // The set drops repeated tiles, so equal sizes mean that no tile was selected twice.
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
        // The list of requests grows over the whole test, so one frame's share is the difference.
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
  // The pyramid is worked out from the photo's full size, so that each image gets the size its
  // tile has at its own zoom.
  const pano::TileSpec pyramid({width, height}, {tile, tile});
  const std::array<double, 2> scaled = pyramid.GetScaledImageSizePx(static_cast<int>(key.zoom()));
  auto image = std::make_unique<api::Image>();
  // Tiles at the right and bottom edges are cut short where the scaled photo ends. The root of a
  // 65,536 x 32,768 photo in 4,096-pixel tiles is 4096 wide but min(4096, 2048) = 2048 high. The
  // key must lie inside the grid of its zoom, or the size would come out as zero or less.
  image->width = std::min(tile, static_cast<int>(scaled[0]) - static_cast<int>(key.x()) * tile);
  image->height = std::min(tile, static_cast<int>(scaled[1]) - static_cast<int>(key.y()) * tile);
  image->pixels.assign(static_cast<size_t>(image->width) * image->height * 4, 128);
  return image;
}

int64_t LiveBytes(const testing::RecordingDevice& device) {
  int64_t bytes = 0;
  // Four bytes per pixel. Starting from int64_t makes the whole product 64 bits wide.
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
    // The service type's own three-number AnswerAll draws its images itself. The qualified name
    // reaches the base version, which takes a function from tile to image.
    auto answer = [&] {
      f.platform.tiles.FakeImageService::AnswerAll(
          [](const api::Tile& key) { return FlatTile(key, 8192, 4096, 512); });
    };
    answer();
    f.Render();
    f.renderer->SetPhotos(Handle("big"));
    for (float heading = 0; heading < 360; heading += 20) {
      // Tiles are asked for in this frame and become textures in the one after the answer, so the
      // budget is measured after the second, when the cache is fullest.
      f.Render(heading, 900);
      answer();
      f.Render(heading, 900);
      CHECK(LiveBytes(f.platform.device) <= core::kDefaultMaxTileBytes);
      // What the frame drew is still there.
      for (const auto& draw : f.platform.device.draws)
        CHECK(f.platform.device.live.count(draw.texture));
    }
    CHECK(f.platform.tiles.asked().size() > 60u);  // so some textures had to go
    // The platform outlives the renderer here, so its list of live textures can still be read
    // afterwards.
    f.renderer.reset();
    CHECK(f.platform.device.live.empty());
  }
  // A full tile takes 4096 x 4096 x 4 bytes = 64 MiB, more than the whole budget, so no finer tile
  // could ever be kept. The root is only half as high and takes 32 MiB.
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
      // Five degrees over 2,048 pixels would call for finer tiles by sharpness alone, so the
      // memory budget must be what holds the view at the root.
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
    // The root is 100 pixels wide, tile 1/0/0 is 110 and tile 2/1/0 is 121. At zoom 2 the last
    // term runs from 0 to 7, so it never reaches the next multiple of ten and the widths stay
    // distinct.
    return 100 + 10 * static_cast<int>(t.zoom()) + static_cast<int>(t.x() + 4 * t.y());
  };
  auto serve = [&](Fixture& f, const std::string& withheld) {
    f.platform.tiles.FakeImageService::AnswerAll([&](const api::Tile& t) {
      const std::string name =
          std::to_string(t.zoom()) + "/" + std::to_string(t.x()) + "/" + std::to_string(t.y());
      // A withheld tile is answered with null and not left pending, so the fallback is tested for
      // a tile that failed.
      return name == withheld ? nullptr : testing::SolidImage(width_of(t), 64, {9, 9, 9, 255});
    });
  };
  // The draws of the last frame whose texture is the image of width `width`, and the range of
  // their texture coordinates.
  struct Drawn {
    // The ranges start inverted, so the first vertex sets both ends. They stay inverted when
    // nothing was drawn with that width.
    int draws = 0;
    float u[2] = {1e9f, -1e9f};
    float v[2] = {1e9f, -1e9f};
  };
  auto drawn_with = [](const Fixture& f, int width) {
    Drawn out;
    for (const auto& draw : f.platform.device.draws) {
      // The lookup with at() throws if a draw names a texture that is no longer live, so a texture
      // freed too early fails the test here.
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
  // The coordinates are left at zero, so this is tile 1/0/0, and the root below it is 0/0/0.
  api::Tile parent;
  parent.set_zoom(1);
  api::Tile root;
  SUBCASE("its parent, loaded by a wider view before") {
    Fixture f;
    f.Create(MakePhoto("a"));
    serve(f, "");
    f.renderer->SetPhotos(Handle("a"));
    // This frame brings in the root and asks for the zoom 1 tiles. Without this step the parent
    // would never be loaded, and the root would have to stand in.
    f.Render(0, 80);  // zoom 1
    serve(f, "");
    f.Render(0, 300);  // zoom 2: 2/1/0, 2/2/0, 2/1/1 and 2/2/1
    serve(f, "2/1/0");
    f.Render(0, 300);
    // Tile 2/1/0 is the top right quarter of tile 1/0/0.
    const Drawn from_parent = drawn_with(f, width_of(parent));
    CHECK(from_parent.draws == 1);
    // Tile x = 1 is the right one of the two children in its row, giving u from 0.5 to 1, and y =
    // 0 is the upper row, giving v from 0 to 0.5.
    CHECK(from_parent.u[0] == doctest::Approx(0.5));
    CHECK(from_parent.u[1] == doctest::Approx(1));
    CHECK(from_parent.v[0] == doctest::Approx(0));
    CHECK(from_parent.v[1] == doctest::Approx(0.5));
    // The root is loaded too, but the parent is finer and must be preferred.
    CHECK(drawn_with(f, width_of(root)).draws == 0);
    CHECK(f.platform.device.draws.size() == 4u);
  }
  SUBCASE("the root, when nothing finer is in") {
    Fixture f;
    f.Create(MakePhoto("a"));
    serve(f, "");
    f.renderer->SetPhotos(Handle("a"));
    // Going straight to the tall screen skips zoom 1, so the root is the only loaded tile above
    // the missing one.
    f.Render(0, 300);
    serve(f, "2/1/0");
    f.Render(0, 300);
    // Tile 2/1/0 is the second of four columns, the upper of two rows, of the root.
    const Drawn from_root = drawn_with(f, width_of(root));
    CHECK(from_root.draws == 1);
    // Column 1 of four covers u from 1/4 to 2/4, and row 0 of two covers v up to 1/2.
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
  // The steps of seven degrees make two full turns, so the view also comes back to tiles whose
  // requests were withdrawn earlier.
  for (float heading = 0; heading < 720; heading += 7) {
    maps_shared::geom::Camera camera = MakeCamera(heading, 900);
    camera.set_field_of_view_y(40);
    const api::RenderResult result = f.renderer->Render(camera, f.options);
    // No answer is given inside this loop, so the view can never be complete.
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
  // The limit must actually be reached. Otherwise a renderer that asked for too few tiles would
  // pass the checks above.
  CHECK(most == static_cast<size_t>(core::kMaxTileRequestsInFlight));
  CHECK(f.platform.tiles.cancelled() > 100);
  // Once the server answers, the view fills in: nothing is left out for good.
  maps_shared::geom::Camera camera = MakeCamera(0, 900);
  camera.set_field_of_view_y(40);
  // About thirty tiles at no more than sixteen requests at a time take at least two rounds. Ten
  // leave room, including for tiles whose requests were withdrawn during the turn.
  for (int frame = 0; frame < 10; ++frame) {
    f.renderer->Render(camera, f.options);
    f.platform.tiles.AnswerAll(8192, 4096, 256);
  }
  // One more frame takes in the last answers. Only then can the result leave the field unset.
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
  // Two frames are drawn here and one while the photo was made ready, which gives three samples.
  CHECK(first.frame_render_duration().sample_count() == 3);
  // The field is set, with the value false. Presence is checked on its own because an unset field
  // would read as false too.
  CHECK(first.has_field_5());
  CHECK_FALSE(first.field_5());
  // Reading the report empties it, so a second call with no frame in between has no durations to
  // give.
  api::PavoraPerformance second = f.renderer->GetPavoraPerformance();
  CHECK_FALSE(second.has_frame_duration());
  CHECK_FALSE(second.has_frame_render_duration());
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
  // With no service to ask, the failure still waits for a frame and arrives as 14, the same status
  // as a root tile that could not be had.
  renderer->Render(MakeCamera(0, 300), api::RenderOptions());
  CHECK(done.statuses == std::vector<int>{14});
  renderer->RenderBlank(MakeCamera(0, 300));
  // This covers both the frame with the failed photo and the blank one drawn once the device was
  // there.
  CHECK(platform.device.draws.empty());
}

}  // namespace
}  // namespace geo_imagery_viewer
