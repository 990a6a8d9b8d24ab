// Markers' labels on a shown map view: advanced markers hand their collision label to the
// labeler, optional markers wait for its placement, and the labeler's placeholder reports show
// and hide them. Each scenario runs in a fresh run of the test binary.

#include "Vector/labeling/KVTClientVectorOpsEntityProviderImpl.h"
#include "platform/uikit/view.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTAdvancedMarker.h"

#include <doctest/doctest.h>

namespace kvt_map_view_marker_labels_test {

using kvt_map_view_testing::InFreshProcess;

std::shared_ptr<KVTClientVectorOpsEntityProviderImpl> LabelOps(KVTMapView& view) {
  return std::dynamic_pointer_cast<KVTClientVectorOpsEntityProviderImpl>(
      view.map()->clientVectorOpsEntityProvider());
}

std::shared_ptr<KVTAdvancedMarker> MarkerWithView(int64_t behavior) {
  auto marker = KVTAdvancedMarker::markerWithPosition({51.1789, -1.8264});
  marker->setIconView(platform::uikit::View::initWithFrame({{0, 0}, {30, 40}}));
  marker->setCollisionBehavior(behavior);
  return marker;
}

constexpr char kCollisionLabelTest[] =
    "an advanced marker's collision label is registered while it is on the map";
TEST_CASE(kCollisionLabelTest) {
  InFreshProcess(kCollisionLabelTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    auto ops = LabelOps(*view);
    REQUIRE(ops != nullptr);
    const size_t before = ops->registeredOpsCount();

    auto marker = MarkerWithView(kKVTCollisionBehaviorRequiredAndHidesOptional);
    marker->setMap(view);
    CHECK(view->managesOverlay(marker));
    CHECK(view->clientVectorOpsMarkerCount() == 1);
    CHECK(view->placeholderIdCount() == 1);
    REQUIRE(ops->registeredOpsCount() == before + 1);
    REQUIRE(marker->clientVectorOps() != nullptr);
    CHECK(ops->registrationIDForOps(marker->clientVectorOps()).has_value());
    const auto* label = marker->clientVectorOps()
                            ->labelGroup()
                            ->labelOpArray()
                            ->objectAtIndexAs<KVTx_LQVCLabelRenderOp>(0);
    REQUIRE(label != nullptr);
    // Required and hides optional: collision mode A, code 1; the placeholder keeps its id.
    CHECK((label->attributes() & 0x3) == 1);
    const auto interactivity =
        label->getExtension(ZJRLClientVectorOpsMetadataRoot::interactivityMetadata())
            .objectAs<KVTx_ZJRLLabelInteractivityMetadata>();
    REQUIRE(interactivity != nullptr);
    CHECK(interactivity->placeholderId() == marker->placeholderId());

    // A new size rebuilds the label: the old operations leave, the new ones come.
    const auto old = marker->clientVectorOps();
    marker->setIconView(platform::uikit::View::initWithFrame({{0, 0}, {60, 40}}));
    CHECK_FALSE(ops->registrationIDForOps(old).has_value());
    CHECK(ops->registrationIDForOps(marker->clientVectorOps()).has_value());
    CHECK(ops->registeredOpsCount() == before + 1);

    marker->setMap(nullptr);
    CHECK(view->clientVectorOpsMarkerCount() == 0);
    CHECK(ops->registeredOpsCount() == before);
  });
}

constexpr char kOptionalTest[] = "an optional marker shows only while the labeler places its label";
TEST_CASE(kOptionalTest) {
  InFreshProcess(kOptionalTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    auto marker = MarkerWithView(kKVTCollisionBehaviorOptionalAndHidesLowerPriority);
    marker->setMap(view);
    // Pending: its label is with the labeler, the marker is not shown yet.
    CHECK(marker->pending());
    CHECK_FALSE(view->managesOverlay(marker));
    CHECK(marker->overlayID() == 0);
    CHECK(view->clientVectorOpsMarkerCount() == 1);

    const uint64_t id = marker->placeholderId();
    view->mapDidShowNewLabels(*VectorMapOf(*view), {}, {{id, KVTPlaceholderUpdate::kPlaced}});
    CHECK_FALSE(marker->pending());
    CHECK(view->managesOverlay(marker));
    CHECK(marker->overlayID() != 0);
    CHECK(marker->visible());

    // Unchanged reports and unknown ids change nothing.
    view->mapDidShowNewLabels(
        *VectorMapOf(*view), {},
        {{id, KVTPlaceholderUpdate::kUnchanged}, {id + 1000, KVTPlaceholderUpdate::kGone}});
    CHECK(view->managesOverlay(marker));

    // Its label collided: the marker goes, its label stays with the labeler for a comeback.
    view->mapDidShowNewLabels(*VectorMapOf(*view), {}, {{id, KVTPlaceholderUpdate::kGone}});
    CHECK_FALSE(view->managesOverlay(marker));
    CHECK_FALSE(marker->visible());
    CHECK(view->clientVectorOpsMarkerCount() == 1);
    view->mapDidShowNewLabels(*VectorMapOf(*view), {}, {{id, KVTPlaceholderUpdate::kPlaced}});
    CHECK(view->managesOverlay(marker));

    // A required marker never waits.
    auto required = MarkerWithView(kKVTCollisionBehaviorRequiredAndHidesOptional);
    required->setMap(view);
    CHECK_FALSE(required->pending());
    CHECK(view->managesOverlay(required));
    view->mapDidShowNewLabels(*VectorMapOf(*view), {},
                              {{required->placeholderId(), KVTPlaceholderUpdate::kGone}});
    CHECK(view->managesOverlay(required));
  });
}

constexpr char kDelayedRemovalTest[] =
    "a shown optional marker whose label is rebuilt stays a while, then goes unless placed again";
TEST_CASE(kDelayedRemovalTest) {
  InFreshProcess(kDelayedRemovalTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    // Past the removal delay, on the services' virtual clock.
    const auto past = [&] {
      f.logging.advanceAndPump(KVTMarkerDelayedRemovalManager<KVTMarker>::kDelayMillis + 50);
    };
    auto place = [&](const std::shared_ptr<KVTAdvancedMarker>& marker) {
      view->mapDidShowNewLabels(*VectorMapOf(*view), {},
                                {{marker->placeholderId(), KVTPlaceholderUpdate::kPlaced}});
    };
    auto resized = [](const std::shared_ptr<KVTAdvancedMarker>& marker) {
      marker->setIconView(platform::uikit::View::initWithFrame({{0, 0}, {50, 50}}));
    };
    auto gone = MarkerWithView(kKVTCollisionBehaviorOptionalAndHidesLowerPriority);
    auto back = MarkerWithView(kKVTCollisionBehaviorOptionalAndHidesLowerPriority);
    for (const auto& marker : {gone, back}) {
      marker->setMap(view);
      place(marker);
      REQUIRE(view->managesOverlay(marker));
      // A new size makes a new label: the marker waits for it, still shown.
      resized(marker);
      CHECK(marker->pending());
      CHECK(marker->visible());
      CHECK(view->managesOverlay(marker));
    }
    place(back);
    past();
    f.frames(1);
    CHECK_FALSE(view->managesOverlay(gone));
    CHECK_FALSE(gone->visible());
    CHECK(view->managesOverlay(back));
    CHECK(back->visible());
  });
}

}  // namespace kvt_map_view_marker_labels_test
