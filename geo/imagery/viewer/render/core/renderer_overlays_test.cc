// The renderer's overlays against a fake platform: the camera's view direction, navigation
// chevrons and arrows and their picking, the tap-feedback ring, icons with their sprites and
// labels, and road labels.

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

// Checks the overlays by what reaches the fake platform: draw calls with their vertex counts and
// opacities, textures live and released, and keys asked of the icon and text services. Images
// arrive only when a test answers the pending requests, so cases usually render, answer and render
// again. The last draw is told apart by its size: 12 vertices a chevron, 6 for a road label, 32 *
// 6 for the tap ring. Expected positions come from metadata the tests build themselves from the
// same photo.
TEST_CASE("a camera turned towards a level point due east looks east at the horizon") {
  maps_shared::geom::Camera camera = MakeCamera(0, 300);
  // Starts far from the expected 90, so that a tilt left unchanged would fail.
  camera.mutable_rotation()->set_tilt(10);
  maps_shared::geom::Location east;
  east.set_latitude(37);
  // About 9 metres away at this latitude, where the earth's curvature lowers a level target by
  // only about 0.00004 degrees, well within the tolerance below.
  east.set_longitude(-121.9999);
  east.set_altitude(10);
  maps_shared::geom::Camera turned = api::Renderer::ComputeRelativeOrientation(camera, east);
  CHECK(turned.rotation().heading() == doctest::Approx(90).epsilon(1e-4));
  CHECK(turned.rotation().tilt() == doctest::Approx(90).epsilon(1e-4));
  // Turning must not move the camera, so the locations have to match byte for byte.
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
  // No heading is set, so it has to be computed from the photo's location to this one.
  east->mutable_location()->set_latitude(37);
  east->mutable_location()->set_longitude(-121.9999);
  photo.add_nav_arrows()->mutable_id()->set_id("nowhere");
  auto* map = photo.mutable_click_to_go_map();
  map->mutable_map()->set_data(std::string("\x01\x05", 2));
  map->mutable_map()->mutable_size()->set_width(2);
  map->mutable_map()->mutable_size()->set_height(1);
  // No pick below expects this target; choosing the wrong entry would show up as its id.
  map->add_target()->set_id("unused");
  map->add_target()->set_id("west");
  return photo;
}

// The pixel of `camera` showing the model point of `chevron` at (x, y) in its ground frame.
std::array<float, 2> PixelOf(const core::Chevron& chevron, const pano::Metadata& metadata,
                             const maps_shared::geom::Camera& message, double x, double y) {
  const model::Camera camera(message);
  // The point goes from the chevron's ground frame to the photo's model frame, then to the world
  // and to clip space.
  const math::Vector3d pmc = chevron.centre + chevron.right * x + chevron.ahead * y;
  const math::Vector3d world = metadata.pose.matrix_world_from_pmc().TransformAffine(pmc);
  const std::array<double, 4> clip = core::ClipOf(camera, world);
  // Dividing by w gives -1 to 1, which is stretched over the screen; y is flipped because pixel
  // rows count downwards. A clip position of 0, 0 on a 400 x 300 screen gives pixel (200, 150).
  // The point must lie in front of the camera.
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
    // Projecting the centre onto the ahead direction measures how far in front of the photo the
    // chevron sits: 2.4 for both, whatever their heading.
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
  // The spherical limit only cuts 200 down to 180 and leaves 100 alone. The linear one brings both
  // 10 and 120 to 45, and gives a camera without rotation a tilt of 45 as well.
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
  // The cache takes answers during a Render, so this frame makes the photo ready before SetPhotos
  // chooses it.
  f.Render();
  f.renderer->SetPhotos(Handle("arrows"));
  f.options.set_ui_nav_arrow_opacity(0.5f);
  maps_shared::geom::Camera down = MakeCamera(0, 300);
  down.mutable_rotation()->set_tilt(30);  // looking down at the ground ahead
  api::RenderResult drawn = f.renderer->Render(down, f.options);
  CHECK(drawn.nav_arrows_rendered());
  CHECK(f.platform.device.draws.back().opacity == 0.5f);
  // Both chevrons share one mesh, drawn after the photo's tiles, so the last draw has 24 vertices.
  CHECK(f.platform.device.draws.back().vertices == 2 * 12);

  const pano::Metadata metadata(PhotoWithArrows());
  const std::vector<core::Chevron> chevrons = core::UiManager::NavArrows(metadata);
  // Coordinates in the chevron's own frame, x to the right and y ahead: the first point is on the
  // left arm, the second in the open gap behind the tip.
  const auto on_arm = PixelOf(chevrons[0], metadata, down, -0.2, -0.05);
  const auto between_arms = PixelOf(chevrons[0], metadata, down, 0, -0.3);
  // The left edge at half height. With the camera turned to 270 this looks south of west, still
  // within the west half of the map.
  const auto looking_west = std::array<float, 2>{1, 150};
  maps_shared::geom::Camera west = down;
  west.mutable_rotation()->set_heading(270);
  west.mutable_rotation()->set_tilt(90);
  struct Pick {
    const char* name;
    const maps_shared::geom::Camera* camera;
    std::array<float, 2> pixel;
    // Bit 1 asks for arrows and bit 2 for the click-to-go map; the rows with 4, 8 and 16 show that
    // other bits find neither.
    int mask;
    int kind;  // 0: nothing
    std::string id;
  };
  // Both pixels near the chevron depend on the mask: the gap finds nothing because the map is not
  // asked for, and the arm finds the map once arrows are left out.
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
    // An unset field reads as 0, so its presence is checked apart from its value.
    CHECK(hit.has_intersection() == (p.kind != 0));
    CHECK(hit.id().id() == p.id);
    // The location is that of the arrow's photo, not the camera's own latitude.
    if (p.kind == 1) CHECK(hit.location().location().latitude() == doctest::Approx(37.0001));
  }

  // doctest runs the case again from its top for each SUBCASE, so the option set here does not
  // reach the next one.
  SUBCASE("hidden arrows are neither drawn nor picked") {
    f.options.set_hide_nav_arrows(true);
    CHECK_FALSE(f.renderer->Render(down, f.options).has_nav_arrows_rendered());
    CHECK_FALSE(
        f.renderer->FindClickTarget(down, on_arm[0], on_arm[1], 1, f.options).has_intersection());
  }
  SUBCASE("a camera with NaN angles picks nothing") {
    maps_shared::geom::Camera nan_tilt = down;
    nan_tilt.mutable_rotation()->set_tilt(NAN);
    // Mask 3 asks for arrows and map together, so neither way of picking may accept the camera.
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
  // Opacity is 1 - progress: 0.75 at a quarter of the way, and nothing left to draw at 1.
  for (const Case& c : {Case{0.25f, true}, Case{1, false}}) {
    CAPTURE(c.progress);
    f.options.mutable_tap_feedback()->set_progress(c.progress);
    f.Render();
    const auto& draws = f.platform.device.draws;
    // The ring has 32 segments of two triangles each, 192 vertices.
    const bool ring = !draws.empty() && draws.back().vertices == 32 * 6;
    CHECK(ring == c.drawn);
    if (c.drawn) CHECK(draws.back().opacity == doctest::Approx(0.75));
  }
  // The ring's outer radius is the min-to-max interpolation, in pixels at its depth.
  const pano::Metadata metadata(MakePhoto("a"));
  const std::vector<api::MeshVertex> ring =
      core::UiManager::TapRing(metadata, model::Camera(MakeCamera(0, 300)), 200, 150, 100);
  REQUIRE(ring.size() == 32 * 6);
  // Vertex 1 of the mesh lies on the outer edge, so its distance from the centre is the outer
  // radius.
  const math::Vector3d outer{ring[1].x, ring[1].y, ring[1].z};
  // The screen's centre looks north along the model's y axis.
  const double depth = metadata.depth_map.GetDepth({0.5, 0.5});
  const math::Vector3d centre{0, depth, 0};
  // At this depth the 300-pixel height spans 2 * depth * tan(30 degrees), for a field of view of
  // 60 degrees, and 100 pixels cover a third of it. A depth of 10 would give 11.55 / 3 = 3.85.
  const double expected = 100 * depth * 2 * std::tan(std::numbers::pi / 6) / 300;
  CHECK((outer - centre).Norm() == doctest::Approx(expected).epsilon(1e-3));
  f.renderer->RemoveTapFeedback();
  // At progress 0 a ring would be fully opaque, so its absence can only come from
  // RemoveTapFeedback.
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
  // About 89 metres due east while the camera looks north, so it falls outside the view.
  api::IconHandle aside = icons->AddIcon(37, -121.999, 10, int64_t{1});
  api::IconHandle by_url = icons->AddIcon(37.0005, -122.0001, 10, "https://example.invalid/a.png");
  // An empty URL and a latitude that is not a number are refused with a null handle, and so add
  // nothing to the counts below.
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
    // A null image stands for a sprite that could not be fetched; its icon stays undrawn but keeps
    // existing.
    return key.has_url() ? nullptr : testing::SolidImage(20, 20, {255, 0, 0, 255});
  });
  CHECK(f.Render().icons_rendered());
  std::vector<api::IconHandle> rendered = icons->RenderedIcons();
  // Both lists are sorted because only membership is checked here, not the order in which icons
  // were drawn.
  std::sort(rendered.begin(), rendered.end());
  std::vector<api::IconHandle> expected{near, far};
  std::sort(expected.begin(), expected.end());
  CHECK(rendered == expected);  // not behind, aside, or the URL sprite that never came

  const maps_shared::geom::Camera camera = MakeCamera(0, 300);
  CHECK(icons->Pick(camera, 200, 150, 0) == near);
  CHECK(icons->PickWithGeoidOffset(camera, 200, 150, 0, 30) == near);
  CHECK(icons->MultiPick(camera, 200, 150, 0) == std::vector<api::IconHandle>{near, far});
  // Pixel 240 is 40 to the right of the centre, while a 20-pixel sprite reaches only 10 to each
  // side. The larger tolerance on the next line bridges the gap.
  CHECK(icons->Pick(camera, 240, 150, 0) == nullptr);  // beside both 20-pixel sprites
  CHECK(icons->Pick(camera, 240, 150, 90) == near);    // within a finger's reach
  std::vector<api::IconHandle> on_screen = icons->PickScreen(camera);
  std::sort(on_screen.begin(), on_screen.end());
  // PickScreen goes by position, so it includes the URL icon although that one has no sprite and
  // was not rendered.
  std::vector<api::IconHandle> in_view{near, far, by_url};  // not `behind` or `aside`
  std::sort(in_view.begin(), in_view.end());
  CHECK(on_screen == in_view);
  CHECK(behind != nullptr);
  CHECK(aside != nullptr);

  api::IconOptions fade;
  fade.set_opacity(0.5f);
  icons->UpdateIcon(near, fade);
  api::IconOptions move;
  // About 222 metres ahead, beyond the other icon at about 111, which reverses the nearest-first
  // order checked below.
  move.set_latitude(37.002);
  move.mutable_label()->mutable_text()->set_text("cafe");
  icons->UpdateIcon(near, move);
  // Each update carries only the fields it changes: the opacity from the first survives the
  // second, and fields in neither keep their values.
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
  // Copied before the surface is replaced, because the sizes of released textures are looked up in
  // it afterwards.
  const auto live = f.platform.device.live;
  f.renderer->OnSurfaceCreated();
  const auto& released = f.platform.device.released;
  // Three sprites and three labels.
  REQUIRE(released.size() == 6);
  for (size_t k = 0; k < released.size(); ++k) {
    CAPTURE(k);
    // Width tells the two kinds apart, 20 for sprites and 30 for labels, so the first three
    // releases have to be sprites.
    CHECK(live.at(released[k])[0] == (k < 3 ? 20 : 30));
  }
}

// An image that counts the live ones, to see what the renderer still holds.
struct CountedImage final : api::Image {
  // One count for the whole program, and the tests compare it with absolute numbers, so each
  // renderer has to give back its images before the next case starts.
  static inline int live = 0;
  CountedImage(int w, int h) {
    width = w;
    height = h;
    // Four bytes a pixel, the full size an image needs to be usable.
    pixels.assign(static_cast<size_t>(w) * h * 4, 200);
    ++live;
  }
  ~CountedImage() override { --live; }
};

// Icons 0 .. count-1, each with a sprite and a label of its own.
std::vector<api::IconHandle> AddLabelledIcons(api::IconManager* icons, int count) {
  std::vector<api::IconHandle> handles;
  for (int k = 0; k < count; ++k) {
    // A resource id for each icon keeps sprites from being shared, so the number of images follows
    // from the number of icons.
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
  // This frame asks for the sprites. The next one takes them, and the last takes the labels, so
  // everything is on the screen on return.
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
  // Without fine tiles the photo holds exactly one texture, which keeps the totals below exact.
  f.options.set_photo_a_hi_res_fetch_disabled(true);
  f.options.set_road_label_opacity(1);
  api::IconManager* icons = f.renderer->GetIconManager();
  const std::vector<api::IconHandle> handles = AddLabelledIcons(icons, 20);
  ServeOverlays(f);
  // 20 sprites, 20 icon labels and the road label.
  REQUIRE(CountedImage::live == 41);
  const size_t photo_textures = 1;
  REQUIRE(f.platform.device.live.size() == photo_textures + 41);

  SUBCASE("one by one") {
    for (api::IconHandle icon : handles) icons->DeleteIcon(icon);
  }
  SUBCASE("all at once") {
    icons->ClearIcons();
  }
  // The counts are read after another frame, since deleting an icon does not by itself promise
  // that its images are gone.
  f.Render();
  CHECK(CountedImage::live == 1);
  CHECK(f.platform.device.live.size() == photo_textures + 1);
  f.Render();
  // The keys add up over the whole test: 20 icon labels and one road label. A second request for
  // the road label would make 22.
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
  // The old label's release waits for a frame after SetPhotos; the three frames drawn here cover
  // that.
  ServeOverlays(f);
  CHECK(CountedImage::live == 1);  // the side street's label only
  CHECK(f.platform.texts.keys().size() == 2);
}

TEST_CASE("clearing the cache releases the overlay textures and what no icon refers to") {
  Fixture f;
  api::IconManager* icons = f.renderer->GetIconManager();
  const std::vector<api::IconHandle> handles = AddLabelledIcons(icons, 2);
  ServeOverlays(f);
  // Two icons, each with a sprite and a label texture.
  REQUIRE(f.platform.device.live.size() == 4);
  // Deleted, and no frame drawn since.
  icons->DeleteIcon(handles[1]);
  f.renderer->ClearCache();
  CHECK(f.platform.device.live.empty());
  // The deleted icon's two images are gone. The other icon loses its textures but keeps its
  // images, from which new textures can be made.
  CHECK(CountedImage::live == 2);
  // The remaining icon draws again from the images it kept, without asking for them.
  CHECK(f.Render().icons_rendered());
  CHECK(f.platform.device.live.size() == 2);
  // Still the two sprite requests from the start, so the redraw fetched nothing.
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
  // One height for all vertices, at ground level, is what makes the label lie flat.
  for (const api::MeshVertex& v : quad.mesh) {
    CHECK(v.z == doctest::Approx(-metadata.ground_height));
    min_x = std::min(min_x, v.x);
    max_x = std::max(max_x, v.x);
    min_y = std::min(min_y, v.y);
    max_y = std::max(max_y, v.y);
  }
  // Due east of a level photo: long along x, four times as long as it is wide.
  CHECK(max_x - min_x == doctest::Approx(4 * (max_y - min_y)).epsilon(1e-3));
  // The whole quad is on the east side, so the label does not reach across the photo's position.
  CHECK(min_x > 0);

  f.options.set_road_label_opacity(0);
  f.Render();
  CHECK(f.platform.device.draws.back().vertices != 6);
}

TEST_CASE("an unusable sprite leaves its icon undrawn and makes no texture") {
  auto no_pixels = testing::SolidImage(8, 8, {1, 2, 3, 255});
  // An 8 x 8 image needs 256 bytes; this one is left with 255.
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
    // A new renderer and device for each row, so that textures of an earlier row cannot count
    // towards this one.
    Fixture f;
    f.renderer->GetIconManager()->AddIcon(37.0005, -122, 10, int64_t{1});
    f.Render();
    // The sprite is moved out of the row, which is why the loop takes the cases by non-const
    // reference.
    REQUIRE(f.platform.icons.AnswerNext([](const api::IconSource&) { return true; },
                                        std::move(c.sprite)));
    CHECK(f.Render().has_icons_rendered() == c.drawn);
    CHECK(f.platform.device.live.size() == (c.drawn ? 1u : 0u));
  }
}

}  // namespace
}  // namespace geo_imagery_viewer
