/*
 * Checks PlacedLabelSnapshot from the outside: labels are handed to a real PlacedLabelRenderer
 * that never draws, and snapshots are taken of its label map. Label and LineLabel build the
 * messages, Fixture::Place applies them as one update, and Fixture::Snapshot builds a snapshot on
 * top of the one before. Because the fixture remembers its last snapshot, the order of Place and
 * Snapshot calls within a test decides which placeholder transitions are expected. The tests cover
 * infos and their geometry, placeholder kinds, metadata extensions and the views that look labels
 * up by id.
 */
#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/labels/placed_label.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace placed_label_snapshot_test {

using kvtcore::vector::LabelSnapshot;
using kvtcore::vector::LabelSnapshotInternals;
using kvtcore::vector::PlacedLabelRenderer;
using kvtcore::vector::PlacedLabelSet;
using kvtcore::vector::PlacedLabelSnapshot;
using Update = PlacedLabelSnapshot::PlaceholderUpdate;
using IdSet = KVTx_corex::flat_hash_set<uint64_t>;

// A point label at world (x, 7), with one icon element, a tap box and, when `placeholder` is
// given, the interactivity metadata that names it.
vuvizar::labeler::PlacedLabel Label(uint64_t id, int32_t x,
                                    std::optional<uint64_t> placeholder = std::nullopt) {
  vuvizar::labeler::PlacedLabel label;
  label.set_id(id);
  // The fractions show that the snapshot cuts the anchor to whole numbers: (10.75, 7.5) must come
  // out as (10, 7).
  label.mutable_anchor_world_position()->set_x(x + 0.75);
  label.mutable_anchor_world_position()->set_y(7.5);
  auto* element = label.add_elements();
  auto* bounds = element->mutable_bounds();
  // This box, (-5, -5) to (5, 5), differs from the tap box below, so a test can tell which of the
  // two an info took its element boxes from.
  bounds->mutable_top_left()->set_x(-5);
  bounds->mutable_top_left()->set_y(-5);
  bounds->mutable_size()->set_x(10);
  bounds->mutable_size()->set_y(10);
  // Asking for the mutable icon creates an empty one, which is enough for has_icon to be true.
  element->mutable_icon();
  auto* tap = label.add_tap_collision_bounds();
  tap->mutable_top_left()->set_x(-4);
  tap->mutable_top_left()->set_y(-3);
  tap->mutable_size()->set_x(8);
  tap->mutable_size()->set_y(6);
  label.set_z_grade(3);
  // Does not fit in 16 bits on purpose; the low half is 5.
  label.set_rank(0x10005);
  // A placeholder of 0 still writes the extension, unlike no placeholder at all. The two cases
  // lead to different updates: one entry for id 0, or none.
  if (placeholder) {
    auto* interactivity = label.mutable_maps_metadata_container()->MutableExtension(
        dive_raved_client::MetadataExtensions::label_interactivity_metadata);
    interactivity->set_placeholder_id(*placeholder);
  }
  return label;
}

vuvizar::labeler::PlacedLabel LineLabel(uint64_t id) {
  vuvizar::labeler::PlacedLabel label;
  label.set_id(id);
  // A line position is set in place of a world anchor, and no elements are added, so the info must
  // fall back to its defaults for the anchor and the icon.
  auto* line = label.mutable_anchor_line_position();
  for (int32_t v : {0, 0, 0, 1000, 0, 0}) line->add_truncated_world_points(v);
  line->set_screen_line_fraction(0.5f);
  return label;
}

// A renderer that keeps labels without drawing, and snapshots of its labels.
struct Fixture {
  PlacedLabelRenderer renderer;
  // The snapshot handed to the next one as its predecessor; null until the first Snapshot call.
  std::shared_ptr<const PlacedLabelSnapshot> last;

  void Place(std::vector<vuvizar::labeler::PlacedLabel> labels, std::vector<int64_t> removed = {}) {
    vuvizar::labeler::PlacedLabelUpdate update;
    // Additions and removals travel in a single update, so one Place call stands for one change to
    // the renderer.
    for (auto& label : labels) *update.add_placed_labels() = std::move(label);
    for (int64_t id : removed) update.add_removed_label_ids(id);
    renderer.UpdatePlacedLabels(std::move(update));
  }
  std::shared_ptr<const PlacedLabelSnapshot> Snapshot(IdSet changed, PlacedLabelSet unplaced = {}) {
    // The old value of last is read as the predecessor before the assignment replaces it. Taking
    // an extra snapshot in a test therefore uses up a gone report.
    last = std::make_shared<PlacedLabelSnapshot>(last, std::move(changed), std::move(unplaced),
                                                 renderer.GetCurrentLabelMap(), renderer.callouts(),
                                                 1);
    return last;
  }
};

std::vector<std::pair<uint64_t, int>> Updates(const PlacedLabelSnapshot& snapshot) {
  std::vector<std::pair<uint64_t, int>> out;
  for (const Update& u : snapshot.placeholder_updates()) out.emplace_back(u.placeholder_id, u.kind);
  // The snapshot collects its updates while walking hash containers, whose order is not fixed, so
  // they are sorted by id before being compared.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_CASE("a snapshot lists every placed label with its info, and the changed ones apart") {
  Fixture f;
  f.Place({Label(1, 10), Label(2, 20), LineLabel(3)});
  const auto snapshot = f.Snapshot({2, 3, 99});
  CHECK(snapshot->placed_labels().size() == 3);
  CHECK(snapshot->placed_labels().find(2)->id() == 2);
  CHECK(snapshot->infoForVisibleLabels().size() == 3);
  // 99 is not placed: no changed info for it.
  CHECK(snapshot->infoForNewOrUpdatedLabels().size() == 2);
  CHECK(snapshot->pointLabelScalingBehavior() == 1);

  // These point into the snapshot's own set and stay valid as long as the snapshot is held.
  const LabelSnapshot::LabelSnapshotInfo* point = nullptr;
  const LabelSnapshot::LabelSnapshotInfo* line = nullptr;
  for (const auto& info : snapshot->infoForVisibleLabels()) {
    if (info.label_id == 1) point = &info;
    if (info.label_id == 3) line = &info;
  }
  REQUIRE(point != nullptr);
  REQUIRE(line != nullptr);
  CHECK(point->world_anchor == kvtcore::model::Point2D(10, 7));
  // The tap box starts at (-4, -3) with size (8, 6), so its far corner is (4, 3).
  CHECK(point->element_boxes ==
        std::vector<kvtcore::model::Rectangle2f>{kvtcore::model::Rectangle2f(-4, -3, 4, 3)});
  CHECK(point->has_icon);
  CHECK(point->z_grade == 3);
  CHECK(point->rank == 5);  // truncated to 16 bits
  CHECK_FALSE(point->rotation.has_value());
  // Label 1 was built without any metadata, yet its info still carries a message.
  CHECK(point->metadata != nullptr);
  // A line label has no drawn point and no world anchor.
  CHECK(line->position == kvtcore::model::Point2D(KVTPoint2DInvalid));
  CHECK(line->world_anchor == kvtcore::model::Point2D(0, 0));
  CHECK_FALSE(line->has_icon);
}

TEST_CASE("a label not drawn yet takes its frame from the box placement gave it") {
  Fixture f;
  auto placed = Label(1, 10);
  auto* box = placed.mutable_screen_space_bounds();
  box->mutable_top_left()->set_x(100);
  box->mutable_top_left()->set_y(60);
  box->mutable_size()->set_x(40);
  box->mutable_size()->set_y(12);
  // Without a placement box (and undrawn) the frame stays empty rather than made up.
  f.Place({std::move(placed), Label(2, 20)});
  const auto snapshot = f.Snapshot({});
  for (const auto& info : snapshot->infoForVisibleLabels()) {
    CAPTURE(info.label_id);
    // Label 1 expects corner plus size: 100 + 40 = 140 and 60 + 12 = 72. Label 2 has no placement
    // box, so its four zeros stay.
    const auto want = info.label_id == 1 ? kvtcore::model::Rectangle2f(100, 60, 140, 72)
                                         : kvtcore::model::Rectangle2f(0, 0, 0, 0);
    CHECK(info.screen_bounds.min_point().x == want.min_point().x);
    CHECK(info.screen_bounds.min_point().y == want.min_point().y);
    CHECK(info.screen_bounds.max_point().x == want.max_point().x);
    CHECK(info.screen_bounds.max_point().y == want.max_point().y);
  }
}

TEST_CASE("infos of one label in two snapshots differ, while a copy equals and hashes alike") {
  Fixture f;
  f.Place({Label(1, 10)});
  // Each snapshot parses a metadata message of its own for the same label. The ids therefore match
  // while the infos compare unequal, and a plain copy still equals its source.
  const auto a = f.Snapshot({1});
  const auto b = f.Snapshot({});
  const auto& info_a = *a->infoForVisibleLabels().begin();
  const auto& info_b = *b->infoForVisibleLabels().begin();
  CHECK(info_a.label_id == info_b.label_id);
  CHECK_FALSE(info_a == info_b);
  const LabelSnapshot::LabelSnapshotInfo copy = info_a;
  CHECK(copy == info_a);
  CHECK(copy.Hash() == info_a.Hash());
}

TEST_CASE("placeholders are reported once: added, still shown, then gone") {
  Fixture f;
  // No previous snapshot: no kind 1. Placeholder 40 was added in this pass (kind 0, not again
  // as kind 2); 50 is shown unchanged; a label whose placeholder id is 0 but changed adds no
  // kind 0 and is reported as unchanged placeholder 0.
  f.Place({Label(1, 10, 40), Label(2, 20, 50), Label(3, 30, 0), Label(4, 40)});
  // Label 4 has no interactivity metadata and so adds no entry. Label 3 is in the changed set, but
  // its id of 0 keeps it out of the first pass.
  auto first = f.Snapshot({1, 3});
  CHECK(Updates(*first) == std::vector<std::pair<uint64_t, int>>{{0, 2}, {40, 0}, {50, 2}});

  // Label 1 goes: placeholder 40 is reported gone, once.
  f.Place({}, {1});
  // Nothing is marked as changed here: 0 and 50 are still shown, and 40 is known from the first
  // snapshot alone.
  auto second = f.Snapshot({});
  CHECK(Updates(*second) == std::vector<std::pair<uint64_t, int>>{{0, 2}, {40, 1}, {50, 2}});
  // The second snapshot holds 40 as gone, and such entries are not carried forward, so 40
  // disappears from the list.
  auto third = f.Snapshot({});
  CHECK(Updates(*third) == std::vector<std::pair<uint64_t, int>>{{0, 2}, {50, 2}});

  // A changed id whose label is gone adds neither a changed info nor a kind 0.
  f.Place({}, {2});
  // Label 2 is named as changed but is no longer placed, so its placeholder 50 is found through
  // the third snapshot and reported as gone.
  auto fourth = f.Snapshot({2});
  CHECK(fourth->infoForNewOrUpdatedLabels().empty());
  CHECK(Updates(*fourth) == std::vector<std::pair<uint64_t, int>>{{0, 2}, {50, 1}});
}

TEST_CASE("a label's spoken description reaches its info's metadata") {
  Fixture f;
  auto label = Label(1, 10);
  // Written through one set of schema classes and read back below through the platform classes, so
  // the check fails if the extension is lost when the bytes are parsed.
  label.mutable_maps_metadata_container()
      ->MutableExtension(dive_raved_client::MetadataExtensions::accessibility_metadata)
      ->set_label_accessibility_description("Lisboa");
  f.Place({std::move(label), Label(2, 20)});
  const auto snapshot = f.Snapshot({});
  const KVTx_ZRCExtensionDescriptor* extension =
      KVTx_LQVCMetadataExtensions::accessibilityMetadata();
  for (const auto& info : snapshot->infoForVisibleLabels()) {
    CAPTURE(info.label_id);
    REQUIRE(info.metadata != nullptr);
    // Label 2 has no such extension, which proves that the lookup does not report it for labels
    // without one.
    REQUIRE(info.metadata->hasExtension(extension) == (info.label_id == 1));
    if (info.label_id != 1) continue;
    const auto* spoken =
        info.metadata->getExtension(extension).objectAs<KVTx_LQVAccessibilityMetadata>();
    REQUIRE(spoken != nullptr);
    CHECK(spoken->labelAccessibilityDescription() == "Lisboa");
  }
}

TEST_CASE("a non-placed label is found by its id alone") {
  Fixture f;
  PlacedLabelSet unplaced;
  unplaced.insert(Label(7, 0));
  // Same id, other contents: one element, the first kept.
  unplaced.insert(Label(7, 500));
  const auto snapshot = f.Snapshot({}, std::move(unplaced));
  CHECK(snapshot->non_placed_labels().size() == 1);
  // The lookup by number builds a probe message that carries nothing but the id, so it works
  // because hash and equality ignore the other fields.
  CHECK(snapshot->non_placed_labels().contains(7));
  CHECK_FALSE(snapshot->non_placed_labels().contains(8));
  // Labels that were not placed get no info.
  CHECK(snapshot->infoForVisibleLabels().empty());
}

TEST_CASE("the views over placed and non-placed labels iterate the messages and find them") {
  Fixture f;
  f.Place({Label(1, 10), Label(2, 20)});
  PlacedLabelSet unplaced;
  unplaced.insert(Label(5, 0));
  // Held through the base class, so the calls below go through the virtual interface that both
  // kinds of snapshot share.
  const std::shared_ptr<const LabelSnapshotInternals> snapshot =
      f.Snapshot({}, std::move(unplaced));
  std::set<uint64_t> placed;
  // The view is a temporary, but its iterators refer to containers inside the snapshot, which
  // outlives the loop.
  for (const auto& label : snapshot->placed_labels()) placed.insert(label.id());
  CHECK(placed == std::set<uint64_t>{1, 2});
  std::set<uint64_t> unplaced_ids;
  for (const auto& label : snapshot->non_placed_labels()) unplaced_ids.insert(label.id());
  CHECK(unplaced_ids == std::set<uint64_t>{5});
  // By message: only the id counts.
  CHECK(snapshot->placed_labels().contains(Label(2, 999)));
  CHECK(snapshot->placed_labels().find(Label(5, 0)) == nullptr);
  CHECK(snapshot->non_placed_labels().find(Label(5, 77))->id() == 5);
  // Label 1 is placed, and the two views do not see each other's labels.
  CHECK_FALSE(snapshot->non_placed_labels().contains(1));
  // Only the feature labeler's snapshots hold features and render labels.
  CHECK(snapshot->features().empty());
  CHECK(snapshot->feature_labeling_results().empty());
  CHECK(snapshot->labels().empty());
  CHECK(snapshot->new_or_updated_labels().empty());
}

}  // namespace placed_label_snapshot_test
