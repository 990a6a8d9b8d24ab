/*
 * Settles which points of interest may be labeled when several candidates share a deduping key. A
 * pass classifies the candidates, groups them by key, and resolves groups of two or more by
 * thinning each class, merging attributes between classes, and then selecting the winning classes.
 * The outcome is two sets: derived features to add, and original candidates to reject with a
 * reason. With multi-representation enabled, a second stage reads both sets, so it has to follow
 * deduplication. The selected, classified and merged members are scratch state for one group,
 * while the two caches let a later pass reuse features derived earlier.
 */
#include "Vector/labeling/feature_labeler/label_resolver.h"

#include "Vector/labeling/feature_labeler/rank_merging_feature_iterator.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "model/tile/KVTAlternateLabelRepresentation.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <algorithm>

namespace kvtcore::vector {

namespace {

// A search result's attributes that a political area hands to the tile's points.
constexpr int32_t kSearchResultMergeMask = 0x1C00;
constexpr int32_t kPersonalPlaceMergeMask = 0x40000;
// The pass a search result shown for a paint-injection query draws in.
constexpr uint64_t kPreferredSearchResultPass = 35;

// Dereferences without a check, so the feature must have come through AsPOIFeature, which turns a
// feature without a point into null, or be derived from one that did.
const KVTPointOfInterest& PointOf(const ResolverPOIFeature& f) {
  return *f->point_of_interest();
}

// Most candidates of a busy view are not points of interest: they cost one cast and no
// reference count.
ResolverPOIFeature AsPOIFeature(const ResolverFeature& f) {
  const auto* poi = dynamic_cast<const POILabelableFeature*>(f.get());
  if (poi == nullptr || poi->point_of_interest() == nullptr) return nullptr;
  return std::static_pointer_cast<POILabelableFeature>(f);
}

// A new point of these properties that keeps what `point` was given after it was made; it needs
// a multi-representational candidate when either does.
std::shared_ptr<KVTPointOfInterest> CopyOf(const KVTPointOfInterest& point,
                                           KVTPointOfInterest::Properties p) {
  auto copy = KVTPointOfInterest::initWithProperties(std::move(p));
  copy->setIsMultiRepresentationalCandidateRequired(
      copy->isMultiRepresentationalCandidateRequired() ||
      point.isMultiRepresentationalCandidateRequired());
  copy->setOverrideStyleTable(point.overrideStyleTable());
  copy->setClientStylerRevisionNum(point.clientStylerRevisionNum());
  return copy;
}

}  // namespace

// Takes the bits inside the mask from b and all others from a. With a = 0x1401, b = 0x0802 and
// mask = 0x1C00, a leaves 0x0001, b gives 0x0800, and the result is 0x0801.
int32_t KVTMergedAttributes(int32_t a, int32_t b, int32_t mask) {
  return (a & ~mask) | (b & mask);
}

// A zero cellID counts as having no ID, so b fills in only then; if both are zero the result is b.
KVTFeatureID KVTMergedFeaturedIDs(KVTFeatureID a, KVTFeatureID b) {
  return a.cellID != 0 ? a : b;
}

std::shared_ptr<KVTPointOfInterest>
KVTAddRenderOpInfoAndRankToPOI(const KVTPointOfInterest& point,
                               std::shared_ptr<const KVTRenderOpInfo> info, int16_t rank) {
  KVTPointOfInterest::Properties p = point.properties();
  p.renderOpInfo = std::move(info);
  p.rank = rank;
  auto merged = CopyOf(point, std::move(p));
  return merged;
}

ResolverPOIFeature KVTCopyAttributesToLabelableFeature(const ResolverPOIFeature& target,
                                                       const POILabelableFeature& source,
                                                       int32_t mask) {
  const KVTPointOfInterest& point = PointOf(target);
  const int32_t attributes =
      KVTMergedAttributes(point.attributes(), source.point_of_interest()->attributes(), mask);
  // Nothing to change means no copy: the caller gets the target pointer itself back, with its
  // server ID untouched. ResolveDuplicates then finds it in the group and does not add it as a new
  // feature.
  if (attributes == point.attributes()) return target;
  KVTPointOfInterest::Properties p = point.properties();
  p.attributes = attributes;
  p.serverID = KVTMergedFeaturedIDs(point.serverID(), source.point_of_interest()->serverID());
  auto merged = CopyOf(point, std::move(p));
  return POILabelableFeature::MakeDerived(std::move(merged), *target, 0);
}

// The first matching test wins, so the order is the precedence: a point that is both an incident
// and a search result is an incident. The missing source tile is tested near the end, so it
// decides only for points with none of the special traits above it.
CandidateClassification
LabelingCandidateClassifier::ClassifyCandidate(const POILabelableFeature& feature,
                                               const KVTPointOfInterest& point) const {
  if (point.isIncident()) return kIncident;
  if (point.isPersonalPlace()) return kPersonalPlace;
  if (point.isSearchResult() || point.isPaintInjectionSearchResult()) return kSearchResult;
  if (point.isMajorEvent()) return kMajorEvent;
  if (feature.is_promoted) return kPromoted;
  if (point.isPlacemark()) return kPlacemark;
  if (point.isLandmarkPOI()) return kLandmark;
  if (point.isRecentlyViewed()) return kRecentlyViewed;
  if (feature.source_tile_zoom == -1) return kNoSourceTile;
  return kBaseTile;
}

// Leaves one survivor per class, except that base tile candidates all stay, because later merges
// work on each of them. Unclassified members and those without a source tile go to kept, which the
// caller selects without further contest.
void LabelingCandidateClassifier::PrioritizeDuplicates(const Group& group, Classified* classified,
                                                       Group* kept) const {
  Group ordered = group;
  // Shared pointers compare by address, so ties below depend on which objects are present and not
  // on the order the iterator delivered them.
  std::sort(ordered.begin(), ordered.end());
  for (const ResolverPOIFeature& member : ordered) {
    const int32_t c = member->classification();
    if (c == kUnclassified || c == kNoSourceTile) {
      kept->push_back(member);
      continue;
    }
    Group& list = (*classified)[c];
    if (list.empty() || c == kBaseTile) {
      list.push_back(member);
      continue;
    }
    ResolverPOIFeature& survivor = list.front();
    switch (c) {
    case kPersonalPlace: {
      const std::string& name = PointOf(member).name();
      // The greatest name in string order wins, so "Work" replaces "Home". An unnamed member never
      // replaces a survivor, while an unnamed survivor yields to any named member.
      if (!name.empty() && name > PointOf(survivor).name()) survivor = member;
      break;
    }
    case kSearchResult: {
      // A survivor already in the preferred pass is immune to this test: with pass 35 and min_zoom
      // 3 it stays even against an ad with min_zoom 10. It yields only to another member in that
      // pass, through the check that follows.
      if (survivor->pass_ids[1] != kPreferredSearchResultPass &&
          (PointOf(member).isAd() || member->min_zoom > survivor->min_zoom)) {
        survivor = member;
      }
      if (member->pass_ids[1] == kPreferredSearchResultPass) survivor = member;
      break;
    }
    default:
      // The comparison is strict, so on equal rank the earlier member stays.
      if (member->rank > survivor->rank) survivor = member;
      break;
    }
  }
}

LabelResolver::LabelResolver(bool multi_representation_enabled)
    : multi_representation_enabled_(multi_representation_enabled) {}

std::string LabelResolver::GetDedupingKey(const POILabelableFeature& feature) {
  return feature.point_of_interest() != nullptr ? feature.point_of_interest()->dedupingKey()
                                                : KVTPointOfInterestInvalidDedupingKey;
}

uint32_t LabelResolver::GetNextMultiRepresentationalID() {
  // Zero is skipped when the counter wraps: after 0xFFFFFFFF the increment gives 0, and the next
  // ID becomes 1.
  if (++last_multi_representation_id_ == 0) last_multi_representation_id_ = 1;
  return last_multi_representation_id_;
}

// A minimum zoom of -1 is grounds for rejection only when the feature came from a source tile;
// features without one are exempt.
bool LabelResolver::ShouldRejectCandidateForInvalidMinZoom(const POILabelableFeature& feature) {
  return feature.point_of_interest() != nullptr && feature.source_tile_zoom != -1 &&
         feature.point_of_interest()->minZoomLevel() == -1;
}

void LabelResolver::ResolveLabelingCandidates(RankMergingFeatureIterator* iterator,
                                              ToAdd* features_to_add, Rejected* rejected) {
  features_to_add->clear();
  rejected->clear();
  merge_cache_.NextGeneration();

  // Groups in the order their first member comes, so that passes resolve alike.
  std::vector<Group> groups;
  KVTx_corex::flat_hash_map<std::string, size_t> group_of_key;
  iterator->Reset();
  while (iterator->HasNext()) {
    ResolverPOIFeature feature = AsPOIFeature(iterator->Next());
    if (feature == nullptr) continue;
    // The class is stored on the feature, so a candidate seen in an earlier pass keeps it and is
    // not classified again.
    if (feature->classification() == kUnclassified) {
      feature->set_classification(classifier_.ClassifyCandidate(*feature, PointOf(feature)));
    }
    std::string key = GetDedupingKey(*feature);
    // Candidates without a usable key must not be grouped, or unrelated points would count as
    // duplicates of each other.
    if (key.empty() || key == KVTPointOfInterestInvalidDedupingKey) continue;
    // The map holds an index because growing the vector may move its groups. With two groups
    // present, a new key is given index 2, which becomes valid once the next line appends the
    // third group.
    auto [it, added] = group_of_key.try_emplace(std::move(key), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(std::move(feature));
  }
  iterator->Reset();

  for (const Group& group : groups) {
    if (group.size() > 1) ResolveDuplicates(group, features_to_add, rejected);
  }
  // Drops the references to the last group's features, so that they are not held until the next
  // pass.
  selected_candidates_.clear();
  classified_candidates_.clear();
  merged_candidates_.clear();

  if (multi_representation_enabled_) {
    split_cache_.NextGeneration();
    ResolveMultiRepresentationalCandidatesAndRejectInvalidCandidates(iterator, features_to_add,
                                                                     rejected);
  }
}

void LabelResolver::ResolveDuplicates(const Group& group, ToAdd* features_to_add,
                                      Rejected* rejected) {
  selected_candidates_.clear();
  merged_candidates_.clear();
  classified_candidates_.clear();
  Group kept;
  classifier_.PrioritizeDuplicates(group, &classified_candidates_, &kept);
  // These members are selected outright, so they cannot be rejected below.
  selected_candidates_.insert(kept.begin(), kept.end());
  MergeAndModifyCandidates();
  SelectCandidatesForLabeling();

  KVTx_corex::flat_hash_set<ResolverPOIFeature> members(group.begin(), group.end());
  for (const auto& [merged, replaced] : merged_candidates_) {
    if (!selected_candidates_.contains(merged)) continue;
    // Erasing the member keeps the next loop from overwriting kMerged with kDuplicate. A merge
    // whose product was not selected is skipped above, so its original ends up as a duplicate.
    if (members.erase(replaced) != 0) {
      rejected->insert_or_assign(replaced, CandidateRejectionReason::kMerged);
    }
  }
  for (const ResolverPOIFeature& member : group) {
    if (members.contains(member) && !selected_candidates_.contains(member)) {
      rejected->insert_or_assign(member, CandidateRejectionReason::kDuplicate);
    }
  }
  for (const ResolverPOIFeature& selected : selected_candidates_) {
    // Group members already reach the labeler through the iterator; only features derived by a
    // merge need adding.
    if (std::find(group.begin(), group.end(), selected) == group.end()) {
      features_to_add->insert(selected);
    }
  }
}

// Looks up with find because operator[] would insert an empty list for an absent class.
bool LabelResolver::Has(int32_t c) const {
  auto it = classified_candidates_.find(c);
  return it != classified_candidates_.end() && !it->second.empty();
}

// The order matters. The placemark merge comes first so that later merges start from the base
// candidates it produced. The early returns mirror the precedence in SelectCandidatesForLabeling:
// once a higher class is sure to be selected, merging a lower one would be wasted.
void LabelResolver::MergeAndModifyCandidates() {
  if (Has(kMajorEvent)) classified_candidates_.erase(kPlacemark);
  if (Has(kPlacemark) && Has(kBaseTile)) MergePlacemarkWithBaseTileCandidates();
  if (Has(kIncident)) return;
  if (Has(kSearchResult) && Has(kBaseTile)) {
    MergeHighlightableSearchResultWithBaseTileCandidates();
    return;
  }
  if (Has(kMajorEvent)) return;
  if (Has(kPersonalPlace) && Has(kBaseTile)) {
    MergePersonalPlaceWithBaseTileCandidates();
    return;
  }
  if (Has(kPromoted) && Has(kBaseTile)) MergePromotedWithBaseTileCandidates();
}

// Gives every base tile candidate the placemark's render op info and rank. The placemark is then
// erased so that it is not selected beside them; as no pair names it as replaced, it is rejected
// as a duplicate.
void LabelResolver::MergePlacemarkWithBaseTileCandidates() {
  const ResolverPOIFeature placemark = classified_candidates_[kPlacemark].front();
  for (ResolverPOIFeature& base : classified_candidates_[kBaseTile]) {
    ResolverPOIFeature merged = merge_cache_.GetCandidate(base, placemark);
    if (merged == nullptr) {
      merged = POILabelableFeature::MakeDerived(
          KVTAddRenderOpInfoAndRankToPOI(PointOf(base), PointOf(placemark).renderOpInfo(),
                                         PointOf(placemark).rank()),
          *base, 0);
      merge_cache_.SetCandidate(base, placemark, merged);
    }
    // Recorded before the assignment below, while base still refers to the original.
    merged_candidates_.emplace_back(merged, base);
    base = std::move(merged);
  }
  classified_candidates_.erase(kPlacemark);
}

void LabelResolver::MergeHighlightableSearchResultWithBaseTileCandidates() {
  Group& results = classified_candidates_[kSearchResult];
  // Held by value, since clearing the list below would leave a reference dangling.
  const ResolverPOIFeature result = results.front();
  if (!PointOf(result).isPoliticalArea()) return;
  results.clear();
  for (const ResolverPOIFeature& base : classified_candidates_[kBaseTile]) {
    ResolverPOIFeature merged = merge_cache_.GetCandidate(base, result);
    if (merged == nullptr) {
      merged = KVTCopyAttributesToLabelableFeature(base, *result, kSearchResultMergeMask);
      merge_cache_.SetCandidate(base, result, merged);
    }
    // One pair is enough to mark the single search result as merged, although every base candidate
    // yields its own product.
    if (results.empty()) merged_candidates_.emplace_back(merged, result);
    results.push_back(std::move(merged));
  }
}

void LabelResolver::MergePersonalPlaceWithBaseTileCandidates() {
  // Both lists must be non-empty, which the caller checks with Has. That also means neither lookup
  // inserts, so the first reference stays valid through the second.
  ResolverPOIFeature& personal = classified_candidates_[kPersonalPlace].front();
  const ResolverPOIFeature& base = classified_candidates_[kBaseTile].front();
  const KVTPointOfInterest& point = PointOf(personal);
  // Stops when both points agree on the masked bit. With 0x1 against 0x40000 the XOR keeps that
  // bit, and the merged attributes become 0x40001; with 0x40001 against 0x40000 nothing is merged.
  if (((point.attributes() ^ PointOf(base).attributes()) & kPersonalPlaceMergeMask) == 0) return;
  ResolverPOIFeature merged = merge_cache_.GetCandidate(personal, base);
  if (merged == nullptr) {
    merged = POILabelableFeature::MakeDerived(
        KVTPointOfInterest::createFromPOI(
            point, personal->rank, KVTMergedFeaturedIDs(point.serverID(), PointOf(base).serverID()),
            personal->min_zoom,
            KVTMergedAttributes(point.attributes(), PointOf(base).attributes(),
                                kPersonalPlaceMergeMask)),
        *personal, 0);
    merge_cache_.SetCandidate(personal, base, merged);
  }
  merged_candidates_.emplace_back(merged, personal);
  personal = std::move(merged);
}

void LabelResolver::MergePromotedWithBaseTileCandidates() {
  ResolverPOIFeature& promoted = classified_candidates_[kPromoted].front();
  const Group& bases = classified_candidates_[kBaseTile];
  const ResolverPOIFeature* best = &bases.front();
  for (const ResolverPOIFeature& base : bases) {
    if (base->rank > (*best)->rank) best = &base;
  }
  // Merging can only raise the rank. A promoted rank of 5 against bases 3 and 9 becomes 9; against
  // 3 and 5 the promoted feature stays as it is.
  if ((*best)->rank <= promoted->rank) return;
  ResolverPOIFeature merged = merge_cache_.GetCandidate(promoted, *best);
  if (merged == nullptr) {
    merged = POILabelableFeature::MakeDerived(
        KVTPointOfInterest::createFromPOI(PointOf(promoted), (*best)->rank), *promoted, 0);
    merge_cache_.SetCandidate(promoted, *best, merged);
  }
  merged_candidates_.emplace_back(merged, promoted);
  promoted = std::move(merged);
}

void LabelResolver::SelectClass(int32_t c) {
  const Group& list = classified_candidates_[c];
  selected_candidates_.insert(list.begin(), list.end());
}

void LabelResolver::SelectCandidatesForLabeling() {
  // A placemark still present here had no base tile candidate to merge into and no major event
  // beside it. It is selected in addition to whichever class wins below.
  if (Has(kPlacemark)) SelectClass(kPlacemark);
  for (int32_t c : {kIncident, kSearchResult, kMajorEvent, kPersonalPlace}) {
    if (Has(c)) {
      SelectClass(c);
      return;
    }
  }
  if (Has(kPromoted)) {
    // Promoted is the one class that does not shut out the base tile candidates; both are labeled.
    SelectClass(kPromoted);
    if (Has(kBaseTile)) SelectClass(kBaseTile);
    return;
  }
  for (int32_t c : {kLandmark, kBaseTile, kRecentlyViewed}) {
    if (Has(c)) {
      SelectClass(c);
      return;
    }
  }
}

void LabelResolver::ResolveMultiRepresentationalCandidatesAndRejectInvalidCandidates(
    RankMergingFeatureIterator* iterator, ToAdd* features_to_add, Rejected* rejected) {
  Group representations;
  // Erasing is put off until the loop is done, as changing the set while walking it could
  // invalidate the iteration.
  std::vector<ResolverFeature> removed;
  for (const ResolverFeature& f : *features_to_add) {
    ResolverPOIFeature feature = AsPOIFeature(f);
    if (feature == nullptr) continue;
    // Splitting comes before the zoom check, so a feature that is itself removed can still
    // contribute its representations.
    SplitMultiRepresentationalCandidate(feature, &representations);
    if (ShouldRejectCandidateForInvalidMinZoom(*feature)) removed.push_back(f);
  }
  iterator->Reset();
  while (iterator->HasNext()) {
    const ResolverFeature& f = iterator->Next();
    // Candidates that lost in deduplication must not bring their alternate representations back.
    if (!rejected->empty() && rejected->contains(f)) continue;
    ResolverPOIFeature feature = AsPOIFeature(f);
    if (feature == nullptr) continue;
    SplitMultiRepresentationalCandidate(feature, &representations);
    if (ShouldRejectCandidateForInvalidMinZoom(*feature)) {
      rejected->insert_or_assign(f, CandidateRejectionReason::kInvalidMinZoom);
    }
  }
  iterator->Reset();
  features_to_add->insert(representations.begin(), representations.end());
  for (const ResolverFeature& f : removed) features_to_add->erase(f);
}

void LabelResolver::SplitMultiRepresentationalCandidate(const ResolverPOIFeature& feature,
                                                        Group* out) {
  const KVTPointOfInterest& point = PointOf(feature);
  if (point.alternateRepresentations().empty()) return;
  // The output accumulates over many features, so this marks where the current one's entries
  // begin. If it held 4 and two are appended, entries 4 and 5 receive the ID.
  const size_t first = out->size();
  bool built = false;
  for (const auto& representation : point.alternateRepresentations()) {
    if (representation == nullptr) continue;
    const int32_t tag = representation->representationTag();
    if (ResolverPOIFeature cached = split_cache_.GetCandidate(feature, tag)) {
      out->push_back(std::move(cached));
      continue;
    }
    auto merged = KVTPointOfInterest::mergePOI(point, *representation);
    // Skipped before caching, so an unusable representation is merged and tested again on the next
    // pass.
    if (feature->source_tile_zoom != -1 && merged->minZoomLevel() == -1) continue;
    ResolverPOIFeature split = POILabelableFeature::MakeDerived(std::move(merged), *feature, 0);
    split_cache_.SetCandidate(feature, tag, split);
    out->push_back(std::move(split));
    built = true;
  }
  // If everything came from the cache, the features keep the ID they were given when built. One
  // newly built representation gives the original and all its splits a fresh common ID, cached
  // ones included, so the family stays consistent.
  if (!built) return;
  const uint32_t id = GetNextMultiRepresentationalID();
  feature->set_multi_representation_id(id);
  for (size_t i = first; i < out->size(); ++i) (*out)[i]->set_multi_representation_id(id);
}

}  // namespace kvtcore::vector
