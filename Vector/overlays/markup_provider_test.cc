#include "Vector/base/atlas_test_util.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/markup/KVTIconDrawStyle.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/markup/KVTPolygonDrawStyle.h"
#include "Vector/overlays/KVTMarkupProvider.h"
#include "Vector/overlays/KVTMarkupTapItem.h"
#include "Vector/overlays/entity_ui_handler_test_util.h"
#include "Vector/overlays/markup_behavior.h"
#include "Vector/overlays/markup_instance.h"
#include "Vector/overlays/markup_multi_zoom_lines_instance.h"
#include "Vector/overlays/markup_polygon_instance.h"
#include "Vector/overlays/markup_polyline_with_sprite_instance.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/tiles/KVTLine.h"
#include "base/report_error.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "model/polyline/KVTPolylineDrawStyle.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/proxy_sorted_render_bin.h"
#include "renderer/render_target.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace markup_provider_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2D;
using kvtcore::model::WrappedFrustum2D;
using kvtcore::model::WrappedRectangle2D;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using kvtcore::vector::KVTMarkupBehavior;
using kvtcore::vector::KVTMarkupInstance;

// Providers and the sorted bins are made with the same pass, so that the entities of a provider
// find a bin in the renderer.
constexpr int64_t kPass = 17;
// The world is 2^30 units around, so x = 2^29 and x = -2^29 lie on the same meridian, the
// antimeridian. Tests add small offsets to either to reach both sides of it.
constexpr int32_t kHalfWorld = 1 << 29;
const KVTEntityTapPriority kTapPriority{32000, 1};

// Runs the main loop until the condition holds, for 20 seconds at most, so that a task which never
// arrives fails the caller's check instead of hanging the test run.
bool RunMainUntil(const std::function<bool()>& done) {
  return platform::foundation::RunLoop::main()->runUntil(
      done, platform::foundation::DeadlineAfter(std::chrono::seconds(20)));
}

// Runs what the behaviour has dispatched to the main queue so far.
void DrainMain() {
  bool ran = false;
  // The marker goes behind what is already queued, and the main queue runs its blocks in order, so
  // once it has run the earlier ones have too.
  platform::dispatch::Queue::main()->async([&] { ran = true; });
  REQUIRE(RunMainUntil([&] { return ran; }));
}

// Writes each call down as a short text, so that a test compares the whole sequence, order
// included, with one vector of strings.
class RecordingHandler : public kvt_vector_testing::TappableOnlyUIHandler {
 public:
  void addTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& item) override {
    calls.push_back("add " + Name(item));
  }
  void removeTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& item) override {
    calls.push_back("remove " + Name(item));
  }
  void replaceTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& old_item,
                             const std::shared_ptr<KVTEntityTappableUIItem>& new_item) override {
    // The old item normally got its number when it was added, so the new one takes the next: an
    // item added and then replaced reads "add #0", "replace #0 #1".
    calls.push_back("replace " + Name(old_item) + " " + Name(new_item));
  }
  // Items by the order in which the handler first saw them: "#0", "#1", ...
  std::string Name(const std::shared_ptr<KVTEntityTappableUIItem>& item) {
    // Identity is the item's address, so the same tap item handed over again keeps its number, and
    // a new object for the same markup gets another.
    for (size_t i = 0; i < seen.size(); ++i) {
      if (seen[i] == item.get()) return "#" + std::to_string(i);
    }
    seen.push_back(item.get());
    return "#" + std::to_string(seen.size() - 1);
  }
  std::vector<std::string> calls;
  std::vector<const void*> seen;
};

// A renderer with the markup pass's sorted bin and a camera, and Metal entity resources on the
// recording device; frames are the behaviour's commits, driven by hand.
struct Scene {
  explicit Scene(const CameraPosition& position = DefaultPosition()) {
    resources =
        kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
    REQUIRE(resources != nullptr);
    std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
    // The bin sorts by the proxies that instances attach to their entities, and it carries kPass,
    // the pass the providers draw in.
    bins.push_back(std::make_unique<kvtcore::renderer::EntityProxySortedRenderBin>(kPass));
    renderer = std::make_unique<kvtcore::renderer::EntityRenderer>(nullptr, nullptr, false,
                                                                   std::move(bins));
    target = reffed_ptr<kvtcore::renderer::RenderTarget>(
        new kvtcore::renderer::RenderTarget(800, 600, 1, 1), kAdoptReference);
    camera = reffed_ptr<Camera>(new Camera(target, position), kAdoptReference);
  }
  // Looks straight down on the origin at zoom 15. Tests that need a tilt, another zoom or another
  // place pass their own position.
  static CameraPosition DefaultPosition() {
    return CameraPosition(Point2D(0, 0), 15, 0, 0, 0, 0, 0.5235987901687622, 0, 0);
  }
  // Stands in for the map's renderer setup. Without it a commit leaves the queued operations
  // alone.
  void Attach(const std::shared_ptr<KVTMarkupProvider>& provider) {
    provider->didCreateRenderer(renderer.get(), resources, camera);
  }
  // Commits once and then drains the main queue, in that order, because the commit is what
  // dispatches the tap item calls. The flags it returns are nonzero when the behaviour asks for
  // another frame.
  uint32_t Frame(const std::shared_ptr<KVTMarkupProvider>& provider) {
    const uint32_t flags = provider->behavior()->Commit(renderer.get());
    DrainMain();
    return flags;
  }

  std::shared_ptr<KVTEntityResources> resources;
  std::unique_ptr<kvtcore::renderer::EntityRenderer> renderer;
  reffed_ptr<kvtcore::renderer::RenderTarget> target;
  reffed_ptr<Camera> camera;
};

std::shared_ptr<KVTIconDrawStyle> IconStyle(platform::coregraphics::Point anchor = {0.5, 0.5},
                                            double bearing = 0) {
  // A new image and style object is made on every call, 8 by 4 pixels in one colour, so tests that
  // must share an image keep one style and pass it repeatedly.
  auto image =
      platform::uikit::Image::imageWithCGImage(kvt_atlas_test::SolidImage(8, 4, 200, 30, 40));
  return KVTIconDrawStyle::styleWithIcon(image, anchor, bearing, 0.75f);
}

WrappedRectangle2D Bounds(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return WrappedRectangle2D(Rectangle2D(x0, y0, x1, y1));
}

// The ground quadrilateral of a tap: here a square of half side `r` around (x, y).
WrappedFrustum2D TapSquare(int32_t x, int32_t y, int32_t r) {
  // The corners go row by row, lower pair first and then upper pair, not around the square as the
  // ring in Square does.
  return WrappedFrustum2D(Point2D(x - r, y - r), Point2D(x + r, y - r), Point2D(x - r, y + r),
                          Point2D(x + r, y + r));
}

// Two providers are used in turn to show that the numbers continue from one to the other.
TEST_CASE("item identifiers come from one counter shared by every provider") {
  auto first = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  auto second = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  const auto style = IconStyle();
  const uint64_t a = first->setIcon(Bounds(0, 0, 100, 100), style, false, 0, 0, "a", kTapPriority);
  const uint64_t b = second->setIcon(Bounds(0, 0, 100, 100), style, false, 0, 0, "b", kTapPriority);
  CHECK(a != 0);
  // Checked as a difference, since earlier tests in the process have already moved the counter on.
  CHECK(b == a + 1);
  // A caller's identifier replaces (or adds) under it and leaves the counter alone.
  CHECK(first->setIconAtPoint(Point2D(5, 5), style, false, 0, 9000, "c", kTapPriority) == 9000);
  // Still b + 1: the 9000 given by the caller in between did not advance the counter.
  CHECK(second->setIconAtPoint(Point2D(5, 5), style, false, 0, 0, "d", kTapPriority) == b + 1);
}

TEST_CASE("the tap items of items the behaviour takes in reach the UI handler on the main queue") {
  // doctest runs the test case from its start for each subcase, so every subcase has its own
  // scene, provider and handler, and its items count from "#0".
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  auto handler = std::make_shared<RecordingHandler>();
  provider->wasBoundToEntityUIHandler(handler);
  scene.Attach(provider);
  const auto style = IconStyle();

  // Passing the returned identifier back as the item's identifier makes the second call a
  // replacement. The handler must see a single replace call, not a removal followed by an
  // addition, between which the item could not be tapped.
  SUBCASE("re-calling with the returned identifier replaces the item and its tap item at once") {
    const uint64_t id =
        provider->setIcon(Bounds(0, 0, 4000, 2000), style, true, 5, 0, "first", kTapPriority);
    CHECK(scene.Frame(provider) != 0);
    CHECK(handler->calls == std::vector<std::string>{"add #0"});
    // Holding the instances here keeps the replaced one alive, so that it can be asked about its
    // entities after the second frame.
    const auto before = provider->behavior()->GetInstances();
    REQUIRE(before.size() == 1);
    CHECK(before[0]->GetEntitiesForTesting().size() == 1);

    CHECK(provider->setIcon(Bounds(0, 0, 4000, 2000), style, true, 5, id, "again", kTapPriority) ==
          id);
    scene.Frame(provider);
    CHECK(handler->calls == std::vector<std::string>{"add #0", "replace #0 #1"});
    const auto after = provider->behavior()->GetInstances();
    REQUIRE(after.size() == 1);
    // The replacement is a new instance under the old identifier, and the old one must have given
    // up its entities in the same frame.
    CHECK(after[0] != before[0]);
    CHECK_FALSE(before[0]->HasCreatedEntities());
    CHECK(after[0]->GetEntitiesForTesting().size() == 1);
  }
  // Both operations wait in the queue for one commit. They are played in order rather than
  // cancelled against each other, so the handler still sees a matching pair while no instance is
  // left.
  SUBCASE("adding then removing before a frame reports the addition, then the removal") {
    const uint64_t id =
        provider->setIcon(Bounds(0, 0, 4000, 2000), style, true, 5, 0, "brief", kTapPriority);
    provider->removeItemWithID(id);
    scene.Frame(provider);
    CHECK(handler->calls == std::vector<std::string>{"add #0", "remove #0"});
    CHECK(provider->behavior()->GetInstances().empty());
  }
  SUBCASE("clearing removes every tap item; unbinding and binding again hands over the rest") {
    provider->setIcon(Bounds(0, 0, 4000, 2000), style, true, 5, 0, "one", kTapPriority);
    // Set as not tappable, this icon must not show up in the handler's calls, though it becomes an
    // instance like the other.
    provider->setIconAtPoint(Point2D(10, 10), style, false, 5, 0, "untappable", kTapPriority);
    scene.Frame(provider);
    // Binding and releasing act at once, without a frame. The handler gets the tap item it had
    // before, hence "#0" again and not "#1".
    provider->wasReleasedFromEntityUIHandler(handler);
    provider->wasBoundToEntityUIHandler(handler);
    CHECK(handler->calls == std::vector<std::string>{"add #0", "remove #0", "add #0"});
    provider->clearItems();
    scene.Frame(provider);
    CHECK(handler->calls.back() == "remove #0");
    CHECK(provider->behavior()->GetInstances().empty());
  }
}

TEST_CASE("a commit before the renderer is set up asks for a frame and changes nothing") {
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  provider->setIcon(Bounds(0, 0, 100, 100), IconStyle(), false, 0, 0, "early", kTapPriority);
  // A bare renderer without bins serves here, because the provider was not told of any renderer
  // and the commit must stop before using this one.
  kvtcore::renderer::EntityRenderer renderer(nullptr, nullptr, false, {});
  // Asking for another frame keeps the map drawing until the setup comes and the waiting icon can
  // be taken in.
  CHECK(provider->behavior()->Commit(&renderer) != 0);
  CHECK(provider->behavior()->GetInstances().empty());
}

// Records what the behaviour tells an instance.
class RecordingInstance final : public KVTMarkupInstance {
 public:
  // Has no tap item, so adding or removing it gives a handler nothing to report.
  explicit RecordingInstance(uint64_t id) : KVTMarkupInstance(id, nullptr, 0) {}
  void UpdateEntities(float, const CameraPtr&, kvtcore::renderer::EntityRenderer*,
                      const std::shared_ptr<KVTEntityResources>&, Bin*,
                      kvtcore::renderer::Behavior*, kvtcore::renderer::KVTPassID, bool) override {
    ++updates;
  }
  void UpdateTransform(const CameraPtr&) override {}
  // Wants an update until it has had one, so that it does not keep asking for frames afterwards.
  bool NeedsUpdate(bool, bool, const CameraPtr&) const override { return updates == 0; }
  void SetRevealedPercent(float percent) override { percents.push_back(percent); }
  int updates = 0;
  std::vector<float> percents;
};

TEST_CASE("a reveal without duration shows the whole line at once and ends") {
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  scene.Attach(provider);
  const auto& behavior = provider->behavior();
  reffed_ptr<RecordingInstance> instance(new RecordingInstance(4242), kAdoptReference);
  // Goes to the behaviour directly, since the provider's own calls would build a real instance and
  // not the recording one.
  behavior->AddInstance(reffed_ptr<KVTMarkupInstance>(instance));

  kvtcore::vector::MarkupRevealOptions options;
  options.duration = 3;
  options.delay = 1;
  behavior->SetRevealOptionsForInstance(options, 4242);
  // The delay counts in: 1 s of delay and 3 s of reveal make 4. The answer is there before any
  // frame has run.
  CHECK(behavior->TimeBeforeRevealCompletesForInstance(4242) == 4);
  // A reveal that has not begun and is given no duration resets to none: full at once.
  options.duration = 0;
  behavior->SetRevealOptionsForInstance(options, 4242);
  CHECK(behavior->TimeBeforeRevealCompletesForInstance(4242) == 0);
  scene.Frame(provider);
  // One call with 1.0 and no steps between: the whole line shows in the first frame. The second
  // frame must not report it again.
  CHECK(instance->percents == std::vector<float>{1.0f});
  scene.Frame(provider);
  CHECK(instance->percents.size() == 1);

  // A reveal of an item not yet taken in waits for it.
  provider->cancelRevealAnimationForItemWithID(777);
  scene.Frame(provider);
  CHECK(instance->percents.size() == 1);
}

TEST_CASE("a ground overlay is one sprite, continuous across the antimeridian, twice when the "
          "view spans a world") {
  // One provider serves several scenes in turn. Each Attach hands it a new renderer and camera,
  // and the entities are made afresh for them.
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  // 2,000 units either side of the antimeridian, the image's anchor at its centre.
  const auto bounds = Bounds(kHalfWorld - 2000, 0, kHalfWorld + 2000, 1000);
  provider->setIcon(bounds, IconStyle(), false, 3, 0, "across", kTapPriority);

  auto translation_x = [&](int32_t target_x) {
    // Tilted a little, so that the anchor is not snapped to the pixel grid.
    Scene scene(CameraPosition(Point2D(target_x, 500), 15, 0.2, 0, 0, 0, 0.5235987901687622, 0, 0));
    scene.Attach(provider);
    scene.Frame(provider);
    const auto entities = provider->behavior()->GetInstances()[0]->GetEntitiesForTesting();
    REQUIRE(entities.size() == 1);
    // Entity transforms are scaled by one over the camera's height, so multiplying by that height
    // gives the offset from the camera's target in world units.
    return entities[0]->Transform().columns[3][0] * scene.camera->eye_offset().z;
  };
  // Cameras 100 units west and 100 units east of the antimeridian see the image's centre
  // 200 units apart, not a world apart.
  const float west = translation_x(kHalfWorld - 100);
  // This camera is named by its wrapped position. From -2^29 + 100 the image's centre must come
  // out 100 units to the west and not almost 2^30 units to the east.
  const float east = translation_x(-kHalfWorld + 100);
  CHECK(west == doctest::Approx(100).epsilon(0.01));
  CHECK(east == doctest::Approx(-100).epsilon(0.01));

  // At zoom 2 the view is wide enough to show the world more than once, so the overlay needs a
  // second copy.
  Scene world(CameraPosition(Point2D(0, 0), 2, 0, 0, 0, 0, 0.5235987901687622, 0, 0));
  world.Attach(provider);
  world.Frame(provider);
  const auto instance = provider->behavior()->GetInstances()[0];
  const auto entities = instance->GetEntitiesForTesting();
  REQUIRE(entities.size() == 2);
  CHECK(instance->doubled());
  // Turns world units into transform units, the reverse of the multiplication in translation_x:
  // the two copies must lie one world, 2^30 units, apart.
  const float k = 1.0f / world.camera->eye_offset().z;
  CHECK(std::abs(entities[1]->Transform().columns[3][0] - entities[0]->Transform().columns[3][0]) ==
        doctest::Approx(k * (1 << 30)).epsilon(0.001));
}

// Counts the reports that name an overlay image, in place of the system log.
std::atomic<int> overlay_image_reports{0};
// Recognises the report by its text, so rewording that message in the code that reports it makes
// the count here stay at 0.
bool CountOverlayImageReport(bool, const char*, const char*, long, const char*,
                             const char* message) {
  if (std::string_view(message).find("Overlay image") != std::string_view::npos) {
    overlay_image_reports.fetch_add(1);
  }
  return true;
}

TEST_CASE("an image that cannot be drawn gives no sprite, no crash and no frames after the first") {
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  scene.Attach(provider);
  // The counter and the hooks are shared by the whole process: the counter is set to 0 before the
  // hook goes in, and the hooks are cleared at the end so that later tests report as usual.
  overlay_image_reports = 0;
  KVTx_base::SetReportHooks({&CountOverlayImageReport, nullptr});
  // No image, an image with no pixels, and one larger than any atlas.
  const std::vector<std::shared_ptr<platform::uikit::Image>> images = {
      nullptr, platform::uikit::Image::imageWithCGImage(nullptr),
      platform::uikit::Image::imageWithCGImage(kvt_atlas_test::SolidImage(40000, 1, 1, 2, 3))};
  for (const auto& image : images) {
    CAPTURE(image.get());
    provider->setIcon(Bounds(0, 0, 100, 100),
                      KVTIconDrawStyle::styleWithIcon(image, {0.5, 0.5}, 0, 1), false, 0, 0, "bad",
                      kTapPriority);
  }
  // Bounds without an area can show nothing even with a good image, so this item must end without
  // entities too.
  provider->setIcon(Bounds(0, 0, 0, 0), IconStyle(), false, 0, 0, "empty bounds", kTapPriority);
  // The operations' frame, then the behaviour's first full pass.
  CHECK(scene.Frame(provider) != 0);
  CHECK(scene.Frame(provider) != 0);
  // The items do exist as instances; what they lack is entities. A later frame can therefore try
  // again.
  for (const auto& instance : provider->behavior()->GetInstances()) {
    CAPTURE(instance->item_id());
    CHECK_FALSE(instance->HasCreatedEntities());
  }
  // An idle map asks for no further frame, and the image too large was reported once.
  for (int frame = 0; frame < 3; ++frame) CHECK(scene.Frame(provider) == 0);
  // Of the three images just the oversized one gives this report, and one in total shows that the
  // repeated frames did not report it again.
  CHECK(overlay_image_reports == 1);

  // Room that comes free in the cache (an image drawn and removed) is worth a try, not a loop.
  const uint64_t drawn =
      provider->setIcon(Bounds(0, 0, 100, 100), IconStyle(), false, 0, 0, "good", kTapPriority);
  CHECK(scene.Frame(provider) != 0);
  // Removing the good icon frees room in the cache, which may be what a failed image was waiting
  // for. The frame of the removal asks for one more, and then the map has to go quiet again.
  provider->removeItemWithID(drawn);
  CHECK(scene.Frame(provider) != 0);
  for (int frame = 0; frame < 3; ++frame) CHECK(scene.Frame(provider) == 0);
  CHECK(overlay_image_reports == 1);
  KVTx_base::SetReportHooks({});
}

TEST_CASE("taps hit what lies under the tap square") {
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  // The tap items take a screen rectangle, a screen point and the camera besides the ground
  // square. In most of these subcases the square alone decides, so the rectangle is left at its
  // default and the point is the middle of the 800 by 600 view.
  const platform::coregraphics::Rect rectangle;
  const platform::coregraphics::Point centre{400, 300};

  SUBCASE("a polyline through the square is hit without a vertex in it") {
    struct Case {
      std::vector<Point2D> points;
      bool hit;
    };
    // The square reaches 100 units from the origin. The first line crosses it with both ends 1,000
    // units away, the second passes 500 units off, and the third dips to (0, 50), inside it.
    const Case cases[] = {
        {{Point2D(-1000, 0), Point2D(1000, 0)}, true},
        {{Point2D(-1000, 500), Point2D(1000, 500)}, false},
        {{Point2D(-1000, 500), Point2D(0, 50), Point2D(1000, 500)}, true},
        // No vertex at all (a polyline of one vertex repeats it, so it is a point of a line).
        {{}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      CAPTURE(i);
      KVTMarkupPolylineTapItem item(1, provider, kTapPriority,
                                    KVTPolyline2D::initWithVector(c.points));
      CHECK(item.isHitByTap(TapSquare(0, 0, 100), rectangle, centre, *scene.camera) == c.hit);
    }
  }
  SUBCASE("a polygon across the antimeridian is hit from both sides") {
    // The ring runs on past 2^29 instead of jumping to negative x, which keeps the polygon 2,000
    // units wide rather than nearly a world.
    const KVTPoint2D ring[] = {{kHalfWorld - 1000, -1000},
                               {kHalfWorld + 1000, -1000},
                               {kHalfWorld + 1000, 1000},
                               {kHalfWorld - 1000, 1000}};
    KVTMarkupPolygonTapItem item(1, provider, kTapPriority,
                                 KVTPolygon2D::polygonForPoints(ring, 4));
    CHECK(item.isHitByTap(TapSquare(kHalfWorld - 500, 0, 100), rectangle, centre, *scene.camera));
    // A tap at -2^29 + 500 is the same place as 2^29 + 500, inside the ring. The next one, at
    // 1,500 with a half side of 100, starts 1,400 units past the antimeridian while the ring ends
    // at 1,000.
    CHECK(item.isHitByTap(TapSquare(-kHalfWorld + 500, 0, 100), rectangle, centre, *scene.camera));
    CHECK_FALSE(
        item.isHitByTap(TapSquare(-kHalfWorld + 1500, 0, 100), rectangle, centre, *scene.camera));
  }
  SUBCASE("a polygon tapped above the horizon is not hit") {
    // A tilt of 1.5 radians, about 86 degrees, brings the horizon into view, so the top of the
    // screen shows sky.
    Scene tilted(CameraPosition(Point2D(0, 0), 15, 1.5, 0, 0, 0, 0.5235987901687622, 0, 0));
    const KVTPoint2D ring[] = {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}};
    KVTMarkupPolygonTapItem item(1, provider, kTapPriority,
                                 KVTPolygon2D::polygonForPoints(ring, 4));
    // Both calls pass the same ground square, which lies on the polygon, and differ in the screen
    // point alone: y = 599 is the bottom row and sees ground, y = 0 is above the horizon.
    CHECK(item.isHitByTap(TapSquare(0, 0, 100), rectangle, {400, 599}, *tilted.camera));
    CHECK_FALSE(item.isHitByTap(TapSquare(0, 0, 100), rectangle, {400, 0}, *tilted.camera));
  }
  // An overlay placed at a point has no size on the ground, so its anchor at (50, 50) decides. The
  // second square spans x from 100 to 300 and misses it.
  SUBCASE("a ground overlay at a point is hit only when its anchor is in the square") {
    KVTMarkupGroundOverlayTapItem item(1, provider, kTapPriority, Point2D(50, 50), IconStyle());
    CHECK(item.isHitByTap(TapSquare(0, 0, 100), rectangle, centre, *scene.camera));
    CHECK_FALSE(item.isHitByTap(TapSquare(200, 0, 100), rectangle, centre, *scene.camera));
  }
  SUBCASE("a ground overlay with bounds is hit where its turned image lies") {
    // 2,000 x 200 around (0, 0), anchored at its centre; turned a quarter it stands upright.
    KVTMarkupGroundOverlayTapItem flat(1, provider, kTapPriority, Bounds(-1000, -100, 1000, 100),
                                       IconStyle({0.5, 0.5}, 0));
    KVTMarkupGroundOverlayTapItem turned(1, provider, kTapPriority, Bounds(-1000, -100, 1000, 100),
                                         IconStyle({0.5, 0.5}, M_PI / 2));
    // Unturned, the image covers x from -1,000 to 1,000 and y from -100 to 100, so 800 along x is
    // inside and 800 along y outside. The quarter turn swaps the two answers.
    CHECK(flat.isHitByTap(TapSquare(800, 0, 50), rectangle, centre, *scene.camera));
    CHECK_FALSE(flat.isHitByTap(TapSquare(0, 800, 50), rectangle, centre, *scene.camera));
    CHECK_FALSE(turned.isHitByTap(TapSquare(800, 0, 50), rectangle, centre, *scene.camera));
    CHECK(turned.isHitByTap(TapSquare(0, 800, 50), rectangle, centre, *scene.camera));
  }
}

TEST_CASE("taps on a polygon half the world wide are answered exactly at the finest zoom") {
  // Half a world wide: a flat bottom and a top of 512 slanted edges, each 2^20 units long and
  // rising or falling by up to 2^20. Its vertices and the taps along its top lie up to 2^28
  // units from its origin, where single precision keeps steps of 32.
  constexpr int32_t kStep = 1 << 20, kEdges = 512, kLeft = -(1 << 28), kBottom = -(1 << 26);
  std::vector<int32_t> top(kEdges + 1);
  uint32_t seed = 12345;
  // A small generator with a fixed seed gives the same polygon and taps on every run, so a failure
  // can be repeated. Unsigned arithmetic makes its overflow wrap by definition.
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int32_t& y : top) y = (1 << 25) + static_cast<int32_t>(next() % (2 * kStep)) - kStep;
  // The flat bottom goes left to right and the top is then added right to left, so that the ring
  // goes around once without crossing itself.
  std::vector<KVTPoint2D> ring = {{kLeft, kBottom}, {kLeft + kEdges * kStep, kBottom}};
  for (int32_t k = kEdges; k >= 0; --k) ring.push_back({kLeft + k * kStep, top[k]});
  const auto polygon = KVTPolygon2D::polygonForPoints(ring.data(), ring.size());
  // Whether the top rises above y somewhere strictly between x0 and x1: at one of them or at a
  // vertex between, in integers (the top at x is top[k] + (x - x_k) (top[k + 1] - top[k]) / kStep).
  const auto top_above = [&](int64_t x0, int64_t x1, int64_t y) {
    const auto above_at = [&](int64_t x) {
      // The cap covers x at the right end, where the division gives kEdges although the last edge
      // has the index kEdges - 1.
      const int64_t k = std::min<int64_t>((x - kLeft) / kStep, kEdges - 1);
      const int64_t along = x - (kLeft + k * kStep);
      // Both sides are multiplied by kStep, which avoids a division and its rounding. The products
      // stay near 2^46, well within 64 bits.
      return int64_t{top[k]} * kStep + along * (top[k + 1] - top[k]) > y * kStep;
    };
    if (above_at(x0) || above_at(x1)) return true;
    // Starts at the first vertex to the right of x0. Between vertices the top is straight, so its
    // highest point over the span is at one of the ends or at a vertex.
    for (int64_t k = (x0 - kLeft) / kStep + 1; kLeft + k * kStep < x1; ++k) {
      if (top[k] > y) return true;
    }
    return false;
  };
  // Squares of 8 and of 2 units (some 20 points at zooms 21 and 23) whose bottoms lie within
  // 12 units of the top: below it, above it or across it.
  int wrong = 0, hits = 0;
  for (const int32_t half : {4, 1}) {
    for (int i = 0; i < 200; ++i) {
      // Keeps 16 units from both ends, so that a square with a half side of 4 stays within the
      // polygon's width and the side edges do not matter.
      const int32_t x = kLeft + 16 + static_cast<int32_t>(next() % (kEdges * kStep - 32));
      const int64_t k = (x - kLeft) / kStep;
      // The division may round by a unit. That only moves the tap a little, because the expected
      // answer is worked out afterwards from the rounded y.
      const int64_t at = top[k] + (x - (kLeft + k * kStep)) * (top[k + 1] - top[k]) / kStep;
      // The square's bottom, y - half, comes to lie between 12 units below and 11 units above the
      // height just computed.
      const int32_t y = static_cast<int32_t>(at) + half + static_cast<int32_t>(next() % 24) - 12;
      // The taps are far above the polygon's flat bottom, so a square overlaps exactly when the
      // top rises above the square's lower edge somewhere along its width.
      const bool expected = top_above(x - half, x + half, y - half);
      hits += expected;
      wrong +=
          KVTMarkupTapItem::polygonOverlapsFrustum(*polygon, TapSquare(x, y, half)) != expected;
    }
  }
  // Wrong answers are counted and checked once, so that 400 taps give one result and no tolerance:
  // a single mismatch fails.
  CHECK(wrong == 0);
  // Both answers come up often, so neither side alone passes.
  CHECK(hits > 100);
  CHECK(hits < 300);
}

TEST_CASE("a tap reaches the tap target with the provider and the item, and nothing without one") {
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  KVTMarkupGroundOverlayTapItem item(31, provider, kTapPriority, Point2D(0, 0), IconStyle());
  item.wasTapped();  // no target: nothing happens
  auto target = std::make_shared<std::vector<uint64_t>>();
  provider->setTapHandler(target,
                          [](const std::shared_ptr<void>& t, KVTMarkupProvider&, uint64_t id) {
                            // The target travels as an untyped pointer, so the handler has to cast
                            // it back to the same vector type that was passed to setTapHandler.
                            static_cast<std::vector<uint64_t>*>(t.get())->push_back(id);
                          });
  item.wasTapped();
  CHECK(*target == std::vector<uint64_t>{31});
  // The identifier is the second part of the z order, so it decides between items whose first part
  // is equal.
  CHECK(item.tapOrdering().zOrder.second == 31u);
  // Gives up the test's own reference to the target. The tap that follows just has to return.
  target.reset();
  item.wasTapped();
}

}  // namespace markup_provider_test

namespace markup_provider_test {

std::shared_ptr<KVTPolyline2D> Polyline(std::vector<Point2D> points) {
  return KVTPolyline2D::initWithVector(std::move(points));
}

// Lists the four corners around the square and does not repeat the first, as the ring closes
// itself. The size is given as half a side, so 5000 makes a square of 10,000 units.
std::shared_ptr<KVTPolygon2D> Square(int32_t x, int32_t y, int32_t half) {
  const KVTPoint2D ring[] = {
      {x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}};
  return KVTPolygon2D::polygonForPoints(ring, 4);
}

// Makes a new style object per call. Two calls with one width give styles that are equal but not
// the same object.
KVTPolylineDrawStyle::StylePtr SolidStroke(double width = 6) {
  return KVTPolylineDrawStyle::styleWithStrokeWidth(width, platform::uikit::Color::blueColor(), 0);
}

// An answer of 0 means that nothing was added, which works because item identifiers are never 0.
// Refused are a missing style, an empty or missing shape and an empty list.
TEST_CASE("operations refuse what they cannot draw and add nothing") {
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  const auto style =
      KVTPolygonDrawStyle::styleWithFillColor(platform::uikit::Color::blueColor(), nullptr);
  const auto empty_polygon = KVTPolygon2D::polygonForPoints(nullptr, 0);
  const auto line = Polyline({Point2D(0, 0), Point2D(1000, 0)});
  CHECK(provider->setPolygon(Square(0, 0, 100), nullptr, true, 0, 0, 0, kTapPriority) == 0);
  CHECK(provider->setPolygon(empty_polygon, style, true, 0, 0, 0, kTapPriority) == 0);
  CHECK(provider->setPolygon(nullptr, style, true, 0, 0, 0, kTapPriority) == 0);
  CHECK(provider->setLines({}, nullptr, true, true, 0, 0, kTapPriority, 0, nullptr) == 0);
  CHECK(provider->setPolylines({}, nullptr, {}, false, true, 0, 0, 0, kTapPriority) == 0);
  CHECK(provider->setPolyline(line, {}, nullptr, nullptr, 0, 0, {}, true, 0, 0, 0, kTapPriority) ==
        0);
  CHECK(provider->setPolyline(nullptr, {}, SolidStroke(), nullptr, 0, 0, {}, true, 0, 0, 0,
                              kTapPriority) == 0);
  // The scene comes after the calls, so anything queued in spite of the 0 would be taken in by
  // this frame and show up as an instance.
  Scene scene;
  scene.Attach(provider);
  scene.Frame(provider);
  CHECK(provider->behavior()->GetInstances().empty());
}

TEST_CASE("a multi-zoom line keeps its zoom range within 22") {
  auto instance = reffed_ptr<kvtcore::vector::KVTMarkupMultiZoomLinesInstance>(
      new kvtcore::vector::KVTMarkupMultiZoomLinesInstance(
          std::vector<kvtcore::vector::MarkupPolyline>{
              {Polyline({Point2D(0, 0), Point2D(1000, 0)}), SolidStroke(), {}, 0, 0, false}},
          nullptr, false, 0, nullptr, 1, nullptr, 0, 3, 30),
      kAdoptReference);
  // The constructor was given 3 and 30: the upper end is cut to 22 and the lower one is kept.
  CHECK(instance->max_zoom() == 22);
  CHECK(instance->min_zoom() == 3);
}

TEST_CASE("span styles: equal styles share an entry and a textured span is a breadcrumb") {
  // Two separate objects with the same width and colour, so that the comparison below has to go by
  // value and not by address.
  const auto red = KVTPolylineDrawStyle::styleWithStrokeWidth(
      4, platform::uikit::Color::colorWithRed(1, 0, 0, 1), 0);
  const auto same_red = KVTPolylineDrawStyle::styleWithStrokeWidth(
      4, platform::uikit::Color::colorWithRed(1, 0, 0, 1), 0);
  const auto stamped = KVTPolylineDrawStyle::styleWithStrokeWidth(8, "dots", "dots_consumed", 0);
  const auto line = Polyline({Point2D(0, 0), Point2D(1000, 0), Point2D(2000, 0), Point2D(3000, 0)});
  // Builds a line of three spans of size 1, one for each style in the list, with no provider or
  // scene, since the sorting into stroke and breadcrumb lines happens in the constructor.
  auto make = [&](std::vector<KVTPolylineDrawStyle::StylePtr> list) {
    return reffed_ptr<kvtcore::vector::KVTMarkupMultiZoomLinesInstance>(
        new kvtcore::vector::KVTMarkupMultiZoomLinesInstance(
            std::vector<kvtcore::vector::MarkupPolyline>{
                {line, KVTPolylineDrawStyle::styleWithStyleList(list, {1, 1, 1}), {}, 0, 0, false}},
            nullptr, false, 0, nullptr, 1, nullptr, 0, 0, 22),
        kAdoptReference);
  };
  const auto shared = make({red, same_red, red});
  REQUIRE(shared->stroke_lines().size() == 3);
  CHECK(shared->stroke_lines()[0]->style()->isEqual(shared->stroke_lines()[1]->style().get()));
  CHECK(shared->breadcrumb_lines().empty());

  const auto mixed = make({red, stamped, red});
  // The textured span moves out of the stroke lines: three spans become two strokes and one
  // breadcrumb line.
  CHECK(mixed->stroke_lines().size() == 2);
  REQUIRE(mixed->breadcrumb_lines().size() == 1);
  CHECK(mixed->breadcrumb_lines()[0]->isBreadcrumb());
}

TEST_CASE("host lines that keep every point, and polygon outlines, stroke the polylines they "
          "were made from rather than copies") {
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  scene.Attach(provider);
  // Commits the item just added and returns the last instance in the list, which is the newest
  // one. The extra reference keeps it alive after the local list is gone.
  auto instance_of = [&](uint64_t id) {
    REQUIRE(id != 0);
    scene.Frame(provider);
    const auto instances = provider->behavior()->GetInstances();
    REQUIRE(!instances.empty());
    auto* lines =
        dynamic_cast<kvtcore::vector::KVTMarkupMultiZoomLinesInstance*>(instances.back().get());
    REQUIRE(lines != nullptr);
    REQUIRE(lines->stroke_lines().size() >= 1);
    return reffed_ptr<kvtcore::vector::KVTMarkupMultiZoomLinesInstance>(lines);
  };
  auto stroked = [](const kvtcore::vector::KVTMarkupMultiZoomLinesInstance& instance, size_t i) {
    REQUIRE(instance.stroke_lines()[i]->lines().size() == 1);
    return instance.stroke_lines()[i]->lines()[0];
  };

  // Within the view (a line mostly outside it is cut to it).
  const auto straight = Polyline({Point2D(0, 0), Point2D(3000, 2000)});
  const auto kept =
      instance_of(provider->setPolylines({{straight, SolidStroke(), {}, 0, 0, false}}, nullptr, {},
                                         false, false, 0, 0, 0, kTapPriority));
  // Compares pointers, not points: the stroke has to hold the very polyline that was passed in,
  // with no second copy of its vertices in memory.
  CHECK(stroked(*kept, 0) == straight);
  // A line its simplification thins strokes what is left of it.
  const auto wiggle =
      Polyline({Point2D(0, 0), Point2D(500, 3), Point2D(1000, 0), Point2D(5000, 0)});
  const auto thinned =
      instance_of(provider->setPolylines({{wiggle, SolidStroke(), {}, 0, 0, false}}, nullptr, {},
                                         false, false, 0, 0, 0, kTapPriority));
  CHECK(stroked(*thinned, 0) != wiggle);
  // The point 3 units off the axis is too small a bump to keep at this zoom, and (1000, 0) lies on
  // the straight line that is left, so just the two ends remain.
  CHECK(stroked(*thinned, 0)->numberOfVertices() == 2);

  // A polygon's outline rings, kept with it as a polygon prepared for a Metal map keeps them.
  const auto square = Square(0, 0, 5000);
  // Taken from the polygon itself, whose stroke polylines are compared by address with what the
  // instance strokes.
  const auto& rings = square->strokePolylines();
  const auto outlined = instance_of(
      provider->setPolygon(square, KVTPolygonDrawStyle::styleWithFillColor(nullptr, SolidStroke()),
                           true, 0, 7, 0, kTapPriority));
  REQUIRE(rings.size() == outlined->stroke_lines().size());
  for (size_t i = 0; i < outlined->stroke_lines().size(); ++i) {
    CHECK(stroked(*outlined, i) == rings[i]);
  }
}

TEST_CASE("a polygon draws its fill under its outline, either alone when the other is absent") {
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  scene.Attach(provider);
  const auto blue = platform::uikit::Color::blueColor();
  const auto clear = platform::uikit::Color::clearColor();
  struct Case {
    const char* name;
    std::shared_ptr<platform::uikit::Color> fill;
    KVTPolylineDrawStyle::StylePtr outline;
    bool has_fill;
    bool has_outline;
  };
  // The absent fill comes in two forms, no colour and a fully transparent one, and both must give
  // the outline alone.
  const Case cases[] = {
      {"fill and outline", blue, SolidStroke(), true, true},
      {"no fill colour", nullptr, SolidStroke(), false, true},
      {"transparent fill", clear, SolidStroke(), false, true},
      {"no outline", blue, nullptr, true, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const uint64_t id = provider->setPolygon(
        Square(0, 0, 5000), KVTPolygonDrawStyle::styleWithFillColor(c.fill, c.outline), true, 0, 7,
        0, kTapPriority);
    REQUIRE(id != 0);
    scene.Frame(provider);
    const auto instances = provider->behavior()->GetInstances();
    REQUIRE(!instances.empty());
    // The entities are listed in drawing order from the bottom up, which is what makes their
    // positions in this vector worth checking.
    const auto entities = instances.back()->GetEntitiesForTesting();
    size_t fills = 0;
    for (const auto& entity : entities) {
      auto* metal = dynamic_cast<kvtcore::renderer::MetalEntity*>(entity.get());
      REQUIRE(metal != nullptr);
      // The kind of uniform state tells the entities apart: a fill has the plain colour state and
      // the outline's entities have another.
      if (std::dynamic_pointer_cast<kvtcore::renderer::MetalColorUniformState>(
              metal->UniformState(kPass)) != nullptr) {
        // Fills come first, so they draw under the outline.
        CHECK(&entity == &entities[fills]);
        ++fills;
      }
    }
    // Exactly one fill is expected where there is one, since the polygon is small enough for a
    // single piece and shows once in this view.
    CHECK((fills == 1) == c.has_fill);
    CHECK((entities.size() > fills) == c.has_outline);
    // Clears the item away before the next case, so that the last instance is again the one that
    // case adds.
    provider->removeItemWithID(id);
    scene.Frame(provider);
  }
}

// The instance is built by hand, since its constructor takes the zoom range directly, here 16 to
// 22. The same provider is then shown at zoom 15, outside the range, and at zoom 17, inside it.
TEST_CASE("a styled line draws only within its zoom range, and its tap item follows") {
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  // The tap item is made with the instance's identifier and handed to its constructor, which lets
  // the instance switch it off and on.
  auto tap_item = std::make_shared<KVTMarkupPolylineTapItem>(
      77, provider, kTapPriority, Polyline({Point2D(0, 0), Point2D(1000, 0)}));
  reffed_ptr<KVTMarkupInstance> instance(
      new kvtcore::vector::KVTMarkupMultiZoomLinesInstance(
          std::vector<kvtcore::vector::MarkupPolyline>{
              {Polyline({Point2D(-4000, 0), Point2D(4000, 0)}), SolidStroke(), {}, 0, 0, false}},
          nullptr, false, 0, nullptr, 77, tap_item, 0, 16, 22),
      kAdoptReference);
  provider->behavior()->AddInstance(instance);
  {
    Scene out(CameraPosition(Point2D(0, 0), 15, 0, 0, 0, 0, 0.5235987901687622, 0, 0));
    out.Attach(provider);
    out.Frame(provider);
    CHECK(instance->GetEntitiesForTesting().empty());
    // A line that is not drawn must not answer taps, so the tap item is disabled along with the
    // missing entities.
    CHECK_FALSE(tap_item->isEnabled());
  }
  Scene in(CameraPosition(Point2D(0, 0), 17, 0, 0, 0, 0, 0.5235987901687622, 0, 0));
  // Attaching again hands the provider a new renderer and a camera at another zoom, and the same
  // instance must now make its entities.
  in.Attach(provider);
  in.Frame(provider);
  CHECK_FALSE(instance->GetEntitiesForTesting().empty());
  CHECK(tap_item->isEnabled());
}

TEST_CASE("reveal and consumed distances reach the shaders in simplified lengths") {
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  scene.Attach(provider);
  // A wiggle too small to survive simplification at this zoom, then a straight run: only the
  // ends stay.
  const auto line = Polyline({Point2D(0, 0), Point2D(500, 3), Point2D(1000, 0), Point2D(5000, 0)});
  const uint64_t id = provider->setPolylines({{line, SolidStroke(), {}, 0, 0, false}}, nullptr, {},
                                             false, false, 0, 0, 0, kTapPriority);
  scene.Frame(provider);
  auto instance = reffed_ptr<kvtcore::vector::KVTMarkupMultiZoomLinesInstance>(
      dynamic_cast<kvtcore::vector::KVTMarkupMultiZoomLinesInstance*>(
          provider->behavior()->GetInstances()[0].get()));
  REQUIRE(instance != nullptr);
  REQUIRE(instance->simplified().size() == 1);
  CHECK(instance->simplified()[0].polyline.points().size() == 2);
  const float total = instance->total_distance();
  // The bump makes two segments of about 500.009 units out of 1,000 units of straight line, so the
  // full length is 5,000.018 units against 5,000 after simplification.
  CHECK(instance->current_total_distance() < total);

  instance->SetRevealedPercent(0.5f);
  // The instance answers in lengths of the original line, while the shaders get lengths of the
  // simplified one. Half of 5,000.018 maps to half of 5,000.
  CHECK(instance->GetRevealedDistance() == doctest::Approx(total / 2));
  // Half the unsimplified length lies half way along the one simplified segment.
  CHECK(instance->shader_revealed_distance() ==
        doctest::Approx(instance->current_total_distance() / 2).epsilon(1e-5));
  // Beyond the end a distance is passed on unchanged.
  CHECK(instance->CurrentDistanceForOriginalDistance(2 * total) == 2 * total);
  // Goes through the provider this time, so it takes a frame before the instance knows the
  // distance.
  provider->setConsumedDistance(2 * total, id);
  scene.Frame(provider);
  CHECK(instance->GetConsumedDistance() == 2 * total);
}

}  // namespace markup_provider_test

namespace markup_provider_test {

// Time stands still until a test sets it, so the animation's frames do not depend on how fast the
// test runs.
class SteppedClock : public kvtcore::renderer::Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 100;
};

TEST_CASE("a riding sprite cycles its frames and faces the way the line runs") {
  Scene scene;
  SteppedClock clock;
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::EntityProxySortedRenderBin>(kPass));
  // Scene makes its renderer without a clock, so this test builds one of its own that reads the
  // stepped clock.
  kvtcore::renderer::EntityRenderer renderer(nullptr, &clock, false, std::move(bins));
  auto cache = scene.resources->sharedResources()->metalVectorResources()->iconTextureCache();
  // Icons "car1" to "car3", one colour each and 4 pixels wide.
  for (int i = 1; i <= 3; ++i) {
    // The keys carry numbers from 1, the way GetCurrentIcon forms them for an icon of several
    // frames.
    cache->AddElementForKey("car" + std::to_string(i), 1,
                            kvt_atlas_test::SolidImage(4, 2, 10 * i, 0, 0), false, 1);
  }
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  provider->didCreateRenderer(&renderer, scene.resources, scene.camera);
  // The values are the name, the anchor, the number of frames and the frames per second.
  kvtcore::vector::MarkupSprite sprite{"car", {0, 0}, 3, 6};
  // Westward: the icon is mirrored, not turned upside down.
  provider->setPolyline(Polyline({Point2D(1000, 0), Point2D(-1000, 0)}), {}, SolidStroke(), nullptr,
                        0, 0, sprite, {}, false, 0, 0, 0, kTapPriority);
  // Commits to the renderer with the stepped clock. Scene's own Frame would use the other
  // renderer.
  auto frame = [&] {
    provider->behavior()->Commit(&renderer);
    DrainMain();
  };
  // The sprite is created here, with the clock at 100, and that moment becomes the start of its
  // animation.
  frame();
  const auto instance = provider->behavior()->GetInstances()[0];
  auto* riding =
      dynamic_cast<kvtcore::vector::KVTMarkupPolylineWithSpriteInstance*>(instance.get());
  REQUIRE(riding != nullptr);
  const auto entities = riding->GetEntitiesForTesting();
  REQUIRE(!entities.empty());
  // The instance lists its sprite after the line's entities, hence the last one.
  const auto& sprite_entity = entities.back();
  CHECK(sprite_entity->StringValue() == "<SpriteEntity>");
  // Fully revealed, it rides at the far end, mirrored: x scale negative.
  const auto transform = sprite_entity->Transform();
  CHECK(transform.columns[0][0] < 0);
  // The line ends at x = -1000 and the camera looks at the origin, so the translation times the
  // camera's height gives -1000.
  CHECK(transform.columns[3][0] * scene.camera->eye_offset().z ==
        doctest::Approx(-1000).epsilon(0.01));

  // Three frames at 6 per second: a new frame every 1/6 s, the cycle repeating every 0.5 s.
  const struct {
    double at;
    int frame;
  } steps[] = {{0.1, 0}, {0.2, 1}, {0.4, 2}, {0.55, 0}, {0.7, 1}};
  // At 0.2 s the cycle is at 0.4, times 3 frames is 1.2, so frame 1. At 0.55 s it is 0.05 s into
  // the second cycle, so frame 0 again. The times keep clear of the changes at multiples of 1/6 s,
  // where rounding could tip the result.
  for (const auto& step : steps) {
    CAPTURE(step.at);
    clock.now = 100 + step.at;
    frame();
    CHECK(riding->current_frame() == step.frame);
  }
}

TEST_CASE("a sprite without a name draws the line alone") {
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  scene.Attach(provider);
  provider->setPolyline(Polyline({Point2D(0, 0), Point2D(1000, 0)}), {}, SolidStroke(), nullptr, 0,
                        0, kvtcore::vector::MarkupSprite{}, {}, false, 0, 0, 0, kTapPriority);
  scene.Frame(provider);
  const auto instance = provider->behavior()->GetInstances()[0];
  // For an empty sprite the provider does not make the sprite kind of instance at all, but a plain
  // line.
  CHECK(dynamic_cast<kvtcore::vector::KVTMarkupPolylineWithSpriteInstance*>(instance.get()) ==
        nullptr);
  for (const auto& entity : instance->GetEntitiesForTesting()) {
    CHECK(entity->StringValue() != "<SpriteEntity>");
  }
}

TEST_CASE("polygon outlines of equal draw styles share one style table") {
  using kvtcore::vector::KVTMarkupPolygonInstance;
  // The fill and the square's size are the same throughout, so the outline's width, colour and
  // scale mode are what can make two tables differ.
  auto outline = [](double width, std::shared_ptr<platform::uikit::Color> color, int32_t mode,
                    int32_t x) {
    const auto style = KVTPolygonDrawStyle::styleWithFillColor(
        platform::uikit::Color::colorWithRed(1, 1, 1, 0.5),
        KVTPolylineDrawStyle::styleWithStrokeWidth(width, std::move(color), 0));
    return reffed_ptr<KVTMarkupPolygonInstance>(
        new KVTMarkupPolygonInstance(Square(x, 0, 1000), style, mode, nullptr, 0, nullptr, 0),
        kAdoptReference);
  };
  auto red = [] { return platform::uikit::Color::colorWithRed(1, 0, 0, 1); };
  // Made of separate but equal style objects, elsewhere on the map.
  const auto first = outline(3, red(), 1, 0);
  REQUIRE(first->style_table() != nullptr);
  struct Case {
    const char* what;
    double width;
    std::shared_ptr<platform::uikit::Color> color;
    int32_t mode;
    bool shared;
  };
  const Case cases[] = {
      {"an equal style", 3, red(), 1, true},
      {"another width", 4, red(), 1, false},
      {"another colour", 3, platform::uikit::Color::colorWithRed(0, 0, 1, 1), 1, false},
      {"another scale mode", 3, red(), 0, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto other = outline(c.width, c.color, c.mode, 5000);
    REQUIRE(other->style_table() != nullptr);
    // Compares the addresses of the tables: sharing means the same object, and a difference in
    // width, colour or scale mode must give a separate one.
    CHECK((other->style_table() == first->style_table()) == c.shared);
    // Its lines draw with the styles of the table they hold.
    REQUIRE_FALSE(other->stroke_lines().empty());
    CHECK((other->stroke_lines()[0]->style() == first->stroke_lines()[0]->style()) == c.shared);
  }
}

}  // namespace markup_provider_test

namespace markup_provider_test {

// One thread queues operations while the other commits, so additions, reveal options and removals
// are split between commits at random places. Their order has to hold however they are split.
TEST_CASE("operations queued from another thread while frames run all take effect") {
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  scene.Attach(provider);
  const auto& behavior = provider->behavior();
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (uint64_t id = 1; id <= 300; ++id) {
      behavior->AddInstance(
          reffed_ptr<KVTMarkupInstance>(new RecordingInstance(id), kAdoptReference));
      kvtcore::vector::MarkupRevealOptions options;
      options.duration = 1;
      behavior->SetRevealOptionsForInstance(options, id);
      // Every third one goes again.
      if (id % 3 == 0) behavior->RemoveInstance(id);
      // Reads the list from the producing thread as well, so that reading, queueing and committing
      // run against each other.
      behavior->GetInstances();
    }
    done = true;
  });
  while (!done) behavior->Commit(scene.renderer.get());
  producer.join();
  // The loop may have ended with operations queued after its last commit. This one, after the
  // join, takes in the rest.
  behavior->Commit(scene.renderer.get());
  DrainMain();
  const auto instances = behavior->GetInstances();
  // Of 300 instances, the 100 whose identifiers divide by 3 were removed again.
  CHECK(instances.size() == 200);
  for (const auto& instance : instances) CHECK(instance->item_id() % 3 != 0);
}

TEST_CASE("a styled line of a million points is drawn after simplification") {
  Scene scene;
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  scene.Attach(provider);
  std::vector<Point2D> points;
  points.reserve(1000000);
  // A sine wave 8 million units long with points 8 units apart. One wave takes about 6,283 points,
  // so neighbouring points lie almost on a straight line and most can go.
  for (int i = 0; i < 1000000; ++i) {
    points.push_back(Point2D(i * 8, static_cast<int32_t>(2000 * std::sin(i * 1e-3))));
  }
  provider->setPolylines({{Polyline(std::move(points)), SolidStroke(), {}, 0, 0, false}}, nullptr,
                         {}, false, true, 0, 0, 0, kTapPriority);
  // Simplified off the rendering thread: frames go on until the line is drawn.
  scene.Frame(provider);
  const auto instances = provider->behavior()->GetInstances();
  // The instance is taken in by the first frame, whether or not its entities have been made yet.
  REQUIRE(instances.size() == 1);
  // The wait has a limit of 60 seconds, so that a simplification which never arrives fails the
  // checks below instead of looping on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!instances[0]->HasCreatedEntities() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    scene.Frame(provider);
  }
  auto* lines = dynamic_cast<kvtcore::vector::KVTMarkupMultiZoomLinesInstance*>(instances[0].get());
  REQUIRE(lines != nullptr);
  REQUIRE(lines->simplified().size() == 1);
  // A loose bound, a tenth of the input: it shows that the line was thinned without fixing how
  // many points stay.
  CHECK(lines->simplified()[0].polyline.points().size() < 100000);
  CHECK(!instances[0]->GetEntitiesForTesting().empty());
}

// Keeps what the provider hands over as labeling hints.
class RecordingClientVectorOps : public KVTClientVectorOps {
 public:
  std::optional<uint64_t>
  addClientVectorOps(const ZRCRef<KVTx_LQVCClientVectorOps>& ops,
                     const std::weak_ptr<KVTClientVectorOpTapDelegate>& tapDelegate) override {
    // Recorded before the refusal is looked at, so a test can tell a sink that was asked and
    // refused from one that was not asked.
    added.push_back(ops);
    delegate = tapDelegate;
    if (refuse) return std::nullopt;
    return next_id++;
  }
  std::vector<ZRCRef<KVTx_LQVCClientVectorOps>> added;
  std::weak_ptr<KVTClientVectorOpTapDelegate> delegate;
  // Starts at 40 so that the sink's identifiers are easy to tell from the 0 that means failure.
  uint64_t next_id = 40;
  bool refuse = false;
};

// The hint's records as (latitude, longitude, altitude) in 1e-7 degree.
std::vector<std::array<int32_t, 3>> HintRecords(const KVTx_LQVCPolyPolyline& line) {
  const std::string_view bytes = line.vertexData();
  // Each record takes 12 bytes, three numbers of 4 bytes.
  std::vector<std::array<int32_t, 3>> records(bytes.size() / 12);
  for (size_t k = 0; k < records.size(); ++k) {
    for (size_t c = 0; c < 3; ++c) {
      uint32_t v = 0;
      for (size_t b = 0; b < 4; ++b) {
        // Puts each number together from its lowest byte up, whatever the machine's own byte
        // order: the bytes 0x69, 0x0D, 0, 0 give 3433. Going through uint8_t keeps a byte above
        // 127 from being spread as a negative number.
        v |= uint32_t{static_cast<uint8_t>(bytes[12 * k + 4 * c + b])} << (8 * b);
      }
      records[k][c] = static_cast<int32_t>(v);
    }
  }
  return records;
}

TEST_CASE("a labeling hint goes to the sink as a 10-point band of E7 records, runs kept whole") {
  // Vertices on the equator; one world unit is far below 0.1 m. Expected longitudes are
  // x * 360 / 2^30 * 1e7 rounded half away from zero (python3).
  struct Case {
    const char* name;
    std::vector<int32_t> xs;
    std::vector<double> sizes;  // span sizes; empty for a line without styles
    std::vector<int32_t> longitudes;
    std::vector<int32_t> breaks;
  };
  // The sizes count the vertices of each run, and a break is the index of the record at which the
  // next run begins. In the second case the run {0, 1} shrinks to one record, so the run {4096,
  // 8192} begins at record 1; in the third both runs stay whole and the break is 2.
  const Case cases[] = {
      {"a close vertex inside a run is left out",
       {-1024, 1024, 1025, 4096},
       {},
       {-3433, 3433, 13733},
       {}},
      {"the close last vertex of a run replaces the one before",
       {0, 1, 4096, 8192},
       {2, 2},
       {3, 13733, 27466},
       {1}},
      {"the first vertex of a run stays however close",
       {0, 4096, 4097, 8192},
       {2, 2},
       {0, 13733, 13736, 27466},
       {2}},
      {"one span gives no breaks", {0, 4096}, {2}, {0, 13733}, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
    auto sink = std::make_shared<RecordingClientVectorOps>();
    provider->setClientVectorOps(sink);
    std::vector<Point2D> points;
    for (int32_t x : c.xs) points.emplace_back(x, 0);
    kvtcore::vector::MarkupPolyline hint;
    hint.polyline = Polyline(points);
    // Every span gets the same kind of stroke, since the hint's breaks come from the sizes of the
    // spans and not from how they look.
    if (!c.sizes.empty()) {
      hint.style = KVTPolylineDrawStyle::styleWithStyleList(
          std::vector<KVTPolylineDrawStyle::StylePtr>(c.sizes.size(), SolidStroke()), c.sizes);
    }
    const uint64_t id = provider->setLabelingHint(hint, 7);
    // The identifier is the one the sink gave out, not one from the providers' item counter, and
    // the provider remembers it.
    CHECK(id == 40);
    CHECK(provider->addedClientVectorOps().contains(40));
    REQUIRE(sink->added.size() == 1);
    // The provider passes itself as the tap delegate. The sink holds it weakly, so the two do not
    // keep each other alive.
    CHECK(sink->delegate.lock() == provider);
    const auto& ops = *sink->added[0];
    CHECK(ops.vertexEncoding() == 4);
    REQUIRE(ops.labelingHint()->labelingAvoidancePolylineArray_Count() == 1);
    const auto* band = ops.labelingHint()
                           ->labelingAvoidancePolylineArray()
                           ->objectAtIndexAs<KVTx_LQVCLabelingAvoidancePolyline>(0);
    CHECK(band->widthDp() == 10);
    const auto records = HintRecords(*band->polyline());
    // Has to stop the test on a mismatch, because the loop below reads both lists by the same
    // index.
    REQUIRE(records.size() == c.longitudes.size());
    for (size_t k = 0; k < records.size(); ++k) {
      // The vertices lie on the equator and on the ground, so the latitude and altitude are 0 and
      // the longitude alone varies.
      CHECK(records[k] == std::array<int32_t, 3>{0, c.longitudes[k], 0});
    }
    std::vector<int32_t> breaks;
    for (uint64_t k = 0; k < band->polyline()->vertexBreakArray_Count(); ++k) {
      breaks.push_back(band->polyline()->vertexBreakArray()->valueAtIndex(k));
    }
    CHECK(breaks == c.breaks);
  }
}

TEST_CASE("a labeling hint without a sink, line or acceptance answers 0") {
  auto provider = KVTMarkupProvider::initWithPassID(kPass, nullptr);
  kvtcore::vector::MarkupPolyline hint;
  hint.polyline = Polyline({Point2D(0, 0), Point2D(4096, 0)});
  // No sink has been set at this point, so the hint has nowhere to go.
  CHECK(provider->setLabelingHint(hint, 0) == 0);
  auto sink = std::make_shared<RecordingClientVectorOps>();
  provider->setClientVectorOps(sink);
  // An empty hint has no polyline and is turned down before the sink is asked, which the empty
  // record confirms.
  CHECK(provider->setLabelingHint({}, 0) == 0);
  CHECK(sink->added.empty());
  sink->refuse = true;
  CHECK(provider->setLabelingHint(hint, 0) == 0);
  // The refused hint did reach the sink, hence one record, but the provider must not list it among
  // those it has added.
  CHECK(sink->added.size() == 1);
  CHECK(provider->addedClientVectorOps().empty());
}

}  // namespace markup_provider_test
