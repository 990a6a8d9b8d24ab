/*
 * Follows one delegate through an indoor state that starts empty and then gains a focused
 * building. Four labels cover the cases: a hidden floor, the shown floor, a floor of another
 * building and no floor at all. The steps build on each other, since ShouldUpdate consumes a
 * change and the labels keep what the previous update wrote.
 */
#include "Vector/indoor/indoor_label_update_delegate.h"
#include "Vector/indoor/render_label.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <doctest/doctest.h>

#include <memory>
#include <optional>
#include <vector>

namespace indoor_label_test {

using kvtcore::vector::IndoorLabelUpdateDelegate;
using kvtcore::vector::IndoorLevelIDs;
using kvtcore::vector::POILabelableFeature;
using kvtcore::vector::RenderLabel;

// A label with just enough behaviour to carry level ids and record the ghosted flag it was given.
class Label final : public RenderLabel {
 public:
  explicit Label(IndoorLevelIDs levels)
      : feature_(nullptr, nullptr, std::move(levels), nullptr, nullptr, {}, nullptr, 0, 0) {}
  std::vector<std::shared_ptr<kvtcore::model::Region2f>> Bounds() const override { return {}; }
  const kvtcore::vector::LabelableFeature* labelable_feature() const override { return &feature_; }
  bool IsHitByTap(const kvtcore::model::Rectangle2f&) const override { return false; }
  void set_ghosted(bool g) override { ghosted = g; }
  // Empty until set_ghosted is called, which tells "left alone" apart from "set to false".
  std::optional<bool> ghosted;

 private:
  POILabelableFeature feature_;
};

// Ids of different buildings stay apart: floor 2 of building 1 is 0x102 and floor 0 of building 2
// is 0x200.
KVTFeatureID Level(uint64_t b, uint64_t i) {
  return KVTFeatureIDMake(1, 0x100 * b + i);
}

// Building b with three floors (default the middle one).
std::shared_ptr<KVTCoreIndoorBuilding> Tower(uint64_t b) {
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
  for (uint64_t i = 0; i < 3; ++i) {
    // The signed cast comes before the subtraction, so the floors get -1000, 0 and 1000 instead of
    // wrapping round at i = 0.
    levels.push_back(KVTCoreIndoorLevel::initWithIndoorID(
        Level(b, i), {b}, "", "", 0, (static_cast<int32_t>(i) - 1) * 1000, 14));
  }
  return KVTCoreIndoorBuilding::initWithIndoorID(KVTFeatureIDMake(1, b), levels,
                                                 KVTPoint2DMake(0, 0), 14, false, 1);
}

TEST_CASE("labels on hidden floors of the focused building are ghosted") {
  auto state = KVTIndoorState::init();
  IndoorLabelUpdateDelegate delegate(state);
  // A new delegate reports a change before anything happened to the state, so its user does a
  // first update.
  CHECK(delegate.ShouldUpdate());
  CHECK_FALSE(delegate.ShouldUpdate());

  const auto hiddenFloor = std::make_shared<Label>(IndoorLevelIDs{Level(1, 2)});
  const auto shownFloor = std::make_shared<Label>(IndoorLevelIDs{Level(1, 1)});
  const auto otherBuilding = std::make_shared<Label>(IndoorLevelIDs{Level(2, 0)});
  const auto street = std::make_shared<Label>(IndoorLevelIDs{});
  const std::vector<std::shared_ptr<RenderLabel>> labels{hiddenFloor, shownFloor, otherBuilding,
                                                         street};
  // Without visible levels every label with levels is shown plainly.
  delegate.UpdateLabels(labels);
  CHECK(hiddenFloor->ghosted == false);
  CHECK(street->ghosted == false);
  CHECK(delegate.GetRestriction() == nullptr);

  auto tower = Tower(1);
  state->addBuilding(tower);
  state->setFocusedBuilding(tower);
  CHECK(delegate.ShouldUpdate());
  // Clears the value left by the first update, so that the check below can show that this update
  // did not touch the label.
  street->ghosted.reset();
  // Passes the same labels as a set, which covers the other overload.
  delegate.UpdateLabels(
      KVTx_corex::flat_hash_set<std::shared_ptr<RenderLabel>>(labels.begin(), labels.end()));
  CHECK(hiddenFloor->ghosted == true);
  CHECK(shownFloor->ghosted == false);
  // Not a floor of the focused building.
  CHECK(otherBuilding->ghosted == false);
  // Labels without levels keep their state.
  CHECK_FALSE(street->ghosted.has_value());

  const auto restriction = delegate.GetRestriction();
  REQUIRE(restriction != nullptr);
  REQUIRE(restriction->has_indoor_restriction());
  const auto& indoor = restriction->indoor_restriction();
  // Only the tower's default floor, Level(1, 1), is visible.
  REQUIRE(indoor.visible_building_levels().size() == 1);
  CHECK(indoor.visible_building_levels(0) == KVTFeatureIDToString(Level(1, 1)));
  CHECK(indoor.restrict_to_visible_building_levels());
}

}  // namespace indoor_label_test
