/*
 * Turns the indoor state's visible levels and focused building into ghosted flags on labels and
 * into a restriction for the labeler. Both are computed afresh from the state on each call; the
 * tracker only tells a caller whether asking again is worthwhile.
 */
#include "Vector/indoor/indoor_label_update_delegate.h"

#include "Vector/indoor/render_label.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <cstdio>
#include <set>

namespace kvtcore::vector {

std::string RenderLabel::StringValue() const {
  char text[40];
  std::snprintf(text, sizeof text, "RenderLabel %p", static_cast<const void*>(this));
  return text;
}

// Returns a reference, so the empty answer for a null feature has to be a static that outlives the
// call.
const IndoorLevelIDs& IndoorLevelIDsOf(const LabelableFeature* feature) {
  static const IndoorLevelIDs kNone;
  return feature != nullptr ? feature->feature_ids : kNone;
}

// The tracker is built from the stored pointer, which relies on `indoor_state_` being declared
// before `tracker_`. The state must not be null.
IndoorLabelUpdateDelegate::IndoorLabelUpdateDelegate(std::shared_ptr<KVTIndoorState> indoorState)
    : indoor_state_(std::move(indoorState)), tracker_(indoor_state_->mutationState()) {}

bool IndoorLabelUpdateDelegate::ShouldUpdate() const {
  return tracker_.CheckForChange();
}

template <typename Labels>
void IndoorLabelUpdateDelegate::Ghost(const Labels& labels) const {
  // Level ids compare by fingerprint here: labels carry them without their cells at times.
  std::set<uint64_t> visible;
  for (const auto& level : indoor_state_->visibleLevels()) visible.insert(level->indoorID().fprint);
  if (visible.empty()) {
    // This branch resets labels without levels too, whereas the loop further down leaves them
    // alone.
    for (const auto& label : labels) {
      if (label != nullptr) label->set_ghosted(false);
    }
    return;
  }
  const auto focused = indoor_state_->focusedBuilding();
  for (const auto& label : labels) {
    if (label == nullptr) continue;
    const IndoorLevelIDs& levels = IndoorLevelIDsOf(label->labelable_feature());
    if (levels.empty()) continue;
    // A label may span several levels. One visible level is enough to keep it plain, and one level
    // in the focused building is enough to make it a candidate for ghosting.
    bool offVisible = true;
    bool onFocused = false;
    for (const KVTFeatureID& id : levels) {
      if (visible.count(id.fprint) != 0) offVisible = false;
      if (focused != nullptr && !onFocused) {
        for (const auto& level : focused->levels()) {
          if (KVTIndoorIDsAreEqual(level->indoorID(), id)) {
            onFocused = true;
            break;
          }
        }
      }
    }
    label->set_ghosted(offVisible && onFocused);
  }
}

void IndoorLabelUpdateDelegate::UpdateLabels(
    const KVTx_corex::flat_hash_set<std::shared_ptr<RenderLabel>>& labels) const {
  Ghost(labels);
}

void IndoorLabelUpdateDelegate::UpdateLabels(
    const std::vector<std::shared_ptr<RenderLabel>>& labels) const {
  Ghost(labels);
}

std::unique_ptr<vuvizar::labeler::Restriction> IndoorLabelUpdateDelegate::GetRestriction() {
  const auto levels = indoor_state_->visibleLevels();
  if (levels.empty()) return nullptr;
  auto restriction = std::make_unique<vuvizar::labeler::Restriction>();
  auto* indoor = restriction->mutable_indoor_restriction();
  for (const auto& level : levels) {
    const std::string text = KVTFeatureIDToString(level->indoorID());
    // A level whose id has no text form is left out, but the restriction is still switched on
    // below.
    if (!text.empty()) indoor->add_visible_building_levels(text);
  }
  indoor->set_restrict_to_visible_building_levels(true);
  return restriction;
}

}  // namespace kvtcore::vector
