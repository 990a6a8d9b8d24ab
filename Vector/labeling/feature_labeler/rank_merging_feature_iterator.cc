#include "Vector/labeling/feature_labeler/rank_merging_feature_iterator.h"

#include "Vector/labeling/feature_labeler/placement_result_tracker.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "base/report_error.h"

#include <algorithm>
#include <utility>

namespace kvtcore::vector {

namespace {

void Report(const char* text) {
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "%s", text);
}

constexpr char kAfterMove[] = "Cannot call after MoveToLabelingThread() has been called.";
constexpr char kBeforeMove[] = "Cannot call until MoveToLabelingThread() has been called.";
constexpr char kAddAfterNext[] = "Cannot add more features after Next() has been called";

// A feature's labeling-order fields, copied out and packed: `words` compare as unsigned
// numbers, greater first, field after field as the order takes them (signed fields offset so
// that they order as unsigned ones; the clobbering and secondary flags count only among
// required features). Preference and address, which the order does not compare plainly, follow.
struct OrderKey {
  explicit OrderKey(const LabelableFeature& f) {
    const LabelProperties& p = f.GetLabelPropertiesForLabelingThread();
    const bool required = p.is_required;
    const uint64_t rank = static_cast<uint16_t>(f.rank ^ int16_t{-32768});
    const uint64_t z_grade = static_cast<uint32_t>(f.z_order.first) ^ 0x80000000u;
    words[0] = (uint64_t{required} << 63) |
               (uint64_t{required && !p.is_required_without_clobbering} << 62) |
               (uint64_t{required && !p.is_secondary_label_optional} << 61) | (rank << 45) |
               (uint64_t{f.is_promoted} << 44) | (z_grade << 12);
    words[1] = f.z_order.second;
    words[2] = f.sort_code;
    point = f.is_point_feature();
    preference = point ? f.preference_value() : 0;
    address = reinterpret_cast<uintptr_t>(&f);
  }

  uint64_t words[3];
  uintptr_t address;
  int32_t preference;
  bool point;
};

// LessInLabelingOrder (Vector/render_tiles/labeling_order.h) over packed keys.
bool Before(const OrderKey& a, const OrderKey& b) {
  for (int i = 0; i < 3; ++i) {
    if (a.words[i] != b.words[i]) return a.words[i] > b.words[i];
  }
  if (a.point != b.point) return a.point;
  if (a.point && a.preference != b.preference) return a.preference > b.preference;
  return a.address > b.address;
}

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
  // moves each key's first word with a 4-byte index into the keys rather than the 40-byte keys,
  // and reads a whole key only when first words tie.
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
  struct Entry {
    uint64_t first_word;
    uint32_t key;
  };
  std::vector<Entry> order(keys.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = {keys[i].words[0], i};
  std::sort(order.begin(), order.end(), [&keys](const Entry& a, const Entry& b) {
    if (a.first_word != b.first_word) return a.first_word > b.first_word;
    return Before(keys[a.key], keys[b.key]);
  });
  std::vector<Feature> sorted;
  sorted.reserve(order.size());
  for (const auto& [first_word, i] : order) {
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
  // The walk goes in labeling order, which has nothing to do with where features lie in memory,
  // and a busy view's features do not fit in the cache: the features a few steps ahead, and
  // their properties (every step reads them) once the feature has had time to arrive, are
  // asked for now.
  if (position_ + 8 < ordered_.size()) __builtin_prefetch(ordered_[position_ + 8].get());
  if (position_ + 4 < ordered_.size()) {
    __builtin_prefetch(&ordered_[position_ + 4]->GetLabelPropertiesForLabelingThread());
  }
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
