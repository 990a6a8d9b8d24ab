/*
 * Checks KVTAdvancedMarker from the caller's side: each case sets properties on a marker, then
 * reads back the values it derives, the events a recording map received or the label operations it
 * built. The collision cases turn on two inputs, the requested behaviour and forced visibility,
 * from which the marker works out the behaviour in force. Label content is observed by swapping
 * the shared label maker for one that keeps a list, so those cases depend on the recorder's scope.
 */
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "panorama/KVTPanoramaView.h"
#include "platform/quartzcore/transform3d.h"
#include "platform/uikit/view.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "sdk/api/overlays/KVTAdvancedMarker.h"
#include "sdk/api/overlays/recording_map_for_test.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

namespace kvt_advanced_marker_test {

using kvt_api_testing::RecordingMap;
using kvt_api_testing::SolidImage;
using platform::coregraphics::AffineTransform;
using platform::uikit::View;

// Markers without an icon size their collision label by the default marker image.
struct KitImages {
  // TEST_CASE_FIXTURE derives a test from this struct, so the directory is in place before the
  // body's first line and stays until the body's locals are gone.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
};

TEST_CASE("anchor offsets count eighths of a point from the centre, the opposite way") {
  struct Case {
    double anchor, dimension;
    int32_t offset;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The sign is flipped: anchor 0 on 40 points gives (0 - 0.5) * 40 * -8 + 0.5 = 160.5, truncated
  // to 160. Truncation goes toward zero, so anchor 1 gives -159.5 and thus -159, not -160. NaN
  // becomes 0, and products too large for int32_t stop at its limits.
  const Case cases[] = {
      {1.0, 40, -159},  // trunc(0.5 * 40 * -8 + 0.5)
      {0.5, 40, 0},    {0.0, 40, 160},         {0.25, 10, 20},
      {1.5, 40, -319},  // anchors beyond the icon are kept
      {nan, 40, 0},    {1.0, 1e12, INT32_MIN}, {0.0, 1e12, INT32_MAX},
  };
  for (const Case& c : cases) {
    CAPTURE(c.anchor);
    CAPTURE(c.dimension);
    CHECK(KVTAdvancedMarker::anchorOffsetForCoordinate(c.anchor, c.dimension) == c.offset);
  }
}

TEST_CASE_FIXTURE(KitImages,
                  "the collision behaviour in force follows the request and forced visibility") {
  struct Case {
    int64_t requested;
    bool forced;
    int64_t actual;
    bool optional;
  };
  // Forcing changes the outcome for request 2 alone: it is then in force as 1 and no longer
  // optional. Requests 0 and 1 give the same result with and without it.
  const Case cases[] = {
      {0, false, 0, false}, {0, true, 0, false}, {1, false, 1, false},
      {1, true, 1, false},  {2, false, 2, true}, {2, true, 1, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.requested);
    CAPTURE(c.forced);
    auto marker = KVTAdvancedMarker::markerWithPosition({1, 2});
    marker->setCollisionBehavior(c.requested);
    marker->setForcedVisibility(c.forced);
    CHECK(marker->actualCollisionBehavior() == c.actual);
    CHECK(marker->isOptional() == c.optional);
    CHECK(marker->collisionBehavior() == c.requested);
  }

  // Clearing the force returns an optional marker to optional.
  auto marker = KVTAdvancedMarker::markerWithPosition({1, 2});
  marker->setCollisionBehavior(2);
  marker->setForcedVisibility(true);
  marker->setForcedVisibility(false);
  CHECK(marker->isOptional());
}

TEST_CASE_FIXTURE(KitImages,
                  "an advanced marker reports its own usage events and never joins a panorama") {
  auto map = std::make_shared<RecordingMap>();
  auto marker = KVTAdvancedMarker::init();
  CHECK(marker->type() == kKVTOverlayTypeAdvancedMarker);
  CHECK(marker->collisionBehavior() == 0);
  marker->setMap(map);
  marker->setCollisionBehavior(1);
  marker->setIconView(View::initWithFrame({{0, 0}, {10, 10}}));
  CHECK(map->events == std::vector<int32_t>{230, 3102});

  auto panorama = KVTPanoramaView::init();
  marker->setPanoramaView(panorama);
  CHECK(marker->panoramaView() == nullptr);
  CHECK(panorama->markers().empty());
}

TEST_CASE_FIXTURE(KitImages,
                  "a host view keeps its transform for the container and takes no touches") {
  auto marker = KVTAdvancedMarker::markerWithPosition({1, 2});
  // Without a view the answer is the zero transform, not the identity, and clearing the view at
  // the end must bring it back.
  CHECK(marker->initialTransform() == AffineTransform::zero());

  auto flat = View::initWithFrame({{0, 0}, {10, 10}});
  flat->setTransform(AffineTransform::scale(2, 3));
  marker->setIconView(flat);
  CHECK(marker->iconView() == flat);
  CHECK(marker->pinView() == flat);
  CHECK(marker->initialTransform() == AffineTransform::scale(2, 3));
  CHECK_FALSE(flat->isUserInteractionEnabled());

  // A 3-D transform wins; what it does in the plane is kept.
  auto tilted = View::initWithFrame({{0, 0}, {10, 10}});
  platform::quartzcore::Transform3D t = platform::quartzcore::Transform3D::identity();
  // m11 scales x and m41 moves along x, so the affine result has a = 4 and tx = 7, with d = 1 left
  // from the identity.
  t.m11 = 4, t.m41 = 7;
  tilted->setTransform3D(t);
  marker->setIconView(tilted);
  CHECK(marker->initialTransform() == AffineTransform{4, 0, 0, 1, 7, 0});

  marker->setIconView(nullptr);
  CHECK(marker->initialTransform() == AffineTransform::zero());
}

TEST_CASE("a view marker is drawn by a placeholder style, an icon marker by a sticker") {
  auto marker = KVTAdvancedMarker::markerWithPosition({1, 2});
  marker->setIcon(SolidImage(10, 10));
  marker->setOpacity(3);
  auto icon_style = marker->style();
  REQUIRE(icon_style != nullptr);
  CHECK(icon_style->icon() != nullptr);
  CHECK(icon_style->opacity() == 1);

  auto view = View::initWithFrame({{5, 6}, {10, 10}});
  marker->setIconView(view);
  auto view_style = marker->style();
  REQUIRE(view_style != nullptr);
  CHECK(view_style->pinView() == view);
  CHECK(view_style->iconView() == nullptr);
  CHECK(view_style->appearAnimation() == 0);
}

TEST_CASE_FIXTURE(KitImages, "a copy keeps the requested collision behaviour as the one in force") {
  auto marker = KVTAdvancedMarker::markerWithPosition({1, 2});
  marker->setCollisionBehavior(2);
  // The source is now in force as 1. The copy takes the request but not the force, so it is in
  // force as 2 again.
  marker->setForcedVisibility(true);
  auto copy = std::dynamic_pointer_cast<KVTAdvancedMarker>(marker->copy());
  REQUIRE(copy != nullptr);
  CHECK(copy->collisionBehavior() == 2);
  CHECK(copy->actualCollisionBehavior() == 2);
  CHECK_FALSE(copy->isForcedVisibility());
  CHECK(copy->position().latitude == 1);
}

// Installs a label maker that records what markers ask for, for one test.
struct RecordingLabelMaker {
  // The installed closure holds this object's address, so the object must stay where it was built
  // until its destructor replaces the closure.
  RecordingLabelMaker() {
    KVTSetPlaceholderLabelOpMaker(
        [this](const KVTMarkerPlaceholderLabel& label, KVTx_LQVCMultiZoomStyleTable&) {
          labels.push_back(label);
          return KVTx_LQVCLabelRenderOp::create();
        });
  }
  // Installs the point-of-interest maker whatever was set before, so two recorders must not
  // overlap: the end of the inner one would stop the outer one recording.
  ~RecordingLabelMaker() {
    KVTSetPlaceholderLabelOpMaker(KVTPointOfInterestPlaceholderLabelOpMaker());
  }
  std::vector<KVTMarkerPlaceholderLabel> labels;
};

TEST_CASE("collision markers carry a placeholder label of their icon's size and anchor") {
  struct Case {
    const char* name;
    int64_t behavior;
    bool forced, flat;
    bool empty_view;  // a view without a size, else a 20 x 40 icon
    platform::coregraphics::Size placeholder;
    int32_t disabled, enabled;
    int64_t projection;
  };
  // The attributes follow the behaviour in force: 0x800 is enabled for the required marker with an
  // icon and for the forced optional one, but not for the optional one left alone. A view without
  // a size gets a 1 x 1 placeholder and neither attribute. Projection is 2 for the flat marker and
  // 1 for the others.
  const Case cases[] = {
      {"required, shown", 1, false, false, false, {20, 40}, 0x1000, 0x800, 1},
      {"optional", 2, false, true, false, {20, 40}, 0x1000, 0, 2},
      {"optional, forced visible", 2, true, false, false, {20, 40}, 0x1000, 0x800, 1},
      {"empty view", 1, false, false, true, {1, 1}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    RecordingLabelMaker maker;
    auto marker = KVTAdvancedMarker::markerWithPosition({10, 20});
    if (c.empty_view) {
      marker->setIconView(View::initWithFrame({{0, 0}, {0, 0}}));
    } else {
      marker->setIcon(SolidImage(20, 40));
    }
    marker->setFlat(c.flat);
    marker->setZIndex(4);
    marker->setForcedVisibility(c.forced);
    marker->setCollisionBehavior(c.behavior);

    const ZRCRef<KVTx_LQVCClientVectorOps>& ops = marker->clientVectorOps();
    REQUIRE(ops != nullptr);
    CHECK(ops->vertexEncoding() == LQVCWorldBasedVertexEncoding_WorldEncodingLatLngE7);
    CHECK(ops->multiZoomStyleTableArray_Count() == 1);
    CHECK(ops->labelGroup()->labelOpArray_Count() == 1);
    // The setters above may have built more than one label, and the last reflects the final state.
    // back() needs a list that isn't empty, hence REQUIRE.
    REQUIRE_FALSE(maker.labels.empty());
    const KVTMarkerPlaceholderLabel& label = maker.labels.back();
    CHECK(label.placeholderSize == c.placeholder);
    CHECK(label.placeholderId == marker->placeholderId());
    CHECK(label.projection == c.projection);
    CHECK(label.anchorOffsetX == 0);
    // The default ground anchor (0.5, 1) on an icon 40 points high.
    CHECK(label.anchorOffsetY == (c.placeholder.height == 40 ? -159 : -3));
    CHECK(label.zWithinGrade == 4);
    CHECK(label.disabledAttributes == c.disabled);
    CHECK(label.enabledAttributes == c.enabled);
    CHECK(label.location.x == KVTPoint2DMakeWithCLCoordinate({10, 20}).x);
  }
}

TEST_CASE("behaviour 0 drops the label operations and leaving it builds them") {
  RecordingLabelMaker maker;
  auto marker = KVTAdvancedMarker::markerWithPosition({1, 2});
  marker->setIcon(SolidImage(10, 10));
  CHECK(marker->clientVectorOps() == nullptr);
  marker->setCollisionBehavior(1);
  CHECK(marker->clientVectorOps() != nullptr);
  marker->setCollisionBehavior(0);
  CHECK(marker->clientVectorOps() == nullptr);

  // Clearing the force of an optional marker asks for new operations.
  marker->setCollisionBehavior(2);
  marker->setForcedVisibility(true);
  // Counted just before the force is cleared, since the setters above have already built labels.
  // Growth by one shows that setForcedVisibility() itself rebuilds, without a call to
  // clientVectorOps().
  const size_t built = maker.labels.size();
  marker->setForcedVisibility(false);
  CHECK(maker.labels.size() == built + 1);
  CHECK(maker.labels.back().enabledAttributes == 0);
}

}  // namespace kvt_advanced_marker_test
