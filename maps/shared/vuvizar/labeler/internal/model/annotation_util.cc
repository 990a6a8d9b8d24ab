/*
 * Decides which annotations apply to a render op at a given zoom and experiment state, and
 * computes what they change. CollectAnnotationsForRenderOp gathers candidates by feature, place
 * and attribute predicate, and Offer sorts them into an applicable and a considered set. From such
 * sets other functions derive hashes, experiment ids to log, the zoom range in which a selection
 * holds, transform tags and bound values. Boost and style helpers read their tables from the
 * StyleTracker for one epoch. The functions keep no state between calls, but the predicate
 * matching needs attribute lists sorted by namespace and then attribute id.
 */
#include "maps/shared/vuvizar/labeler/internal/model/annotation_util.h"

#include "corelib/hash/hash.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace vuvizar::annotation {
namespace {

using dive_raved_client::AnnotationAttribute;
using dive_raved_client::RenderOpAnnotation;

// Zoom offsets are stored in eighths of a level: 12 becomes 1.5.
float Eighths(int32_t v) {
  return static_cast<float>(v * 0.125);
}

bool Contains(const KVTx_proto2::RepeatedField<int32_t>& ids,
              const KVTx_corex::flat_hash_set<int32_t>& active) {
  for (int32_t id : ids) {
    if (active.contains(id)) return true;
  }
  return false;
}

// With a fingerprint, the hash covers content identity and tile zoom, so equal annotations held in
// different objects agree. Without one it is the object's address: it then ignores the zoom and
// means something only while that very object lives.
uint64_t HashForAnnotation(const AnnotationOpInfo& info) {
  if (info.annotation->has_fprint()) {
    return KVTx_corex::Hash<std::pair<uint64_t, int32_t>>()({info.annotation->fprint(), info.zoom});
  }
  return KVTx_corex::Hash<const RenderOpAnnotation*>()(info.annotation);
}

// Appends without clearing or removing duplicates: an id with two matching directives adds two
// entries.
void CollectLoggedIds(const KVTx_proto2::RepeatedField<int32_t>& ids,
                      const dive_raved_client::RenderOpAnnotationExperimentInfo& experiment,
                      const KVTx_corex::flat_hash_set<int32_t>& active, std::vector<int32_t>& out) {
  for (int32_t id : ids) {
    if (!active.contains(id)) continue;
    for (const auto& directive : experiment.logging_directive()) {
      if (directive.annotation_id() == id) out.push_back(directive.logged_id());
    }
  }
}

}  // namespace

// With a tile zoom of 1 or more, the value is an offset from the tile. At tile zoom 14, an offset
// of 0.5 gives 14.5, while 0 gives 13 if lowering is asked for and 14 if not. Below tile zoom 1
// the value is taken as an absolute zoom.
float MinZoomForAnnotation(int32_t tile_zoom, float a, bool lower_at_tile_zoom) {
  if (tile_zoom < 1) return a;
  if (a == 0 && lower_at_tile_zoom) return static_cast<float>(tile_zoom - 1);
  return static_cast<float>(tile_zoom) + a;
}

float MaxZoomForAnnotation(int32_t tile_zoom, float b) {
  // Zero means no limit was set, and 30 takes its place whatever the tile zoom; it must not be
  // shifted by the tile.
  if (b == 0) return 30;
  return tile_zoom < 1 ? b : static_cast<float>(tile_zoom) + b;
}

bool ZoomRestrictAnnotation(float zoom, float min_zoom, float max_zoom) {
  // True means the annotation is to be dropped. The lower bound is inclusive and the upper
  // exclusive, so ranges that meet at a zoom never overlap; a negative upper bound means no limit.
  return zoom < min_zoom || (zoom >= max_zoom && max_zoom >= 0);
}

bool IsZoomSensitive(const RenderOpAnnotation& annotation) {
  // Looks at presence and not at the value, so an explicit 0 also counts as zoom-sensitive.
  return annotation.has_min_additional_zoom_eighths() ||
         annotation.has_max_additional_zoom_eighths();
}

// Positive when x is the better one. An annotation targeted by fingerprint beats one that is not,
// whatever their ranks; then come the rank within the use case, the starting zoom in eighths, and
// the fingerprint as tie-breaker. For the starting zoom, 4 eighths at tile zoom 14 count as 4 +
// 112 = 116.
int CompareAnnotations(const AnnotationOpInfo& x, const AnnotationOpInfo& y) {
  const RenderOpAnnotation& a = *x.annotation;
  const RenderOpAnnotation& b = *y.annotation;
  const auto key = [](const RenderOpAnnotation& r, int32_t zoom) {
    return std::make_tuple(r.target().has_fprint(), r.rank_within_use_case(),
                           r.min_additional_zoom_eighths() + 8 * zoom, r.fprint());
  };
  const auto ka = key(a, x.zoom);
  const auto kb = key(b, y.zoom);
  if (ka > kb) return 1;
  if (kb > ka) return -1;
  return 0;
}

// Returns one state for applying and one for the counterfactual: 0 is unrestricted, 1 is matched
// by an active experiment, 2 is ruled out. An annotation with only a matching "for" list gives {1,
// 2}; one with only a matching counterfactual list gives {2, 1}.
std::pair<int32_t, int32_t>
AnnotationMatchesExperiment(const RenderOpAnnotation& annotation,
                            const KVTx_corex::flat_hash_set<int32_t>& active) {
  if (!annotation.has_experiment_info()) return {0, 0};
  const auto& e = annotation.experiment_info();
  // Tested first, so an active exclusion wins over a match in either of the other lists.
  if (Contains(e.exclude_from_experiment_id(), active)) return {2, 2};
  if (e.for_experiment_id().empty() && e.counterfactual_experiment_id().empty()) return {0, 0};
  return {Contains(e.for_experiment_id(), active) ? 1 : 2,
          Contains(e.counterfactual_experiment_id(), active) ? 1 : 2};
}

// Considered annotations contribute through their counterfactual ids and applicable ones through
// their "for" ids. Results are appended to `out`, considered ones first, and an id reached twice
// is appended twice.
void AnnotationExperimentsToLog(const AnnotationSet& applicable, const AnnotationSet& considered,
                                const KVTx_corex::flat_hash_set<int32_t>& active,
                                std::vector<int32_t>& out) {
  for (const AnnotationOpInfo& info : considered) {
    const auto& e = info.annotation->experiment_info();
    if (e.logging_directive().empty() || e.counterfactual_experiment_id().empty()) continue;
    CollectLoggedIds(e.counterfactual_experiment_id(), e, active, out);
  }
  for (const AnnotationOpInfo& info : applicable) {
    const auto& e = info.annotation->experiment_info();
    if (e.logging_directive().empty() || e.for_experiment_id().empty()) continue;
    CollectLoggedIds(e.for_experiment_id(), e, active, out);
  }
}

// A sum does not depend on iteration order, which a hash of a set needs, and it lets single
// annotations be added or removed later. Overflow wraps, as unsigned arithmetic defines; an empty
// set gives 0.
uint64_t HashAnnotations(const AnnotationSet& annotations) {
  uint64_t h = 0;
  for (const AnnotationOpInfo& info : annotations) h += HashForAnnotation(info);
  return h;
}

// The map keys do not enter the hash, and an annotation listed under two keys counts twice.
uint64_t HashAnnotations(const labeler::AnnotationsByFeature& by_feature,
                         const labeler::AnnotationsByPlace& by_place,
                         std::span<const AnnotationOpInfo> by_predicate) {
  uint64_t h = 0;
  for (const auto& [key, list] : by_feature) {
    for (const AnnotationOpInfo& info : list) h += HashForAnnotation(info);
  }
  for (const auto& [key, list] : by_place) {
    for (const AnnotationOpInfo& info : list) h += HashForAnnotation(info);
  }
  for (const AnnotationOpInfo& info : by_predicate) h += HashForAnnotation(info);
  return h;
}

uint64_t AddAnnotationToHash(const AnnotationOpInfo& info, uint64_t hash) {
  return hash + HashForAnnotation(info);
}

// Undoes AddAnnotationToHash exactly, even across wraparound, provided the same annotation went
// in. One without a fingerprint must be the same object, because its address was hashed.
uint64_t RemoveAnnotationFromHash(const AnnotationOpInfo& info, uint64_t hash) {
  return hash - HashForAnnotation(info);
}

// Finds the zoom interval around z in which the selection stays the same, and appends copies of
// the annotations active at z to `out`. For z = 14.5 and annotations starting at 14 and 15, the
// first is copied and the range is 14 to 15. None is returned when no annotation depends on zoom,
// yet `out` is filled in that case too.
std::optional<std::pair<float, float>>
GetZoomRangeAndFilterAnnotations(const AnnotationSet& annotations, float z,
                                 std::vector<RenderOpAnnotation>* out) {
  if (annotations.empty()) return std::nullopt;
  bool sensitive = false;
  float lo = 0;
  float hi = 30;
  for (const AnnotationOpInfo& info : annotations) {
    const RenderOpAnnotation& a = *info.annotation;
    if (!IsZoomSensitive(a)) {
      if (out != nullptr) out->push_back(a);
      continue;
    }
    float min = Eighths(a.min_additional_zoom_eighths());
    float max =
        a.max_additional_zoom_eighths() == 0 ? 30 : Eighths(a.max_additional_zoom_eighths());
    if (info.zoom >= 1) {
      min += static_cast<float>(info.zoom);
      // The default of 30 is an absolute zoom, so only a maximum that was really set is shifted by
      // the tile zoom.
      if (a.max_additional_zoom_eighths() != 0) max += static_cast<float>(info.zoom);
    }
    if (z >= min && (max < 0 || z < max) && out != nullptr) out->push_back(a);
    sensitive = true;
    // An active annotation narrows both ends. One that has yet to start caps the range at its
    // start, and one already over lifts the lower end to its end.
    if (min <= z && z < max) {
      lo = std::max(lo, min);
      hi = std::min(hi, max);
    } else if (z < min) {
      hi = std::min(hi, min);
    } else if (max <= z) {
      lo = std::max(lo, max);
    }
  }
  if (!sensitive) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace vuvizar::annotation

namespace vuvizar::labeler {
namespace {

using dive_raved_client::AnnotationAttribute;
using dive_raved_client::AnnotationPredicate;

constexpr int kTargetMatchesAny = 1;
constexpr int kTargetMatchesAll = 2;

// The order that the merge walks below and std::merge rely on; Same must agree with it, or a walk
// could step past a match.
bool Less(const AnnotationAttribute& a, const AnnotationAttribute& b) {
  return std::make_pair(a.namespace_id(), a.attribute_id()) <
         std::make_pair(b.namespace_id(), b.attribute_id());
}

bool Same(const AnnotationAttribute& a, const AnnotationAttribute& b) {
  return a.namespace_id() == b.namespace_id() && a.attribute_id() == b.attribute_id();
}

// Both lists are ordered: one merge walk.
bool SharesAttribute(std::span<const AnnotationAttribute> a,
                     std::span<const AnnotationAttribute> b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (Same(a[i], b[j])) return true;
    // The smaller head cannot occur later in the other list, so it can be skipped for good.
    if (Less(a[i], b[j])) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

bool HoldsAll(std::span<const AnnotationAttribute> attributes,
              std::span<const AnnotationAttribute> wanted) {
  size_t i = 0;
  for (const AnnotationAttribute& w : wanted) {
    while (i < attributes.size() && Less(attributes[i], w)) ++i;
    // The position is not advanced after a match, so a repeated wanted attribute matches again.
    // With attributes (1,2), (1,5), (3,1) and wanted (1,5), (3,1), it moves from 0 to 1 to 2 and
    // succeeds. An empty wanted list is held trivially.
    if (i == attributes.size() || !Same(attributes[i], w)) return false;
  }
  return true;
}

bool AttributesMatchAttributeSetPredicate(
    std::span<const AnnotationAttribute> attributes,
    const dive_raved_client::AnnotationAttributeSetPredicate& set) {
  // Sets hold a few attributes; copying them keeps one merge walk for both lists.
  const std::vector<AnnotationAttribute> wanted(set.attribute().begin(), set.attribute().end());
  switch (static_cast<int>(set.op())) {
  case kTargetMatchesAny:
    return SharesAttribute(attributes, wanted);
  case kTargetMatchesAll:
    return HoldsAll(attributes, wanted);
  // An operator other than the two known ones matches nothing.
  default:
    return false;
  }
}

// The flag is only ever raised, so one variable can gather the result over many calls; the caller
// must start it at false.
void Offer(const AnnotationOpInfo& info, const KVTx_corex::flat_hash_set<int32_t>& active,
           AnnotationSet& applicable, AnnotationSet& considered, bool& counterfactual) {
  const auto [app, con] = annotation::AnnotationMatchesExperiment(*info.annotation, active);
  if (app != 2) applicable.insert(info);
  if (con != 2) considered.insert(info);
  if (con == 1) counterfactual = true;
}

}  // namespace

// With neither limit set at tile zoom 14, the annotation is kept from zoom 13 up to but not
// including 30.
bool RestrictAnnotation(const AnnotationOpInfo& info, float zoom) {
  const auto& a = *info.annotation;
  return annotation::ZoomRestrictAnnotation(
      zoom,
      annotation::MinZoomForAnnotation(
          info.zoom, static_cast<float>(a.min_additional_zoom_eighths() * 0.125), true),
      annotation::MaxZoomForAnnotation(
          info.zoom, static_cast<float>(a.max_additional_zoom_eighths() * 0.125)));
}

bool AttributesMatchAnnotationPredicate(std::span<const AnnotationAttribute> attributes,
                                        const AnnotationPredicate& predicate) {
  if (attributes.empty()) return false;
  switch (static_cast<int>(predicate.op())) {
  case kTargetMatchesAll:
    // Without this test, a match-all over no sets would accept any label that has attributes.
    if (predicate.attribute_set().empty()) return false;
    for (const auto& set : predicate.attribute_set()) {
      if (!AttributesMatchAttributeSetPredicate(attributes, set)) return false;
    }
    return true;
  case kTargetMatchesAny:
    for (const auto& set : predicate.attribute_set()) {
      if (AttributesMatchAttributeSetPredicate(attributes, set)) return true;
    }
    return false;
  default:
    return false;
  }
}

bool AttributesMatchAnnotationPredicate(std::span<const AnnotationAttribute> op_attributes,
                                        std::span<const AnnotationAttribute> style_attributes,
                                        const AnnotationPredicate& predicate) {
  if (style_attributes.empty()) return AttributesMatchAnnotationPredicate(op_attributes, predicate);
  if (op_attributes.empty()) return AttributesMatchAnnotationPredicate(style_attributes, predicate);
  // A match-all may need one attribute from the op and another from the style, which separate
  // tests would miss: op (1,1) and style (1,2) satisfy a set wanting both only when merged. Both
  // inputs must be sorted; attributes present in both stay doubled, which the walks tolerate.
  std::vector<AnnotationAttribute> merged;
  merged.reserve(op_attributes.size() + style_attributes.size());
  std::merge(op_attributes.begin(), op_attributes.end(), style_attributes.begin(),
             style_attributes.end(), std::back_inserter(merged), Less);
  return AttributesMatchAnnotationPredicate(merged, predicate);
}

void CollectAnnotationsForRenderOp(const StyleTracker& tracker, const RenderOpInfo& info,
                                   const AnnotationsByFeature& by_feature,
                                   const AnnotationsByPlace& by_place,
                                   std::span<const AnnotationOpInfo> by_predicate,
                                   const KVTx_corex::flat_hash_set<int32_t>& active, float zoom,
                                   AnnotationSet& applicable, AnnotationSet& considered) {
  // Cleared before the early returns, so a caller that reuses its sets sees no entries from the
  // previous op.
  applicable.clear();
  considered.clear();
  const StyleReference& reference = info.style_reference();
  if (std::holds_alternative<StyleIndex>(reference)) return;
  // An explicit id has meaning only within its epoch, so it is not looked up in the current one.
  // Other references without an epoch fall back to the current epoch.
  if (std::holds_alternative<StyleId>(reference) && !info.epoch_resources_identifier()) return;
  const EpochResourcesIdentifier epoch =
      info.epoch_resources_identifier().value_or(tracker.GetCurrentEpoch());
  bool counterfactual = false;
  const auto offer_list = [&](const std::vector<AnnotationOpInfo>& list) {
    for (const AnnotationOpInfo& entry : list) {
      // Filtering by zoom first keeps an entry outside its range from raising the counterfactual
      // flag.
      if (RestrictAnnotation(entry, zoom)) continue;
      Offer(entry, active, applicable, considered, counterfactual);
    }
  };
  if (auto it = by_feature.find(info.feature_id().second); it != by_feature.end()) {
    offer_list(it->second);
  }
  if (!info.place_id().empty()) {
    if (auto it = by_place.find(info.place_id()); it != by_place.end()) offer_list(it->second);
  }
  if (!by_predicate.empty()) {
    const std::optional<StyleId> style =
        GetOverallLabelStyleId(tracker, std::nullopt, epoch, false, info);
    if (style) {
      const auto& style_attributes = tracker.GetStyleAnnotationAttributes(epoch, *style);
      const auto& op_attributes = info.GetAnnotationAttributes();
      if (!style_attributes.empty() || !op_attributes.empty()) {
        for (const AnnotationOpInfo& entry : by_predicate) {
          if (AttributesMatchAnnotationPredicate(op_attributes, style_attributes,
                                                 entry.annotation->target().predicate())) {
            Offer(entry, active, applicable, considered, counterfactual);
          }
        }
      }
    }
  }
  // Without an active counterfactual, the considered entries are unrestricted ones that are in the
  // applicable set as well, so they would add nothing.
  if (!counterfactual) considered.clear();
}

std::optional<int32_t> GetZoomOffsetForBoostAmount(const StyleTracker& tracker,
                                                   const EpochResourcesIdentifier& epoch,
                                                   int32_t boost_amount) {
  const auto& map = tracker.GetBoostAmountMap(epoch);
  const auto it = map.find(boost_amount);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// Moves a rank as if its label appeared some zooms earlier. With thresholds 900, 800, 700, 600,
// rank 650, base zoom 1 and a table offset of 1, the rank belongs to index 3 and moves to 2: the
// rank offset is 700 - 600 = 100 and the zoom offset 2 - 1 = 1. Both offsets stay 0 for an unknown
// boost amount.
void ComputeZoomAndRankOffsets(const StyleTracker& tracker, const EpochResourcesIdentifier& epoch,
                               int32_t boost_amount, int32_t rank, int32_t base_zoom,
                               int32_t& rank_offset, int32_t& zoom_offset) {
  rank_offset = 0;
  zoom_offset = 0;
  const std::optional<int32_t> zo = GetZoomOffsetForBoostAmount(tracker, epoch, boost_amount);
  if (!zo) return;
  const std::vector<int32_t>& r = tracker.GetRankByZoom(epoch);
  // Kept when the rank reaches the first threshold already or reaches none: the label's base zoom
  // then stands in for the rank's zoom.
  int64_t idx = base_zoom;
  if (!r.empty() && r[0] > rank) {
    // Non-increasing thresholds: the first zoom whose threshold the rank reaches.
    const auto it =
        std::partition_point(r.begin(), r.end(), [rank](int32_t t) { return t > rank; });
    if (it != r.end()) idx = it - r.begin();
  }
  const int64_t boosted = idx - *zo;
  const int64_t size = static_cast<int64_t>(r.size());
  // Covers an empty table and a shift past either end; the boost is then dropped whole and not
  // clamped.
  if (boosted < 0 || idx < 0 || idx >= size || boosted >= size) return;
  rank_offset = r[static_cast<size_t>(boosted)] - r[static_cast<size_t>(idx)];
  zoom_offset = static_cast<int32_t>(boosted - base_zoom);
}

KVTx_corex::flat_hash_set<int32_t>
CollectStyleTransformTags(std::span<const AnnotationOpInfo> chosen) {
  KVTx_corex::flat_hash_set<int32_t> tags;
  for (const AnnotationOpInfo& info : chosen) {
    const auto& content = info.annotation->content();
    if (!content.has_style_modification()) continue;
    // Tags 44 and 49 restyle by bound data: without data they would restyle to nothing.
    const bool binds_data = !content.data_bound_value().empty();
    for (int32_t tag : content.style_modification().transform_tag()) {
      if ((tag == 44 || tag == 49) && !binds_data) continue;
      tags.insert(tag);
    }
  }
  return tags;
}

// Transforms chain in the tracker's order, each working on the result of the one before: with 5 to
// 6 followed by 6 to 9, both tagged, style 5 becomes 9. A style missing from a map passes through
// unchanged.
StyleId GetTransformedStyleId(const StyleTracker& tracker, const EpochResourcesIdentifier& epoch,
                              const KVTx_corex::flat_hash_set<int32_t>& tags, StyleId id) {
  if (tags.empty()) return id;
  int32_t x = static_cast<int32_t>(id.value());
  for (const StyleTransform& transform : tracker.GetStyleTransforms(epoch)) {
    if (!tags.contains(transform.transform)) continue;
    const auto it = transform.style_map.find(x);
    if (it != transform.style_map.end()) x = it->second;
  }
  return StyleId(x);
}

// Appends after the values already present, without removing duplicates, in the iteration order of
// the set.
void AppendDataBoundValues(KVTx_proto2::RepeatedPtrField<dive_raved_client::DataBoundValue>& values,
                           const AnnotationSet& annotations) {
  for (const AnnotationOpInfo& info : annotations) {
    for (const auto& value : info.annotation->content().data_bound_value()) *values.Add() = value;
  }
}

}  // namespace vuvizar::labeler
