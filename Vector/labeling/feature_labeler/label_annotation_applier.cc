/*
 * Sorts annotations into those that name a feature's fingerprint and those that match by
 * attributes, then walks the features and builds a changed copy of each point that annotations
 * alter. ApplyAnnotations does the sorting and UpdateAnnotatedFeatures the walk, with the
 * experiment filter and the reuse of earlier results; BuildAnnotatedPoint picks the best
 * annotation per use case and folds them one after another into the point. Results sit in
 * applied_, keyed by the original feature, where FeatureToReplaceFeature looks them up, so it
 * answers for the latest ApplyAnnotations call. Input messages and points are shared and therefore
 * copied, not edited.
 */
#include "Vector/labeling/feature_labeler/label_annotation_applier.h"

#include "Vector/labeling/feature_labeler/annotation_predicate.h"
#include "Vector/labeling/feature_labeler/rank_merging_feature_iterator.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "model/geometry/zoom_range.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTRenderOpAnnotationModel.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/KVTPointOfInterestExtensions.h"
#include "model/tile/label_unpacking.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/annotation_data.schema.platform.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "schemas/photo_places/omni_maps_data.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <algorithm>
#include <map>

namespace kvtcore::vector {

namespace {

using Annotation = LabelAnnotationApplier::Annotation;

// Tags that restyle a label only together with data-bound values.
constexpr int32_t kDataBoundOnlyTags[] = {44, 49};
// The use case of annotations that show an imagery place (with its omni-maps data).
constexpr int32_t kImageryUseCase = 14;
constexpr int32_t kImageryRequiredAttributes = 0x1000;
constexpr uint64_t kImageryPass = 35;
constexpr int32_t kSubtitleDirective = 1;

bool ZoomRestricted(const KVTx_LQVCRenderOpAnnotation& a, float zoom) {
  return KVTShouldZoomRestrictLabel(zoom, KVTRenderOpAnnotationModel::minZoomLevel(a),
                                    KVTRenderOpAnnotationModel::maxZoomLevel(a));
}

const KVTx_LQVCLabelAnnotationContent* ContentOf(const KVTx_LQVCRenderOpAnnotation& a) {
  return a.hasContent() ? a.content() : nullptr;
}

// Zero stands for no fingerprint target, so an annotation whose target carries a zero fingerprint
// is handled by its predicate.
uint64_t TargetFprint(const KVTx_LQVCRenderOpAnnotation& a) {
  return a.hasTarget() ? a.target()->fprint() : 0;
}

bool HasDataBoundValues(const KVTx_LQVCLabelAnnotationContent& c) {
  return c.dataBoundValueArray() != nullptr && c.dataBoundValueArray()->count() > 0;
}

bool HasTransformTags(const KVTx_LQVCLabelAnnotationContent& c) {
  return c.hasStyleModification() && c.styleModification()->transformTagArray_Count() > 0;
}

// The best of two annotations of one use case: targeted by fingerprint, then higher rank
// within the use case, higher minimum zoom, higher fingerprint.
bool Better(const KVTx_LQVCRenderOpAnnotation& a, const KVTx_LQVCRenderOpAnnotation& b) {
  // A full tie returns false, and the caller replaces its best only on true, so the earlier
  // annotation stays. With equal targeting, rank 9 beats rank 0 whatever the zooms are.
  const bool a_targeted = TargetFprint(a) != 0, b_targeted = TargetFprint(b) != 0;
  if (a_targeted != b_targeted) return a_targeted;
  if (a.rankWithinUseCase() != b.rankWithinUseCase()) {
    return a.rankWithinUseCase() > b.rankWithinUseCase();
  }
  const float a_min = KVTRenderOpAnnotationModel::minZoomLevel(a);
  const float b_min = KVTRenderOpAnnotationModel::minZoomLevel(b);
  if (a_min != b_min) return a_min > b_min;
  return a.fprint() > b.fprint();
}

template <typename M>
ZRCRef<M> CopyMessage(const M& message) {
  // Merging into a new, empty message gives a copy that can be edited while the shared source
  // stays as it is.
  ZRCRef<M> copy = M::create();
  copy->mergeFrom(message);
  return copy;
}

// What the label logs about the annotation: the point's logging metadata with the
// annotation's logging data and appearances added. `target` is 0 (none), 1 (primary group) or
// 2 (secondary group).
ZRCRef<KVTLLoggingMetadata> AnnotatedLogging(const KVTPointOfInterestExtensions* extensions,
                                             const KVTx_LQVCRenderOpAnnotation& a, bool boosted,
                                             int32_t target, bool tagged) {
  // The annotation must have content; BuildAnnotatedPoint chooses only such ones.
  const KVTx_LQVCLabelAnnotationContent& content = *a.content();
  ZRCRef<KVTLLoggingMetadata> logging =
      extensions != nullptr && extensions->loggingMetadata() != nullptr
          ? CopyMessage(*extensions->loggingMetadata())
          : KVTLLoggingMetadata::create();
  if (!logging->hasFeature()) logging->setFeature(KVTx_ZJTTLoggedFeature::create());
  KVTx_ZJTTLoggedFeature* feature = logging->feature();
  auto add = [feature](ZRCRef<LOGSTAnnotationData> data) {
    feature->annotationDataArray()->addObject(std::move(data));
  };
  // `data` is read only when `present` is true. A type of 0 counts as nothing to log, and the
  // target is written to a copy because one annotation can serve several features.
  auto add_if_typed = [&add](bool present, const LOGSTAnnotationData* data, int32_t target) {
    if (!present || data->loggingVeUiType() == 0) return;
    ZRCRef<LOGSTAnnotationData> copy = CopyMessage(*data);
    if (target != 0) {
      copy->setAnnotatedTarget(static_cast<LOGSTAnnotationData_ApplicationTarget>(target));
    }
    add(std::move(copy));
  };
  const int32_t boost = content.hasLabelBoost() ? content.labelBoost()->boostAmount() : 0;
  auto boost_data = [&](bool personal) {
    auto impression = LOGSTAnnotationVizeduvionData::create();
    if (personal) {
      impression->setPersonalUseCase(content.useCase());
      impression->setPersonalRelativeBoost(boost);
    } else {
      impression->setRelativeBoost(boost);
    }
    auto data = LOGSTAnnotationData::create();
    data->setAnnotationVizeduvionData(impression);
    return data;
  };
  // A personalized annotation logs only its personal boost and returns here, so its subtitle,
  // style and general boost data stay out of the log.
  if (a.personalizedAnnotation()) {
    if (boosted) {
      feature->personalAppearanceArray()->addValue(
          ZJTTLoggedFeature_PersonalAppearance_PersonalBoosted);
      add(boost_data(true));
    }
    return logging;
  }
  if (target != 0) add_if_typed(a.hasSubtitleLoggingData(), a.subtitleLoggingData(), target);
  if (tagged) {
    add_if_typed(a.hasStyleModificationLoggingData(), a.styleModificationLoggingData(), 0);
  }
  if (boosted) {
    feature->appearanceArray()->addValue(ZJTTLoggedFeature_Appearance_Boosted);
    add_if_typed(a.hasBoostLoggingData(), a.boostLoggingData(), 0);
    add(boost_data(false));
  }
  return logging;
}

// The point's extensions with new logging metadata; no imagery coverage or batch logging.
std::shared_ptr<const KVTPointOfInterestExtensions>
AnnotatedExtensions(const KVTPointOfInterestExtensions* old, ZRCRef<KVTLLoggingMetadata> logging) {
  if (old == nullptr) {
    return KVTPointOfInterestExtensions::initWithLoggingMetadata(
        std::move(logging), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return KVTPointOfInterestExtensions::initWithLoggingMetadata(
      std::move(logging), nullptr, ZRCRef<GSPOMOmniMapsData>::retain(old->omniMapsData()),
      ZRCRef<KVTx_ZJRLPlacemarkMetadata>::retain(old->placemarkMetadata()), nullptr,
      ZRCRef<KVTx_LQVAccessibilityMetadata>::retain(old->accessibilityMetadata()),
      old->categoricalSearchMetadata() != nullptr ? CopyMessage(*old->categoricalSearchMetadata())
                                                  : nullptr);
}

// A style table's offset is trusted no further than the rank's range.
int16_t BoostedRank(int16_t rank, int32_t offset) {
  // The sum is made in 64 bits so that a huge offset cannot overflow before the clamp: rank 4 plus
  // 40000 gives 40004 and then 32767.
  return static_cast<int16_t>(std::clamp<int64_t>(int64_t{rank} + offset, INT16_MIN, INT16_MAX));
}

// `predicate.sets` holds pointers to the elements of `sets`, so `sets` must not grow, and the
// struct must not be copied, once those pointers are taken.
struct PredicateAnnotation {
  Annotation annotation;
  std::vector<KVTAnnotationAttributeSetPredicate> sets;
  KVTAnnotationPredicate predicate;
};

}  // namespace

// Lives for one ApplyAnnotations call. The map's key is the fingerprint of the targeted feature,
// not that of the annotation.
struct LabelAnnotationApplier::Sorted {
  KVTx_corex::flat_hash_map<uint64_t, std::vector<Annotation>> by_fprint;
  // Boxed: each predicate points into its own sets.
  std::vector<std::unique_ptr<PredicateAnnotation>> by_predicate;
};

LabelAnnotationApplier::LabelAnnotationApplier(std::shared_ptr<KVTCounterfactualLogging> logger)
    : counterfactual_logger_(std::move(logger)) {}

LabelAnnotationApplier::~LabelAnnotationApplier() = default;

LabelAnnotationApplier::Feature
LabelAnnotationApplier::FeatureToReplaceFeature(const Feature& feature) const {
  // A feature without a result comes back as the same pointer, so callers can compare pointers to
  // see whether it was replaced.
  auto it = applied_.find(feature);
  return it != applied_.end() && it->second.replacement != nullptr ? it->second.replacement
                                                                   : feature;
}

// Adds to `tags` without clearing it, so repeated calls gather the union over several annotations.
void LabelAnnotationApplier::CollectStyleTransformTags(
    std::set<int32_t>* tags, const KVTx_LQVCRenderOpAnnotation& annotation) {
  const KVTx_LQVCLabelAnnotationContent* content = ContentOf(annotation);
  if (content == nullptr || !HasTransformTags(*content)) return;
  const KVTx_ZRCInt32Array* array = content->styleModification()->transformTagArray();
  for (uint64_t i = 0; i < array->count(); ++i) tags->insert(array->valueAtIndex(i));
}

void LabelAnnotationApplier::ApplyAnnotations(RankMergingFeatureIterator* iterator,
                                              const std::vector<Annotation>& annotations,
                                              const Params& params) {
  if (params.annotations_off) {
    applied_.clear();
    return;
  }
  Sorted sorted;
  KVTx_corex::flat_hash_set<uint64_t> seen;
  for (const Annotation& annotation : annotations) {
    if (annotation == nullptr) continue;
    const uint64_t fprint = annotation->fprint();
    // The first annotation with a given fingerprint wins, even if it is dropped further down for
    // its zoom or its target. Zero means no fingerprint, so those are not treated as duplicates of
    // each other.
    if (fprint != 0 && !seen.insert(fprint).second) continue;
    // A fingerprint target takes precedence over a predicate. Its zoom limits are checked later,
    // per matching feature, while predicate annotations are filtered right here.
    if (const uint64_t target = TargetFprint(*annotation); target != 0) {
      sorted.by_fprint[target].push_back(annotation);
      continue;
    }
    if (!annotation->hasTarget() || !annotation->target()->hasPredicate() ||
        ZoomRestricted(*annotation, params.zoom)) {
      continue;
    }
    const KVTx_LQVCAnnotationPredicate* message = annotation->target()->predicate();
    auto entry = std::make_unique<PredicateAnnotation>();
    entry->annotation = annotation;
    const ZRCObjectArray* sets = message->attributeSetArray();
    const uint64_t set_count = sets != nullptr ? sets->count() : 0;
    entry->sets.reserve(set_count);
    for (uint64_t i = 0; i < set_count; ++i) {
      const auto* set = sets->objectAtIndexAs<KVTx_LQVCAnnotationAttributeSetPredicate>(i);
      if (set == nullptr) continue;
      KVTAnnotationAttributeSetPredicate converted;
      converted.op = static_cast<int32_t>(set->op());
      const ZRCObjectArray* attributes = set->attributeArray();
      for (uint64_t j = 0; attributes != nullptr && j < attributes->count(); ++j) {
        const auto* a = attributes->objectAtIndexAs<KVTx_LQVCAnnotationAttribute>(j);
        if (a != nullptr) converted.attributes.push_back({a->namespaceId(), a->attributeId()});
      }
      // The matcher walks sorted, duplicate-free lists; the server promises neither.
      std::sort(converted.attributes.begin(), converted.attributes.end());
      // std::unique drops only equal neighbours, hence the sort first: {1,2}, {1,3}, {1,2} would
      // otherwise keep both copies of {1,2}.
      converted.attributes.erase(
          std::unique(converted.attributes.begin(), converted.attributes.end()),
          converted.attributes.end());
      entry->sets.push_back(std::move(converted));
    }
    entry->predicate.op = static_cast<int32_t>(message->op());
    // Pointers are taken only now that `sets` has its final size. Moving the unique_ptr into the
    // list leaves the pointed-to struct where it is.
    for (const auto& set : entry->sets) entry->predicate.sets.push_back(&set);
    sorted.by_predicate.push_back(std::move(entry));
  }
  if (sorted.by_fprint.empty() && sorted.by_predicate.empty()) {
    applied_.clear();
    return;
  }
  UpdateAnnotatedFeatures(iterator, sorted, params);
}

namespace {

// A null `point` means that the annotations changed nothing, and the other two fields are then
// ignored. A `hysteresis_id` of 0 means that no applied annotation had a fingerprint.
struct Replacement {
  std::shared_ptr<KVTPointOfInterest> point;
  uint64_t hysteresis_id = 0;
  bool imagery_pass = false;
};

// The point with the chosen annotations applied; no point when none changed it.
Replacement BuildAnnotatedPoint(const POILabelableFeature& feature,
                                const std::vector<Annotation>& to_apply, int32_t zoom) {
  Replacement out;
  const KVTStyleTableInternals* table = feature.style_table.get();
  const std::shared_ptr<KVTPointOfInterest>& origin = feature.point_of_interest();
  if (table == nullptr) return out;
  // The tags of all candidates take part in the style lookup, also of those not chosen afterwards,
  // because the ranking that does the choosing comes from the style found here.
  std::set<int32_t> tags = origin->styleTransformTags();
  for (const Annotation& a : to_apply) LabelAnnotationApplier::CollectStyleTransformTags(&tags, *a);
  const std::shared_ptr<KVTModelStyle> style =
      table->styleForFeatureStyle(origin->style(), zoom, &tags, INT64_MAX, true);
  const KVTx_LQVCAnnotationRankingOptions* ranking =
      style != nullptr ? style->annotationRankingOptions() : nullptr;
  // Without a ranked list of use cases nothing can be chosen, so the point stays as it is.
  if (ranking == nullptr || ranking->orderedUseCasesArray_Count() == 0) return out;

  // At most one annotation is taken per listed use case, in the style's order. The order counts:
  // earlier ones get the subtitle places first, and later ones build on the rank and zoom they
  // leave.
  std::vector<const KVTx_LQVCRenderOpAnnotation*> chosen;
  const KVTx_ZRCInt32Array* use_cases = ranking->orderedUseCasesArray();
  for (uint64_t i = 0; i < use_cases->count(); ++i) {
    const int32_t use_case = use_cases->valueAtIndex(i);
    const KVTx_LQVCRenderOpAnnotation* best = nullptr;
    for (const Annotation& a : to_apply) {
      const KVTx_LQVCLabelAnnotationContent* content = ContentOf(*a);
      if (content == nullptr || content->useCase() != use_case) continue;
      if (best == nullptr || Better(*a, *best)) best = a.get();
    }
    if (best != nullptr) chosen.push_back(best);
  }

  const bool has_omni =
      origin->extensions() != nullptr && origin->extensions()->omniMapsData() != nullptr;
  const int32_t max_subtitles = style->maxAnnotationCount();
  int32_t used_subtitles = 0;
  std::shared_ptr<KVTPointOfInterest> current = origin;
  for (const KVTx_LQVCRenderOpAnnotation* a : chosen) {
    const KVTx_LQVCLabelAnnotationContent& content = *a->content();
    // Set before the checks below can skip the annotation; it has an effect only if some
    // annotation yields a new point.
    if (content.useCase() == kImageryUseCase && has_omni) out.imagery_pass = true;
    const KVTx_LQVCLabelAnnotationSubtitle* subtitle =
        content.hasSubtitle() ? content.subtitle() : nullptr;
    int32_t rank_offset = 0, zoom_offset = 0;
    // Offsets depend on the rank and minimum zoom reached so far, and stay 0 for a point with a
    // source tile zoom below 1. The cast cuts a minimum zoom of 10.5 to 10.
    if (content.hasLabelBoost() && current->sourceTileZoom() >= 1) {
      table->offsetsForBoostAmount(content.labelBoost()->boostAmount(), current->rank(),
                                   static_cast<int32_t>(current->minZoomLevel()), &rank_offset,
                                   &zoom_offset);
    }
    const bool use_subtitle = subtitle != nullptr &&
                              style->annotationDirective() == kSubtitleDirective &&
                              used_subtitles < max_subtitles;
    const bool data_bound = HasDataBoundValues(content);
    const bool own_tags = HasTransformTags(content);
    if (!use_subtitle && !own_tags && rank_offset == 0 && zoom_offset == 0 && !data_bound &&
        !content.hasExtensions()) {
      continue;
    }
    std::set<int32_t> annotation_tags;
    LabelAnnotationApplier::CollectStyleTransformTags(&annotation_tags, *a);
    // Skips the whole annotation, its boost included, when it has tag 44 or 49 but no data-bound
    // values.
    if (!data_bound && std::any_of(std::begin(kDataBoundOnlyTags), std::end(kDataBoundOnlyTags),
                                   [&](int32_t t) { return annotation_tags.contains(t); })) {
      continue;
    }
    std::set<int32_t> tags2 = current->styleTransformTags();
    tags2.insert(annotation_tags.begin(), annotation_tags.end());

    // Where the subtitle goes: under the secondary group, else under a text of the primary
    // group that is not drawn in a text box.
    const model::LabelGroup* target = nullptr;
    bool target_is_primary = false;
    if (use_subtitle && subtitle->elementArray_Count() > 0) {
      if (!current->secondaryLabelGroup().empty()) {
        target = &current->secondaryLabelGroup();
      } else {
        for (const auto& element : current->primaryLabelGroup().label_elements()) {
          // The text box test uses tags that already include this annotation's, so it judges the
          // label as it will look after the restyling.
          if ((element.elementType() & model::kLabelElementTypeText) != 0 &&
              !element.HasTextBoxIconWithStyleTable(table, &tags2, zoom)) {
            target = &current->primaryLabelGroup();
            target_is_primary = true;
            break;
          }
        }
      }
    }
    // A subtitle that found no place ends here when there is no boost, tag or data-bound value to
    // apply either, as for a point with only an icon.
    if (target == nullptr && rank_offset == 0 && zoom_offset == 0 && tags2.empty() && !data_bound) {
      continue;
    }

    // Copies, since `target` points into the shared `current`; only the group that receives the
    // subtitle is rebuilt.
    model::LabelGroup primary = current->primaryLabelGroup();
    model::LabelGroup secondary = current->secondaryLabelGroup();
    if (target != nullptr) {
      std::vector<model::LabelElement> elements = target->label_elements();
      // Held by value because the push_back calls may move the vector's storage. `back()` is valid
      // because a target is either a non-empty secondary group or a primary group with a text
      // element.
      const model::LabelElement last = elements.back();
      // Subtitle elements follow a line break and take their styles from the last old element:
      // "Cafe" becomes "Cafe", break, "till 9".
      elements.push_back(model::LabelElement::MakeLineBreakElement());
      const ZRCObjectArray* subtitle_elements = subtitle->elementArray();
      for (uint64_t i = 0; i < subtitle_elements->count(); ++i) {
        const auto* element = subtitle_elements->objectAtIndexAs<KVTx_LQVCLabelElement>(i);
        if (element == nullptr) continue;
        AppendLabelElementsWithLabelElement(*element, table, origin->style(), last.groupStyle(),
                                            last.featureStyle(), last.alternateStyle(), elements);
      }
      (target_is_primary ? primary : secondary) =
          model::LabelGroup(std::move(elements), target->alignment());
    }

    ZRCRef<ZRCObjectArray> data_bound_values =
        ZRCRef<ZRCObjectArray>::retain(current->dataBoundValues());
    // The annotation's values are joined to the point's only when it also brings tags; a new array
    // keeps the point's own array unchanged.
    if (data_bound && own_tags) {
      auto merged = ZRCObjectArray::array();
      for (const ZRCObjectArray* from :
           {current->dataBoundValues(), content.dataBoundValueArray()}) {
        for (uint64_t i = 0; from != nullptr && i < from->count(); ++i) {
          merged->addObject(ZRCRef<ZRCObject>::retain(from->objectAtIndex(i)));
        }
      }
      data_bound_values = std::move(merged);
    }

    int32_t attributes = current->attributes();
    float min_zoom = current->minZoomLevel() + static_cast<float>(zoom_offset);
    float max_zoom = current->maxZoomLevel();
    // Imagery points ignore the boost's zoom offset: the range becomes 1 to 30, and the required
    // attribute is swapped for the imagery one.
    if (has_omni && content.useCase() == kImageryUseCase) {
      attributes = (attributes & ~kKVTPOIAttributeRequired) | kImageryRequiredAttributes;
      min_zoom = 1;
      max_zoom = 30;
    }

    ZRCRef<KVTx_LQVCAnnotationContentExtensions> content_extensions;
    if (content.hasExtensions()) {
      content_extensions = KVTx_LQVCAnnotationContentExtensions::create();
      const KVTRenderOpInfo* info = current->renderOpInfo().get();
      if (info != nullptr && info->annotationContentExtensions() != nullptr) {
        content_extensions->mergeFrom(*info->annotationContentExtensions());
      }
      content_extensions->mergeFrom(*content.extensions());
    }

    // A boost that shifts neither rank nor zoom is not logged as a boost.
    const bool boosted = content.hasLabelBoost() && (rank_offset != 0 || zoom_offset != 0);
    // Starts from the extensions of `current`, so logging data of annotations applied earlier is
    // kept and this one's is added.
    std::shared_ptr<const KVTPointOfInterestExtensions> extensions = AnnotatedExtensions(
        current->extensions().get(),
        AnnotatedLogging(current->extensions().get(), *a, boosted,
                         target == nullptr ? 0 : (target_is_primary ? 1 : 2), !tags2.empty()));

    // Logging alone does not justify a new point. The array is compared by address, so a merged
    // array counts as a change; zoom offsets show up through `min_zoom`.
    const bool differs =
        target != nullptr || tags2 != current->styleTransformTags() || rank_offset != 0 ||
        attributes != current->attributes() || min_zoom != current->minZoomLevel() ||
        max_zoom != current->maxZoomLevel() ||
        data_bound_values.get() != current->dataBoundValues() || content_extensions != nullptr;
    if (!differs) continue;
    current = KVTPointOfInterest::mergePOI(
        *current, std::move(extensions), std::move(primary), std::move(secondary), std::move(tags2),
        std::move(content_extensions), BoostedRank(current->rank(), rank_offset), min_zoom,
        max_zoom, attributes, false, 0, std::move(data_bound_values));
    // Counted only when really placed, so a subtitle without a place leaves the allowance for the
    // next annotation.
    if (target != nullptr) ++used_subtitles;
    // The last applied annotation with a fingerprint decides; one without leaves the earlier ID.
    if (a->fprint() != 0) out.hysteresis_id = a->fprint();
  }
  if (current != origin) out.point = std::move(current);
  return out;
}

}  // namespace

void LabelAnnotationApplier::UpdateAnnotatedFeatures(RankMergingFeatureIterator* iterator,
                                                     const Sorted& sorted, const Params& params) {
  // The old results are moved aside and only entries met again in this walk are put back, so
  // results of features that have gone are released with `previous`.
  KVTx_corex::flat_hash_map<Feature, AppliedAnnotation> previous = std::move(applied_);
  applied_.clear();
  iterator->Reset();
  // Style lookups take whole zooms, so 12.7 becomes 12, while the zoom limits are checked against
  // the exact value.
  const int32_t zoom = static_cast<int32_t>(params.zoom);
  std::vector<Annotation> to_apply;
  std::vector<const KVTx_LQVCRenderOpAnnotation*> applied_list, logged_list;
  while (iterator->HasNext()) {
    const Feature f = iterator->Next();
    // Only point features with a point can be annotated; this also gives BuildAnnotatedPoint its
    // non-null point.
    auto feature = std::dynamic_pointer_cast<POILabelableFeature>(f);
    if (feature == nullptr || feature->point_of_interest() == nullptr) continue;
    const KVTPointOfInterest& point = *feature->point_of_interest();

    std::vector<Annotation> candidates;
    if (auto it = sorted.by_fprint.find(feature->fprint()); it != sorted.by_fprint.end()) {
      for (const Annotation& a : it->second) {
        if (!ZoomRestricted(*a, params.zoom)) candidates.push_back(a);
      }
    }
    if (!sorted.by_predicate.empty()) {
      const std::vector<KVTAnnotationAttribute>* style_attributes =
          feature->style_table != nullptr ? feature->style_table->attributesForStyle(point.style())
                                          : nullptr;
      // With neither style nor point attributes the predicates are not evaluated at all, not even
      // ones without sets.
      if (style_attributes != nullptr || !point.annotationAttributesVector().empty()) {
        for (const auto& entry : sorted.by_predicate) {
          if (AttributesMatchAnnotationPredicate(point.annotationAttributesVector(),
                                                 style_attributes, entry->predicate)) {
            candidates.push_back(entry->annotation);
          }
        }
      }
    }
    if (candidates.empty()) continue;

    to_apply.clear();
    applied_list.clear();
    logged_list.clear();
    bool counterfactual = false;
    for (const Annotation& a : candidates) {
      int for_status = kKVTAnnotationExcluded, counterfactual_status = kKVTAnnotationExcluded;
      AnnotationMatchesExperiment(*a, params.experiment_ids, &for_status, &counterfactual_status);
      if (for_status != kKVTAnnotationExcluded) {
        to_apply.push_back(a);
        applied_list.push_back(a.get());
      }
      if (counterfactual_status != kKVTAnnotationExcluded) {
        logged_list.push_back(a.get());
        if (counterfactual_status == kKVTAnnotationInActiveExperiment) counterfactual = true;
      }
    }
    if (!counterfactual) logged_list.clear();
    // Runs before the early exits below, so it also covers features where nothing is applied or
    // the old replacement is reused.
    LogAnnotationExperiments(applied_list, logged_list, counterfactual_logger_.get(),
                             params.experiment_ids);
    if (to_apply.empty()) continue;

    // The same annotation objects in the same order keep the old replacement; a different order or
    // count builds a new one.
    if (auto it = previous.find(f); it != previous.end() && it->second.annotations == to_apply) {
      applied_.insert(std::move(*it));
      continue;
    }
    Replacement built = BuildAnnotatedPoint(*feature, to_apply, zoom);
    if (built.point == nullptr) continue;
    applied_[f] = AppliedAnnotation{
        to_apply, POILabelableFeature::MakeDerived(
                      std::move(built.point), *feature, built.hysteresis_id,
                      built.imagery_pass ? std::optional<uint64_t>(kImageryPass) : std::nullopt)};
  }
  // Leaves the iterator at its start for the next walk over the same features.
  iterator->Reset();
}

}  // namespace kvtcore::vector
