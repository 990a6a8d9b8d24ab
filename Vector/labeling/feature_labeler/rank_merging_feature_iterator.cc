#include "Vector/labeling/feature_labeler/rank_merging_feature_iterator.h"

#include "Vector/labeling/feature_labeler/placement_result_tracker.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/render_tiles/labeling_order.h"
#include "base/report_error.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace kvtcore::vector {

namespace {

void Report(const char* text) {
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "%s", text);
}

constexpr char kAfterMove[] = "Cannot call after MoveToLabelingThread() has been called.";
constexpr char kBeforeMove[] = "Cannot call until MoveToLabelingThread() has been called.";
constexpr char kAddAfterNext[] = "Cannot add more features after Next() has been called";

// A feature's labeling-order fields, copied out.
struct OrderKey {
  explicit OrderKey(const LabelableFeature& f) {
    const LabelProperties& p = f.GetLabelPropertiesForLabelingThread();
    required_ = p.is_required;
    without_clobbering_ = p.is_required_without_clobbering;
    secondary_optional_ = p.is_secondary_label_optional;
    rank_ = f.rank;
    promoted_ = f.is_promoted;
    z_order_ = f.z_order;
    sort_code_ = f.sort_code;
    point_ = f.is_point_feature();
    preference_ = point_ ? f.preference_value() : 0;
    address_ = reinterpret_cast<uintptr_t>(&f);
  }
  bool required() const { return required_; }
  bool without_clobbering() const { return without_clobbering_; }
  bool secondary_optional() const { return secondary_optional_; }
  int16_t rank() const { return rank_; }
  bool promoted() const { return promoted_; }
  std::pair<int32_t, uint32_t> z_order() const { return z_order_; }
  uint64_t sort_code() const { return sort_code_; }
  bool point() const { return point_; }
  int32_t preference() const { return preference_; }
  uintptr_t address() const { return address_; }

  std::pair<int32_t, uint32_t> z_order_;
  uint64_t sort_code_;
  uintptr_t address_;
  int32_t preference_;
  int16_t rank_;
  bool required_, without_clobbering_, secondary_optional_, promoted_, point_;
};

}  // namespace

bool RankMergingFeatureIterator::LabelingOrderLess::operator()(const Feature& a,
                                                               const Feature& b) const {
  return CompareByLabelingOrder(*a, *b);
}

bool RankMergingFeatureIterator::AssertOnRenderingThread() const {
  if (on_labeling_thread_) Report(kAfterMove);
  return !on_labeling_thread_;
}

bool RankMergingFeatureIterator::AssertOnLabelerThread() const {
  if (!on_labeling_thread_) Report(kBeforeMove);
  return on_labeling_thread_;
}

template <typename Features>
void RankMergingFeatureIterator::AddOnRenderingThread(const Features& features) {
  if (on_labeling_thread_) Report(kAfterMove);
  if (started_) {
    Report(kAddAfterNext);
    return;
  }
  pending_.insert(pending_.end(), features.begin(), features.end());
}

void RankMergingFeatureIterator::AddFeaturesOnRenderingThread(const std::vector<Feature>& f) {
  AddOnRenderingThread(f);
}
void RankMergingFeatureIterator::AddFeaturesOnRenderingThread(
    const KVTx_corex::flat_hash_set<Feature>& f) {
  AddOnRenderingThread(f);
}

void RankMergingFeatureIterator::PerformInitialFeatureCulling(
    const model::Rectangle2D& viewport_box, const CandidateCullParams& params, float zoom,
    float margin_factor, PlacementResultTracker* tracker) {
  if (on_labeling_thread_) {
    Report("Call prior to MoveToLabelingThread()");
    return;
  }
  std::erase_if(pending_, [&](const Feature& f) {
    const int32_t outcome =
        KVTGetCandidateOutcomeForInitialCull(f.get(), viewport_box, params, zoom, margin_factor);
    if (outcome == 0) return false;
    if (tracker != nullptr) tracker->SetResultForCandidate(f, outcome);
    return true;
  });
}

void RankMergingFeatureIterator::MoveToLabelingThread() {
  if (on_labeling_thread_) {
    Report("Do not call MoveToLabelingThread() multiple times.");
    return;
  }
  on_labeling_thread_ = true;
  AddOnLabelingThread(pending_, /*take=*/true);
  pending_.clear();
}

template <typename Features>
void RankMergingFeatureIterator::AddOnLabelingThread(const Features& features, bool take) {
  if (!AssertOnLabelerThread()) return;
  if (started_) {
    Report(kAddAfterNext);
    return;
  }
  // The order's fields are copied out once per feature: a sort compares each feature many
  // times, and contiguous copies are cheaper to reach than the features themselves. The sort
  // moves 4-byte indexes into them rather than the 40-byte keys.
  std::vector<OrderKey> keys;
  std::vector<const Feature*> sources;
  keys.reserve(features.size());
  sources.reserve(features.size());
  for (const Feature& f : features) {
    if (f == nullptr) continue;
    // The order reads the properties: they must not change while the feature is in the list.
    f->ApplyPendingPropertyChangesOnLabelingThread();
    keys.emplace_back(*f);
    sources.push_back(&f);
  }
  std::vector<uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&keys](uint32_t a, uint32_t b) { return LessInLabelingOrder(keys[a], keys[b]); });
  std::vector<Feature> sorted;
  sorted.reserve(order.size());
  for (const uint32_t i : order) {
    // Taken features come from the iterator's own pending list, which is cleared next.
    if (take) {
      sorted.push_back(std::move(*const_cast<Feature*>(sources[i])));
    } else {
      sorted.push_back(*sources[i]);
    }
  }
  const LabelingOrderLess less;
  if (ordered_.empty()) {
    ordered_ = std::move(sorted);
  } else {
    const size_t middle = ordered_.size();
    ordered_.insert(ordered_.end(), std::make_move_iterator(sorted.begin()),
                    std::make_move_iterator(sorted.end()));
    std::inplace_merge(ordered_.begin(), ordered_.begin() + static_cast<ptrdiff_t>(middle),
                       ordered_.end(), less);
  }
  // A feature added twice sorts next to itself.
  ordered_.erase(std::unique(ordered_.begin(), ordered_.end()), ordered_.end());
}

std::vector<RankMergingFeatureIterator::Feature>::iterator
RankMergingFeatureIterator::LowerBound(const Feature& f) {
  return std::lower_bound(ordered_.begin(), ordered_.end(), f, LabelingOrderLess());
}

void RankMergingFeatureIterator::AddFeaturesOnLabelingThread(const std::vector<Feature>& f) {
  AddOnLabelingThread(f);
}
void RankMergingFeatureIterator::AddFeaturesOnLabelingThread(
    const KVTx_corex::flat_hash_set<Feature>& f) {
  AddOnLabelingThread(f);
}

void RankMergingFeatureIterator::PerformFinalFeatureCulling(const model::Rectangle2D& viewport_box,
                                                            const CandidateCullParams& params,
                                                            float zoom, float margin_factor,
                                                            PlacementResultTracker* tracker) {
  if (!on_labeling_thread_) {
    Report("Call after MoveToLabelingThread()");
    return;
  }
  // The walk, if one has begun, stays on the first feature kept at or after its place.
  size_t kept_before_position = 0;
  size_t index = 0;
  std::erase_if(ordered_, [&](const Feature& f) {
    const bool before_position = index++ < position_;
    const int32_t outcome =
        KVTGetCandidateOutcomeForFinalCull(f.get(), viewport_box, params, zoom, margin_factor);
    if (outcome == 0) {
      if (before_position) ++kept_before_position;
      return false;
    }
    if (tracker != nullptr) tracker->SetResultForCandidate(f, outcome);
    return true;
  });
  position_ = started_ ? kept_before_position : ordered_.size();
}

void RankMergingFeatureIterator::UpdateFeature(const Feature& old_feature,
                                               const Feature& new_feature) {
  if (!AssertOnLabelerThread()) return;
  if (started_) {
    Report("Cannot update features after Next() has been called");
    return;
  }
  if (new_feature == nullptr) return;
  new_feature->ApplyPendingPropertyChangesOnLabelingThread();
  if (old_feature != nullptr) RemoveOrdered(old_feature);
  auto at = LowerBound(new_feature);
  if (at == ordered_.end() || *at != new_feature) ordered_.insert(at, new_feature);
}

void RankMergingFeatureIterator::RemoveFeature(const Feature& feature) {
  if (!AssertOnLabelerThread()) return;
  if (started_) {
    Report("Cannot remove features after Next() has been called.");
    return;
  }
  if (feature != nullptr) RemoveOrdered(feature);
}

void RankMergingFeatureIterator::RemoveOrdered(const Feature& feature) {
  auto at = LowerBound(feature);
  if (at != ordered_.end() && *at == feature) ordered_.erase(at);
}

bool RankMergingFeatureIterator::HasNext() const {
  return started_ ? position_ < ordered_.size() : !ordered_.empty();
}

const RankMergingFeatureIterator::Feature& RankMergingFeatureIterator::Peek() {
  static const Feature kNone;
  AssertOnLabelerThread();
  if (!started_) Initialize();
  return position_ < ordered_.size() ? ordered_[position_] : kNone;
}

const RankMergingFeatureIterator::Feature& RankMergingFeatureIterator::Next() {
  const Feature& f = Peek();
  if (position_ < ordered_.size()) ++position_;
  return f;
}

void RankMergingFeatureIterator::Initialize() {
  started_ = true;
  position_ = 0;
}

void RankMergingFeatureIterator::Reset() {
  started_ = false;
  position_ = ordered_.size();
}

}  // namespace kvtcore::vector
