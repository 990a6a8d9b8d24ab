/*
 * Drives the sticker provider through its whole path: a test queues updates, removals and clears
 * with the provider, runs a frame, then reads the behaviour's sticker map and the sorted bin. An
 * update returns its id at once, but the map and the bin follow when a frame runs, so the checks
 * on them come after Frame(). Scene owns the clock, renderer, camera, host and provider these
 * steps share, and tests pass time by writing to its clock. A sticker in the map need not be in
 * the bin: one outside the view stays in the first and leaves the second.
 */
#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "Vector/stickers/sticker_behavior.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/render_target.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace kvt_stickers_provider_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using kvtcore::vector::StickerBehavior;
using kvtcore::vector::StickerEntity;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::corelocation::LocationCoordinate2D;

// Bearings and rotations here are in radians, so a quarter turn is written kPi / 2.
constexpr double kPi = 3.141592653589793;

// Counts the pictures the sprites ask for.
class CountingHost : public KVTOffscreenEntitiesHostView {
 public:
  // The base constructor takes a Private tag, which a subclass can name; this lets a test build
  // the host with std::make_shared instead of init().
  CountingHost() : KVTOffscreenEntitiesHostView(Private{}) {}
  CGImagePtr snapshotForEntityView(const ViewPtr& view) override {
    // Counted before the base class answers, so a request that gets no picture yet counts as well.
    ++snapshots;
    return KVTOffscreenEntitiesHostView::snapshotForEntityView(view);
  }
  int snapshots = 0;
};

// A renderer with the markers' sorted bin, a camera at zoom 15 over (0, 0) and Metal entity
// resources on the recording device; frames run the behaviours without drawing, on a clock the
// test moves.
struct Scene {
  // Builds the parts in the order they depend on one another, ending with the provider being told
  // of the renderer. A null `offscreen` means a plain host from init(); a test passes its own to
  // watch the calls.
  explicit Scene(double tilt = 0, double bearing = 0,
                 std::shared_ptr<KVTOffscreenEntitiesHostView> offscreen = nullptr) {
    resources =
        kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
    // A failed REQUIRE ends the test case here, before the null resources could reach the
    // provider.
    REQUIRE(resources != nullptr);
    std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
    // Registered under the sticker pass id, by which Bin() finds it again.
    bins.push_back(std::make_unique<kvtcore::renderer::SortedRenderBin>(kKVTStickerPassID));
    // Tests rely on this start value: a marker first shown without moving the clock has start time
    // 100.
    clock.now = 100;
    renderer = std::make_unique<kvtcore::renderer::EntityRenderer>(nullptr, &clock, false,
                                                                   std::move(bins));
    renderer->set_rendering_enabled(false);
    // kAdoptReference takes over the reference the new object is born with; without it the pointer
    // would add a second one that nobody drops.
    target = reffed_ptr<kvtcore::renderer::RenderTarget>(
        new kvtcore::renderer::RenderTarget(800, 600, 1, 1), kAdoptReference);
    camera = reffed_ptr<Camera>(new Camera(target, CameraPosition(Point2D(0, 0), 15, tilt, bearing,
                                                                  0, 0, 0.5235987901687622, 0, 0)),
                                kAdoptReference);
    host = offscreen != nullptr ? offscreen : KVTOffscreenEntitiesHostView::init();
    provider = KVTStickersEntityProvider::initWithOffscreenHost(host);
    // Must come last, since it hands over the renderer, the resources and the camera, which all
    // have to exist by now.
    provider->didCreateRenderer(renderer.get(), resources, camera);
  }
  void Frame() { renderer->Draw(true, false); }
  // The cast is dereferenced unchecked. That holds because the constructor puts a SortedRenderBin
  // under this pass id; a bin of another type there would make the cast null.
  kvtcore::renderer::SortedRenderBin& Bin() {
    return *dynamic_cast<kvtcore::renderer::SortedRenderBin*>(
        renderer->RenderBinForPass(kKVTStickerPassID));
  }
  const StickerBehavior::StickerMap& Stickers() { return provider->behavior()->stickers(); }
  // Returns null for an id without a sticker, which is how tests see that a removal took effect.
  // The pointer carries no reference of its own, so look it up again after a frame that may drop
  // the sticker.
  StickerEntity* Sticker(uint64_t id) {
    auto it = Stickers().find(id);
    return it != Stickers().end() ? it->second.get() : nullptr;
  }
  // Dereferences the lookup, so the id must have a sticker; a hidden one qualifies, a removed one
  // does not.
  bool Shown(uint64_t id) { return provider->behavior()->IsShown(*Sticker(id)); }

  // Declared before the renderer, which is given its address: members are destroyed in reverse
  // order, so the clock outlives the renderer.
  kvtcore::renderer::testing::FakeTime clock;
  std::shared_ptr<KVTEntityResources> resources;
  std::unique_ptr<kvtcore::renderer::EntityRenderer> renderer;
  reffed_ptr<kvtcore::renderer::RenderTarget> target;
  reffed_ptr<Camera> camera;
  std::shared_ptr<KVTOffscreenEntitiesHostView> host;
  std::shared_ptr<KVTStickersEntityProvider> provider;
};

std::shared_ptr<platform::uikit::Image> Icon(int width = 16, int height = 24) {
  return platform::uikit::Image::imageWithCGImage(
      kvt_atlas_test::SolidImage(width, height, 200, 40, 40), 1,
      platform::uikit::ImageOrientation::kUp);
}

// Goes through Icon() on every call. Tests that place thousands of markers therefore make one
// style and pass it repeatedly. An `appear` of 1 gives a marker that pops in, while 0 leaves it
// still.
KVTStickerDrawStyle::StylePtr IconStyle(int32_t z = 0, double rotation = 0, uint64_t appear = 0,
                                        Point anchor = {0.5, 1}, float opacity = 1) {
  return KVTStickerDrawStyle::styleWithIcon(Icon(), anchor, {0.5, 0}, appear, false, false,
                                            rotation, z, opacity);
}

// A coordinate near the camera target (0, 0) of the scene, a few dozen pixels away.
LocationCoordinate2D Near(double north = 0, double east = 0) {
  // The arguments count thousandths of a degree: Near(1, 2) is latitude 0.001 and longitude 0.002.
  return {north * 0.001, east * 0.001};
}

// The literal ids 1, 2 and 3 need a counter nobody has used yet, so keep this case ahead of any
// other in the process that passes id 0. No renderer is attached to the first two providers: ids
// are handed out without one.
TEST_CASE("sticker ids come from one counter shared by every provider, 1 first") {
  auto host = KVTOffscreenEntitiesHostView::init();
  auto first = KVTStickersEntityProvider::initWithOffscreenHost(host);
  auto second = KVTStickersEntityProvider::initWithOffscreenHost(host);
  CHECK(first->updateSticker(IconStyle(), Near(), 0) == 1);
  CHECK(second->updateSticker(IconStyle(), Near(), 0) == 2);
  // An id given by the caller comes back unchanged and does not move the counter, so the next new
  // id is 3 and not 71.
  CHECK(first->updateSticker(IconStyle(), Near(), 70) == 70);
  CHECK(first->updateSticker(IconStyle(), Near(), 0) == 3);

  // Two updates with id 0 make two markers.
  Scene scene;
  const uint64_t a = scene.provider->updateSticker(IconStyle(), Near(), 0);
  const uint64_t b = scene.provider->updateSticker(IconStyle(), Near(), 0);
  CHECK(a != b);
  scene.Frame();
  CHECK(scene.Stickers().size() == 2);
  CHECK(scene.Bin().size() == 2);
}

// doctest runs the case again from the top for each subcase, so every subcase starts with a fresh
// scene holding just `kept`.
TEST_CASE("requests of one frame apply in order") {
  Scene scene;
  const uint64_t kept = scene.provider->updateSticker(IconStyle(), Near(1), 0);
  scene.Frame();
  REQUIRE(scene.Bin().size() == 1);

  SUBCASE("an update then a removal of one id leaves nothing of it") {
    // The id is known before any frame has run, so the removal can name a marker that has not been
    // made yet.
    const uint64_t id = scene.provider->updateSticker(IconStyle(), Near(), 0);
    scene.provider->removeStickerWithID(id);
    scene.Frame();
    CHECK(scene.Sticker(id) == nullptr);
    CHECK(scene.Stickers().size() == 1);
    CHECK(scene.Bin().size() == 1);
  }
  SUBCASE("removing a shown marker takes its sprite out of the bin") {
    scene.provider->removeStickerWithID(kept);
    scene.Frame();
    CHECK(scene.Stickers().empty());
    CHECK(scene.Bin().size() == 0);
  }
  SUBCASE("a clear drops every marker, and a later update in the batch still counts") {
    // The order inside the batch decides the result. Were the clear applied after the update, the
    // bin would end empty; were it ignored, the bin would hold 2.
    scene.provider->clearStickers();
    const uint64_t id = scene.provider->updateSticker(IconStyle(), Near(), 0);
    scene.Frame();
    CHECK(scene.Sticker(kept) == nullptr);
    CHECK(scene.Sticker(id) != nullptr);
    CHECK(scene.Bin().size() == 1);
  }
  SUBCASE("a placeholder style, a nil style and an invalid coordinate all remove") {
    const auto view = platform::uikit::View::initWithFrame(Rect{Point{0, 0}, Size{10, 10}});
    const auto pin = KVTStickerDrawStyle::styleWithPlaceholder(view, {0.5, 1}, {0.5, 0}, false,
                                                               false, false, 0, 0, 1);
    const uint64_t a = scene.provider->updateSticker(IconStyle(), Near(2), 0);
    const uint64_t b = scene.provider->updateSticker(IconStyle(), Near(3), 0);
    scene.Frame();
    // Three markers must be present first, or the empty map at the end would prove nothing about
    // the removals.
    REQUIRE(scene.Stickers().size() == 3);
    // Each of the three causes is aimed at a different marker, so an empty map shows that all of
    // them remove.
    scene.provider->updateSticker(pin, Near(), kept);
    scene.provider->updateSticker(nullptr, Near(), a);
    scene.provider->updateSticker(IconStyle(), {NAN, 0}, b);
    scene.Frame();
    CHECK(scene.Stickers().empty());
    CHECK(scene.Bin().size() == 0);
  }
  SUBCASE("removing an unknown id changes nothing") {
    // An id no update has returned in this scene; the one sticker left afterwards is `kept`.
    scene.provider->removeStickerWithID(123456);
    scene.Frame();
    CHECK(scene.Stickers().size() == 1);
  }
}

TEST_CASE("of several updates of one view marker in a frame only the last snapshots the view") {
  auto counting = std::make_shared<CountingHost>();
  Scene scene(0, 0, counting);
  const auto view = platform::uikit::View::initWithFrame(Rect{Point{0, 0}, Size{20, 10}});
  const auto style =
      KVTStickerDrawStyle::styleWithView(view, {0.5, 1}, {0.5, 0}, 0, false, false, false, 0, 0, 1);
  // Id 0 makes the marker and the next two calls reuse the id it returned, so the frame sees three
  // requests for one marker. Snapshotting per request would count 3.
  const uint64_t id = scene.provider->updateSticker(style, Near(), 0);
  scene.provider->updateSticker(style, Near(), id);
  scene.provider->updateSticker(style, Near(), id);
  scene.Frame();
  CHECK(counting->snapshots == 1);
  REQUIRE(scene.Sticker(id) != nullptr);
  // Nothing was laid out into a frame snapshot yet, so the marker asks again next frame.
  CHECK(scene.provider->behavior()->CachedSnapshot(id) == nullptr);
  CHECK(counting->isActive(view));

  // Once laid out and snapshotted, the picture is cached and the view is asked for no more.
  counting->layoutSubviews();
  // The host is laid out before its new frame starts, and the renderer's frame comes after both.
  // The marker then asks a second time, which brings the count to 2, and this time gets a picture.
  counting->newFrame();
  scene.Frame();
  CHECK(counting->snapshots == 2);
  REQUIRE(scene.Sticker(id) != nullptr);
  REQUIRE(scene.provider->behavior()->CachedSnapshot(id) != nullptr);
  // The picture is measured in pixels and the view in points: a view 20 wide at a scale of 2 would
  // give 40. Rounding covers a scale that is not whole.
  CHECK(scene.provider->behavior()->CachedSnapshot(id)->CGImage()->width() ==
        std::lround(20 * counting->snapshotScale()));
  // Another host frame alone must not make the marker ask again once it has its picture.
  counting->newFrame();
  scene.Frame();
  CHECK(counting->snapshots == 2);
  // An update with the same view reuses the cached picture.
  scene.provider->updateSticker(style, Near(1), id);
  scene.Frame();
  CHECK(counting->snapshots == 2);
  CHECK(scene.provider->behavior()->CachedSnapshot(id) != nullptr);
}

TEST_CASE("a pop animation grows the sprite to 120 percent at 80 percent of its time") {
  // Turned a little, so that the laid-out axes mix x and y: the pop scales both alike.
  Scene scene(0.3, 0.2);
  reffed_ptr<StickerEntity> sprite;
  {
    // The style has `appear` 0, so the marker starts no pop of its own and the animations built
    // below are the only ones acting on it.
    const uint64_t id = scene.provider->updateSticker(IconStyle(0, 0.1), Near(), 0);
    scene.Frame();
    // Takes a reference of its own, because the animations below are given the sprite as a counted
    // pointer.
    sprite = reffed_ptr<StickerEntity>(scene.Sticker(id));
  }
  const StickerBehavior& behavior = *scene.provider->behavior();
  // Taken before any animation has run, so it is the layout at scale 1 that every case is compared
  // with.
  const kvtcore::math::Matrix4f base = behavior.LaidOutTransform(*sprite);
  struct Case {
    double started_ago;
    float scale;
  };
  // The pop lasts 0.15 s and peaks at 80 percent of that, 0.12 s, with scale 1.2. Half way to the
  // peak, at 0.06 s, the scale is 0.6. At 0.15 s it has settled to 1, and at 0.5 s, well past the
  // end, it stays there.
  for (const Case c : {Case{0.12, 1.2f}, Case{0.06, 0.6f}, Case{0.15, 1.0f}, Case{0.5, 1.0f}}) {
    CAPTURE(c.started_ago);
    // The clock stands still; the start is set back instead, so a case of 0.12 begins at 99.88
    // while the time is 100.
    reffed_ptr<kvtcore::vector::CenterPopAnimation> pop(
        new kvtcore::vector::CenterPopAnimation(sprite, "MarkerPopAnimation", -1, 0,
                                                scene.clock.now - c.started_ago),
        kAdoptReference);
    // Run directly rather than through a frame, so just this one animation touches the sprite.
    pop->Transform(scene.renderer.get());
    REQUIRE(sprite->placement() != nullptr);
    CHECK(sprite->placement()->scale == doctest::Approx(c.scale).epsilon(1e-4));
    // The image's axes grow about the anchor; its normal and its place stay.
    const kvtcore::math::Matrix4f t = behavior.LaidOutTransform(*sprite);
    // Columns 0 and 1 are the image's axes, column 2 its normal and column 3 its place. Comparing
    // with `base`, and not with the case before, also shows that scales do not pile up: after 1.2
    // the next case gives 0.6 and not 0.72.
    for (int axis = 0; axis < 2; ++axis) {
      for (int row = 0; row < 3; ++row) {
        CHECK(t.columns[axis][row] ==
              doctest::Approx(base.columns[axis][row] * c.scale).epsilon(1e-4));
      }
    }
    for (int row = 0; row < 4; ++row) {
      CHECK(t.columns[2][row] == doctest::Approx(base.columns[2][row]));
      CHECK(t.columns[3][row] == doctest::Approx(base.columns[3][row]));
    }
    // The end itself counts as finished: true at 0.15 and 0.5, false at 0.06 and 0.12.
    CHECK(pop->animation().finished == (c.started_ago >= 0.15));
  }
}

// The start times live in the view records, which a removal fills from the last one.
TEST_CASE("each sticker keeps its own start time while others come and go") {
  Scene scene;
  const double times[] = {100, 101, 102, 103};
  std::vector<uint64_t> ids;
  for (const double t : times) {
    // Moving the clock before each frame gives the four markers different start times, so a mix-up
    // between records would show.
    scene.clock.now = t;
    ids.push_back(scene.provider->updateSticker(IconStyle(0, 0, 0), Near(), 0));
    scene.Frame();
  }
  scene.clock.now = 104;
  // Removing the first marker moves the last one's record, with start time 103, into its place. In
  // the same frame the third marker is updated at 104 and must still report 102.
  scene.provider->removeStickerWithID(ids[0]);
  scene.provider->updateSticker(IconStyle(0, 0, 0), Near(1), ids[2]);
  scene.Frame();
  REQUIRE(scene.Sticker(ids[0]) == nullptr);
  for (size_t i = 1; i < ids.size(); ++i) {
    CAPTURE(i);
    REQUIRE(scene.Sticker(ids[i]) != nullptr);
    CHECK(scene.provider->behavior()->StartTime(*scene.Sticker(ids[i])) == times[i]);
  }
  // A marker added after the removal must start clean: its time is the present 104, not one left
  // by an earlier record, and it has no cached picture.
  const uint64_t added = scene.provider->updateSticker(IconStyle(0, 0, 0), Near(), 0);
  scene.Frame();
  CHECK(scene.provider->behavior()->StartTime(*scene.Sticker(added)) == 104);
  CHECK(scene.provider->behavior()->CachedSnapshot(added) == nullptr);
}

TEST_CASE("an update during the pop continues it; one after it ends starts none") {
  Scene scene;
  const uint64_t id = scene.provider->updateSticker(IconStyle(0, 0, 1), Near(), 0);
  scene.Frame();
  CHECK(scene.provider->hasAnimatingStickers());
  REQUIRE(scene.Sticker(id) != nullptr);
  CHECK(scene.Sticker(id)->animating());
  CHECK(scene.provider->behavior()->StartTime(*scene.Sticker(id)) == 100);

  scene.clock.now = 100.1;
  // The update keeps start time 100, so the pop still ends at 100.15. Had it begun anew at 100.1
  // it would run until 100.25 and still be going at the 100.16 checked below.
  scene.provider->updateSticker(IconStyle(0, 0, 1), Near(1), id);
  scene.Frame();
  REQUIRE(scene.Sticker(id) != nullptr);
  CHECK(scene.Sticker(id)->animating());
  CHECK(scene.provider->behavior()->StartTime(*scene.Sticker(id)) == 100);

  // The continued pop ends 0.15 s after the marker first appeared.
  scene.clock.now = 100.16;
  scene.Frame();
  scene.Frame();
  CHECK_FALSE(scene.provider->hasAnimatingStickers());

  scene.clock.now = 100.2;
  // The style still asks for a pop; none starts because the marker is already on the map.
  scene.provider->updateSticker(IconStyle(0, 0, 1), Near(2), id);
  scene.Frame();
  CHECK_FALSE(scene.Sticker(id)->animating());
  CHECK_FALSE(scene.provider->hasAnimatingStickers());
}

TEST_CASE("markers draw by z-index, then lower on the screen on top") {
  struct Case {
    double bearing;
    bool south_on_top;
  };
  // With bearing 0 the southern marker is lower on the screen and so on top. Half a turn puts
  // south at the top of the screen, and the northern marker wins.
  for (const Case c : {Case{0, true}, Case{kPi, false}}) {
    CAPTURE(c.bearing);
    Scene scene(0, c.bearing);
    const uint64_t south = scene.provider->updateSticker(IconStyle(), Near(-1), 0);
    const uint64_t north = scene.provider->updateSticker(IconStyle(), Near(1), 0);
    // The furthest south of the three, so at bearing 0 screen position alone would put it on top.
    // Its z-index of -1 must outweigh that and place it first, underneath.
    const uint64_t below = scene.provider->updateSticker(IconStyle(-1), Near(-2), 0);
    scene.Frame();
    const auto order = scene.Bin().EntitiesInOrder();
    REQUIRE(order.size() == 3);
    CHECK(order[0] == scene.Sticker(below));
    CHECK(order[2] == scene.Sticker(c.south_on_top ? south : north));
  }
}

// Markers all round the world are in the bin together at zoom 0; the bin's order must be one
// order (each earlier marker before each later one, never the reverse) and every removal must
// find its marker, whatever the bearing and wherever the camera looks.
TEST_CASE("markers all round the world keep one draw order, across the antimeridian") {
  struct Case {
    double bearing;
    double target_longitude;
  };
  for (const Case c : {Case{kPi / 2, 0}, Case{kPi / 2, 180}, Case{kPi / 3, -90}, Case{0, 170}}) {
    CAPTURE(c.bearing);
    CAPTURE(c.target_longitude);
    Scene scene(0, c.bearing);
    scene.camera->SetCameraPosition(
        scene.camera->GetCameraPosition().PositionWithZoom(0).PositionWithTarget(
            Point2D::MakeWithLatLong(0, 0)));
    std::vector<uint64_t> ids;
    for (int k = 0; k < 12; ++k) {
      // Twelve markers 30 degrees apart, from -180 to 150, with latitudes cycling through 0, 5 and
      // 10: k = 4 lands at latitude 5, longitude -60.
      ids.push_back(
          scene.provider->updateSticker(IconStyle(), {(k % 3) * 5.0, -180 + k * 30.0}, 0));
    }
    scene.Frame();
    // A later move of the target half a world away keys the bin again around it.
    scene.camera->SetCameraPosition(scene.camera->GetCameraPosition().PositionWithTarget(
        Point2D::MakeWithLatLong(0, c.target_longitude)));
    scene.Frame();
    const auto order = scene.Bin().EntitiesInOrder();
    REQUIRE(order.size() == ids.size());
    // Every pair is compared, not just neighbours, because a circular order can look right step by
    // step. Going the shorter way round, -60 is east of -180, 60 is east of -60, and -180 is east
    // of 60 again.
    for (size_t i = 0; i < order.size(); ++i) {
      for (size_t j = i + 1; j < order.size(); ++j) {
        CHECK(scene.provider->behavior()->Compare(order[i], order[j]));
        CHECK_FALSE(scene.provider->behavior()->Compare(order[j], order[i]));
      }
    }
    // A sorted bin has to find a marker by its place in the order, so one keyed inconsistently
    // could stay behind; the empty bin rules that out.
    for (const uint64_t id : ids) scene.provider->removeStickerWithID(id);
    scene.Frame();
    CHECK(scene.Bin().size() == 0);
  }
}

TEST_CASE(
    "of two markers astride the antimeridian, the one east of it draws first on the far side") {
  // Facing east (bearing a quarter turn), the marker further east is higher on the screen and
  // draws underneath; seen from longitude 180 the one at -170 is the eastern one.
  struct Case {
    double target_longitude;
    bool east_of_antimeridian_first;
  };
  // Offsets from the target decide. From 0 the markers lie at +170 and -170 degrees, so the one at
  // 170 is the eastern one. From 180 they lie at -10 and +10, and from -175 at -15 and +5, so the
  // one at -170 is.
  for (const Case c : {Case{0, false}, Case{180, true}, Case{-175, true}}) {
    CAPTURE(c.target_longitude);
    Scene scene(0, kPi / 2);
    scene.camera->SetCameraPosition(scene.camera->GetCameraPosition().PositionWithZoom(0));
    // The names tell the side of the antimeridian, not of the target: 170 lies just west of it and
    // -170 just east.
    const uint64_t west = scene.provider->updateSticker(IconStyle(), {0, 170}, 0);
    const uint64_t east = scene.provider->updateSticker(IconStyle(), {0, -170}, 0);
    scene.Frame();
    // Both markers are already in the bin when the target moves, so the next frame has to put
    // existing entries into a new order.
    scene.camera->SetCameraPosition(scene.camera->GetCameraPosition().PositionWithTarget(
        Point2D::MakeWithLatLong(0, c.target_longitude)));
    scene.Frame();
    const auto order = scene.Bin().EntitiesInOrder();
    REQUIRE(order.size() == 2);
    CHECK(order[0] == scene.Sticker(c.east_of_antimeridian_first ? east : west));
  }
}

TEST_CASE("a flat-on-screen marker is snapped to whole pixels only at quarter turns") {
  Scene scene;
  // Chosen off the pixel grid (a pixel is 128 world units at zoom 15).
  const LocationCoordinate2D where = Near(0.37, 0.53);
  const Point2D position = Point2D::MakeWithLatLong(where.latitude, where.longitude);
  const Point2D snapped = scene.camera->AlignToPixelGrid(position);
  // If the chosen place lay on the grid in x, snapped and unsnapped markers would land alike there
  // and the cases could not be told apart.
  REQUIRE(snapped.x() != position.x());
  const Point2D target = scene.camera->look_at_target();
  struct Case {
    double rotation;
    bool snaps;
  };
  for (const Case c : {Case{0, true}, Case{kPi / 2, true}, Case{kPi, true}, Case{3 * kPi / 2, true},
                       Case{kPi / 4, false}}) {
    CAPTURE(c.rotation);
    const uint64_t id = scene.provider->updateSticker(IconStyle(0, c.rotation), where, 0);
    scene.Frame();
    REQUIRE(scene.Sticker(id) != nullptr);
    // The laid-out translation is relative to the camera target and divided by the eye's height,
    // so multiplying by `k` brings it back to world units.
    const float k = scene.camera->eye_offset().z;
    const Point2D expected = c.snaps ? snapped : position;
    const auto t = scene.provider->behavior()->LaidOutTransform(*scene.Sticker(id));
    CHECK(t.columns[3][0] * k == doctest::Approx(expected.x() - target.x()).epsilon(1e-5));
    CHECK(t.columns[3][1] * k == doctest::Approx(expected.y() - target.y()).epsilon(1e-5));
    // Clears the marker away so that the next rotation starts with an empty scene.
    scene.provider->removeStickerWithID(id);
    scene.Frame();
  }
}

TEST_CASE("an animated marker changes frame with a still camera, but not while hidden") {
  Scene scene;
  const auto red = Icon();
  const auto blue = platform::uikit::Image::imageWithCGImage(
      kvt_atlas_test::SolidImage(16, 24, 0, 0, 255), 1, platform::uikit::ImageOrientation::kUp);
  // Two frames of half a second each.
  const auto animated = platform::uikit::Image::animatedImageWithImages({red, blue}, 1.0);
  REQUIRE(animated != nullptr);
  const auto style =
      KVTStickerDrawStyle::styleWithIcon(animated, {0.5, 1}, {0.5, 0}, 0, false, false, 0, 0, 1);
  const uint64_t shown = scene.provider->updateSticker(style, Near(), 0);
  const uint64_t hidden = scene.provider->updateSticker(style, {40, 60}, 0);
  scene.Frame();
  REQUIRE(scene.Sticker(shown) != nullptr);
  REQUIRE(scene.Sticker(hidden) != nullptr);
  REQUIRE_FALSE(scene.Shown(hidden));
  // The picture a sticker shows.
  auto picture = [&](uint64_t id) {
    // An element of another kind yields null, which fails the comparisons below. Images are
    // compared by address, so the check is for the very picture and not for one of equal colour.
    const auto* icon = dynamic_cast<const kvtcore::vector::MetalUserTextureCache::UserIcon*>(
        scene.Sticker(id)->element().get());
    return icon != nullptr ? icon->image().get() : nullptr;
  };
  CHECK(picture(shown) == red->CGImage().get());
  CHECK(picture(hidden) == red->CGImage().get());

  scene.clock.now += 0.25;
  // Commit is called directly with the camera untouched. At 0.25 s the first frame is still due,
  // so nothing changes and it returns 0.
  CHECK(scene.provider->behavior()->Commit(scene.renderer.get()) == 0);
  CHECK(picture(shown) == red->CGImage().get());

  // Now 0.75 s in, which falls in the second half-second, so blue is due. The hidden marker keeps
  // red although the same time has passed for it.
  scene.clock.now += 0.5;
  CHECK(scene.provider->behavior()->Commit(scene.renderer.get()) != 0);
  CHECK(picture(shown) == blue->CGImage().get());
  CHECK(picture(hidden) == red->CGImage().get());

  // A pass later the first frame is back.
  scene.clock.now += 0.5;
  scene.provider->behavior()->Commit(scene.renderer.get());
  CHECK(picture(shown) == red->CGImage().get());
}

TEST_CASE("a new renderer shows the markers again; one queued before any renderer appears") {
  Scene scene;
  const uint64_t shown = scene.provider->updateSticker(IconStyle(), Near(), 0);
  scene.Frame();
  REQUIRE(scene.Bin().size() == 1);
  // The provider and its markers outlive the renderer; the next one gets them from
  // didCreateRenderer.
  scene.provider->willDestroyRenderer(scene.renderer.get());
  scene.Frame();

  // Requests wait with the provider while no renderer exists.
  const uint64_t queued = scene.provider->updateSticker(IconStyle(), Near(1), 0);
  // This scene also has a provider of its own, but one without markers, so the 2 in its bin are
  // `shown` and `queued`. They are looked up through the first scene, whose provider holds them.
  Scene next;
  scene.provider->didCreateRenderer(next.renderer.get(), next.resources, next.camera);
  next.Frame();
  CHECK(next.Bin().size() == 2);
  CHECK(scene.Sticker(shown) != nullptr);
  CHECK(scene.Sticker(queued) != nullptr);
}

TEST_CASE("markers far outside the view leave the bin until the camera brings them back") {
  Scene scene;
  const uint64_t far = scene.provider->updateSticker(IconStyle(), {40, 60}, 0);
  const uint64_t near = scene.provider->updateSticker(IconStyle(), Near(), 0);
  scene.Frame();
  // Being hidden takes a marker out of the bin but not out of the map; that is how it can return
  // without a new update.
  REQUIRE(scene.Sticker(far) != nullptr);
  CHECK_FALSE(scene.Shown(far));
  CHECK(scene.Shown(near));
  CHECK(scene.Bin().size() == 1);
  scene.camera->SetCameraPosition(
      scene.camera->GetCameraPosition().PositionWithTarget(Point2D::MakeWithLatLong(40, 60)));
  scene.Frame();
  CHECK(scene.Shown(far));
  CHECK_FALSE(scene.Shown(near));
  CHECK(scene.Bin().size() == 1);
}

TEST_CASE("each marker keeps whether it is shown as others of its batch are removed") {
  // Near and far markers alternate, so that removals move far records onto near ones' places
  // and the other way round.
  Scene scene;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 300; ++i) {
    // Even indices are near and odd ones far, so an index alone tells later whether its marker
    // should show.
    const LocationCoordinate2D at = i % 2 == 0 ? Near(i % 7, i % 5) : LocationCoordinate2D{40, 60};
    ids.push_back(scene.provider->updateSticker(IconStyle(), at, 0));
  }
  scene.Frame();
  std::vector<uint64_t> kept;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Multiples of three alternate between even and odd, so 50 near and 50 far markers go, and 100
    // of each stay.
    if (i % 3 == 0) {
      scene.provider->removeStickerWithID(ids[i]);
    } else {
      // Holds indices into `ids`, not ids, because the parity of the index is needed below.
      kept.push_back(i);
    }
  }
  scene.Frame();
  REQUIRE(scene.Stickers().size() == kept.size());
  size_t near = 0;
  for (const uint64_t i : kept) {
    CHECK(scene.Shown(ids[i]) == (i % 2 == 0));
    near += i % 2 == 0;
  }
  CHECK(scene.Bin().size() == near);
  scene.camera->SetCameraPosition(
      scene.camera->GetCameraPosition().PositionWithTarget(Point2D::MakeWithLatLong(40, 60)));
  scene.Frame();
  // With the camera at the far place the expectation flips: odd indices show and even ones do not.
  for (const uint64_t i : kept) CHECK(scene.Shown(ids[i]) == (i % 2 == 1));
  CHECK(scene.Bin().size() == kept.size() - near);
}

TEST_CASE("requests from another thread meet the frames under the behaviour's lock") {
  Scene scene;
  // Ids are handed out on the main thread; the other thread reuses them.
  std::vector<uint64_t> ids;
  for (int i = 0; i < 20; ++i)
    ids.push_back(scene.provider->updateSticker(IconStyle(), Near(i), 0));
  // Made before the thread starts, so the thread just passes the same style along.
  const auto style = IconStyle(1);
  std::thread other([&] {
    for (int round = 0; round < 200; ++round) {
      for (const uint64_t id : ids) {
        // Even rounds add or update and odd rounds remove, while frames run unsynchronised with
        // them and can fall in the middle of a round.
        if (round % 2 == 0) {
          scene.provider->updateSticker(style, Near(-1), id);
        } else {
          scene.provider->removeStickerWithID(id);
        }
      }
    }
    // The last request of all, so the outcome is empty however the rounds and frames interleave.
    scene.provider->clearStickers();
  });
  for (int frame = 0; frame < 100; ++frame) scene.Frame();
  // Joined before the final frame, so that frame sees every request the thread made.
  other.join();
  scene.Frame();
  CHECK(scene.Stickers().empty());
  CHECK(scene.Bin().size() == 0);
}

// A host that adds thousands of markers and takes most of them away leaves the behaviour's
// requests and view records sized for all of them; a large removal, or the memory warning after
// a smaller one, has that room given back, and the markers kept still show.
TEST_CASE("a large removal or the memory warning gives back the room the removed markers took") {
  struct Case {
    int added;
    int removed;
    bool warning;
  };
  // The first case keeps 100 markers and must shrink to room for at most 200 unaided. The second
  // keeps 300: its room stays at 1200 or more until the warning, then must fall to at most 600.
  for (const Case c : {Case{3000, 2900, false}, Case{1200, 900, true}}) {
    CAPTURE(c.added);
    Scene scene;
    const auto style = IconStyle();
    std::vector<uint64_t> ids;
    for (int i = 0; i < c.added; ++i) {
      // A grid of 50 by 50 with steps of 0.02: i = 75 gives Near(0.5, 0.02). Places repeat from i
      // = 2500, which is harmless, and all stay within a thousandth of a degree, so every marker
      // kept is in view and in the bin.
      ids.push_back(
          scene.provider->updateSticker(style, Near(i % 50 * 0.02, i / 50 % 50 * 0.02), 0));
    }
    scene.Frame();
    // Takes the oldest ids, so `ids.back()` is among those kept.
    for (int i = 0; i < c.removed; ++i) scene.provider->removeStickerWithID(ids[i]);
    for (int frame = 0; frame < 3; ++frame) scene.Frame();
    const size_t kept = static_cast<size_t>(c.added - c.removed);
    REQUIRE(scene.Stickers().size() == kept);
    if (c.warning) {
      // A removal below the large one keeps its room until the warning comes.
      CHECK(scene.provider->behavior()->room() >= static_cast<size_t>(c.added));
      platform::foundation::NotificationCenter::defaultCenter()->postNotification(
          platform::uikit::kApplicationDidReceiveMemoryWarningNotification);
      // The room is read after another frame has run, not straight after the notification.
      scene.Frame();
    }
    CHECK(scene.provider->behavior()->room() <= 2 * kept);
    CHECK(scene.Bin().size() == kept);
    CHECK(scene.Shown(ids.back()));
  }
}

TEST_CASE("bad marker input is refused or tamed, never a crash") {
  Scene scene;
  // Reports are written only outside tests; this test reads them.
  struct ReportsWritten {
    ReportsWritten() { KVTx_ZJCSSetIsTestingOverrideForTesting(false); }
    // Runs however the subcase ends, a failed REQUIRE included, so the override does not leak into
    // other tests.
    ~ReportsWritten() { KVTx_ZJCSSetIsTestingOverrideForTesting(std::nullopt); }
  } reports_written;
  platform::oslog::ScopedCapture log;
  // Matches part of a message, so the wording around the text may vary.
  auto has_message = [&](const std::string& text) {
    const auto messages = log.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(text) != std::string::npos; });
  };

  SUBCASE("an icon too large for any atlas is reported and draws nothing") {
    const uint64_t id = scene.provider->updateSticker(
        KVTStickerDrawStyle::styleWithIcon(Icon(20000, 4)), Near(), 0);
    scene.Frame();
    CHECK(scene.Sticker(id) == nullptr);
    CHECK(has_message("Failed to allocate texture space for marker"));
  }
  SUBCASE("an icon without pixels and a style without an image draw nothing") {
    // An image object around no pixels, as against the null passed below, which leaves the style
    // without any image object.
    const auto empty = platform::uikit::Image::imageWithCGImage(
        nullptr, 1, platform::uikit::ImageOrientation::kUp);
    const uint64_t a =
        scene.provider->updateSticker(KVTStickerDrawStyle::styleWithIcon(empty), Near(), 0);
    const uint64_t b =
        scene.provider->updateSticker(KVTStickerDrawStyle::styleWithIcon(nullptr), Near(), 0);
    scene.Frame();
    CHECK(scene.Sticker(a) == nullptr);
    CHECK(scene.Sticker(b) == nullptr);
  }
  SUBCASE("positions that are not numbers or off the globe remove the marker") {
    // Covers either coordinate not being a number, a finite latitude just past the pole, and an
    // infinite longitude.
    for (const LocationCoordinate2D c :
         {LocationCoordinate2D{NAN, 0}, LocationCoordinate2D{0, NAN}, LocationCoordinate2D{91, 0},
          LocationCoordinate2D{0, INFINITY}}) {
      scene.provider->updateSticker(IconStyle(), c, 0);
    }
    scene.Frame();
    CHECK(scene.Stickers().empty());
  }
  SUBCASE("wild anchors and opacities still make a sprite with finite numbers") {
    // The first two spoil the anchor, with values far outside 0 to 1 and with NAN; the last two
    // spoil the opacity, with 9 and NAN where the default is 1.
    const uint64_t a = scene.provider->updateSticker(IconStyle(0, 0, 0, {1e30, -7}), Near(), 0);
    const uint64_t b = scene.provider->updateSticker(IconStyle(0, 0, 0, {NAN, 0.5}), Near(), 0);
    const uint64_t c = scene.provider->updateSticker(IconStyle(0, 0, 2, {0.5, 1}, 9), Near(), 0);
    const uint64_t d = scene.provider->updateSticker(IconStyle(0, 0, 0, {0.5, 1}, NAN), Near(), 0);
    scene.Frame();
    for (const uint64_t id : {a, b, c, d}) {
      CAPTURE(id);
      REQUIRE(scene.Sticker(id) != nullptr);
      const auto offset = kvtsdk::icon_offset(*scene.Sticker(id)->style());
      CHECK(std::isfinite(offset.x));
      CHECK(std::isfinite(offset.y));
    }
  }
  SUBCASE("views of no size and of a size beyond any image show the blank snapshot") {
    const auto none = platform::uikit::View::initWithFrame(Rect{Point{0, 0}, Size{0, 0}});
    const auto huge = platform::uikit::View::initWithFrame(Rect{Point{0, 0}, Size{1e6, 1e6}});
    const uint64_t a =
        scene.provider->updateSticker(KVTStickerDrawStyle::styleWithView(none), Near(), 0);
    const uint64_t b =
        scene.provider->updateSticker(KVTStickerDrawStyle::styleWithView(huge), Near(), 0);
    // Several rounds of layout, host frame and renderer frame, so the views have had every chance
    // to get a picture.
    for (int frame = 0; frame < 3; ++frame) {
      scene.host->layoutSubviews();
      scene.host->newFrame();
      scene.Frame();
    }
    // The packed area is too large to draw, so no frame snapshot exists.
    CHECK(scene.host->frameSnapshot() == nullptr);
    // Unlike an icon without pixels, a view that cannot be drawn keeps its marker, which takes the
    // width of the blank snapshot.
    for (const uint64_t id : {a, b}) {
      REQUIRE(scene.Sticker(id) != nullptr);
      CHECK(scene.Sticker(id)->element()->width() ==
            KVTOffscreenEntitiesHostView::blankSnapshot()->width());
    }
  }
}

}  // namespace kvt_stickers_provider_test
