/*
 * Applies annotations to a label: rank and zoom boosts, extra subtitles, style changes and the
 * logging that goes with them. ApplyAnnotations chooses at most one annotation for each use case
 * the label's style lists, then drives an AnnotationsAdapter in a fixed order: Initialize,
 * SetRank, boosts and subtitles, and style transforms last. AnnotateLabelRenderOp runs it with an
 * adapter that edits a copy, so the candidate's own render op stays unchanged.
 * AnnotationStyleResolver supplies the concrete style ids that the adapter writes.
 */
#include "maps/shared/vuvizar/labeler/internal/model/annotation_apply.h"

#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelElement;
using dive_raved_client::LabelGroup;
using dive_raved_client::LabelRenderOp;

// Logged appearances of a label that a boost lifted.
constexpr int kBoostedAppearance = 36;
constexpr int kPersonalBoostedAppearance = 16;
// The one subtitle_annotate value that lets subtitles be added; with another value the allowance
// is 0.
constexpr int kSubtitleAfterLastElement = 1;

// Logging data is copied only when it names a UI type.
bool HasLoggingData(bool present, const logs_tactile::AnnotationData& data) {
  return present && data.logging_ve_ui_type() != 0;
}

// Empty when there is no named-style extension or when the tracker resolves the name to something
// other than a StyleId.
std::optional<StyleId>
NamedStyleLookup(const StyleTracker& tracker, const EpochResourcesIdentifier& epoch,
                 const dive_raved_client::LegendNamedStyleClientExtension* named) {
  if (named == nullptr) return std::nullopt;
  const StyleTracker::ResolvedNamedStyle resolved =
      tracker.GetResolvedNamedStyle(epoch, named->named_style_id());
  if (const StyleId* id = std::get_if<StyleId>(&resolved)) return *id;
  return std::nullopt;
}

// Edits a copy of the render op. If the candidate stands for one alternate representation, rank,
// groups and styles are changed on that representation; the additional zoom and the logging
// metadata are kept on the op as a whole.
class LabelRenderOpAnnotationsAdapter final : public AnnotationsAdapter {
 public:
  explicit LabelRenderOpAnnotationsAdapter(const RenderOpInfo& info) : info_(info) {}

  void Initialize() override {
    // Copies the whole op first, since representation_ has to point into the copy and not into the
    // shared original.
    copy_ = std::make_shared<LabelRenderOp>(*info_.label_render_op());
    const int32_t tag = info_.MultiRepresentationTag();
    // These tags mean the op itself is the label. representation_ then stays null, as it does when
    // no alternate carries the tag, and the edits go to the op's own fields.
    if (tag == 0 || tag == kModelNonMultiRepresentationalTag) return;
    for (auto& representation : *copy_->mutable_alternate_representation()) {
      if (representation.representation_tag() == tag) {
        representation_ = &representation;
        return;
      }
    }
  }

  // Must come before ApplyBoost, which reads the stored rank back as its starting point.
  void SetRank(int16_t rank) override {
    if (representation_ != nullptr) {
      representation_->set_rank(rank);
    } else {
      copy_->set_rank(rank);
    }
  }

  // Prefers a secondary group that already has elements; an empty one falls through to the
  // primary. The primary qualifies only if it has a text element whose style draws no raster box.
  KVTx_proto2::RepeatedPtrField<LabelElement>*
  GetSubtitleTarget(const AnnotationStyleResolver& resolver) override {
    const bool has_secondary =
        representation_ != nullptr ? representation_->has_secondary() : copy_->has_secondary();
    if (has_secondary) {
      LabelGroup* secondary = representation_ != nullptr ? representation_->mutable_secondary()
                                                         : copy_->mutable_secondary();
      if (!secondary->element().empty()) return secondary->mutable_element();
    }
    LabelGroup* primary =
        representation_ != nullptr ? representation_->mutable_primary() : copy_->mutable_primary();
    for (const LabelElement& element : primary->element()) {
      if (element.has_text() && !resolver.HasLabelRasterBoxStyle(element)) {
        return primary->mutable_element();
      }
    }
    // No suitable group: ApplyAnnotations then skips the subtitles, and they do not use up the
    // allowance.
    return nullptr;
  }

  void ApplyBoost(int32_t rank_offset, int32_t zoom_offset) override {
    if (rank_offset != 0) {
      const int32_t rank = representation_ != nullptr ? representation_->rank() : copy_->rank();
      // Adds in 64 bits so that the sum cannot overflow, then clamps to the non-negative int16
      // range: 32760 + 20 is stored as 32767, and 5 - 20 as 0.
      const int32_t boosted =
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{rank} + rank_offset, 0, 32767));
      if (representation_ != nullptr) {
        representation_->set_rank(boosted);
      } else {
        copy_->set_rank(boosted);
      }
    }
    // The offset is in whole zoom levels and the field in eighths: 2 eighths with an offset of -1
    // becomes 2 - 8 = -6. A zero offset leaves an existing value as it was.
    if (zoom_offset != 0 || copy_->has_min_additional_zoom_eighths()) {
      copy_->set_min_additional_zoom_eighths(copy_->min_additional_zoom_eighths() +
                                             8 * zoom_offset);
    }
  }

  // Creates the logging extension if it is absent, so call it only when there is something to log.
  maps_tactile::LoggedFeature& MutableLoggedFeature() override {
    return *copy_->MutableExtension(dive_raved_client::logging_metadata_for_label)
                ->mutable_feature();
  }

  // Runs after the subtitles are in place, so that their elements get the sub-styles and
  // transforms as well.
  void ApplyStyleTransforms(const AnnotationStyleResolver& resolver) override {
    const std::optional<StyleId>& overall = resolver.overall_style_id();
    if (representation_ != nullptr) {
      representation_->clear_multi_zoom_style_index();
      if (overall) {
        representation_->set_multi_zoom_style_id(resolver.GetTransformedStyleId(*overall).value());
      }
      // Tested first because the mutable accessor would otherwise create an empty holder; the
      // group checks below guard against the same.
      if (representation_->has_extensions_holder()) {
        representation_->mutable_extensions_holder()->ClearExtension(
            dive_raved_client::legend_named_style_for_label);
      }
      if (representation_->has_primary()) {
        resolver.ApplyTransformsAndSubstyles(*representation_->mutable_primary());
      }
      if (representation_->has_secondary()) {
        resolver.ApplyTransformsAndSubstyles(*representation_->mutable_secondary());
      }
      // The op's own styles and groups stay as they were when a single representation is being
      // annotated.
      return;
    }
    if (overall) copy_->set_multi_zoom_style_id(resolver.GetTransformedStyleId(*overall).value());
    ClearNamedStyleExtension(*copy_);
    copy_->clear_multi_zoom_style_index();
    if (copy_->has_primary()) resolver.ApplyTransformsAndSubstyles(*copy_->mutable_primary());
    if (copy_->has_secondary()) resolver.ApplyTransformsAndSubstyles(*copy_->mutable_secondary());
  }

  // Gives up the copy, so call it once and last. Null if Initialize never ran, which is how a
  // label without applied annotations is reported.
  std::shared_ptr<LabelRenderOp> TakeCopy() { return std::move(copy_); }

 private:
  // Held by reference: the info must outlive the adapter.
  const RenderOpInfo& info_;
  std::shared_ptr<LabelRenderOp> copy_;
  LabelRenderOp::LabelRepresentation* representation_ = nullptr;
};

// The boost's rank and zoom offsets and its impression logging; true when it took effect.
bool ApplyBoost(const StyleTracker& tracker, const EpochResourcesIdentifier& epoch,
                const dive_raved_client::RenderOpAnnotation& annotation, int32_t rank,
                int32_t base_zoom, AnnotationsAdapter& adapter) {
  const auto& content = annotation.content();
  const int32_t amount = content.label_boost().boost_amount();
  int32_t rank_offset = 0;
  int32_t zoom_offset = 0;
  // Works from the rank and zoom before any boost, and fills both offsets.
  ComputeZoomAndRankOffsets(tracker, epoch, amount, rank, base_zoom, rank_offset, zoom_offset);
  // A boost that moves neither rank nor zoom leaves no log entry and does not count as having
  // taken effect.
  if (rank_offset == 0 && zoom_offset == 0) return false;
  adapter.ApplyBoost(rank_offset, zoom_offset);
  maps_tactile::LoggedFeature& logged = adapter.MutableLoggedFeature();
  // Personalized boosts are logged in the personal fields and return here, so they add neither the
  // general appearance nor the annotation's own boost logging data.
  if (annotation.personalized_annotation()) {
    logged.add_personal_appearance(
        static_cast<maps_tactile::LoggedFeature_PersonalAppearance>(kPersonalBoostedAppearance));
    auto* data = logged.add_annotation_data()->mutable_annotation_impression_data();
    data->set_personal_use_case(content.use_case());
    data->set_personal_relative_boost(amount);
    return true;
  }
  logged.add_appearance(static_cast<maps_tactile::LoggedFeature_Appearance>(kBoostedAppearance));
  auto* data = logged.add_annotation_data()->mutable_annotation_impression_data();
  data->set_use_case_client_side(content.use_case());
  data->set_relative_boost(amount);
  if (HasLoggingData(annotation.has_boost_logging_data(), annotation.boost_logging_data())) {
    *logged.add_annotation_data() = annotation.boost_logging_data();
  }
  return true;
}

}  // namespace

AnnotationStyleResolver::AnnotationStyleResolver(
    const StyleTracker& tracker, const EpochResourcesIdentifier& epoch, int32_t config_set_id,
    LabelCandidateBundleId bundle_id, std::optional<StyleId> overall_style_id, float zoom,
    KVTx_corex::flat_hash_set<int32_t> transform_tags)
    : tracker_(tracker), epoch_(epoch), config_set_id_(config_set_id), bundle_id_(bundle_id),
      overall_style_id_(overall_style_id), zoom_(zoom), transform_tags_(std::move(transform_tags)) {
}

// The qualifier is needed: the bare name would find this member, not the namespace function.
StyleId AnnotationStyleResolver::GetTransformedStyleId(StyleId id) const {
  return labeler::GetTransformedStyleId(tracker_, epoch_, transform_tags_, id);
}

// The second element plays no part in the result here.
void AnnotationStyleResolver::ApplyTransformsAndSubstyles(LabelElement& element,
                                                          const LabelElement&) const {
  ApplyTransformsAndSubstyles(element);
}

// Works in two steps whose order matters: a sub-style tag is first turned into a concrete style
// id, and the lookup further down then finds that id and transforms it.
void AnnotationStyleResolver::ApplyTransformsAndSubstyles(LabelElement& element) const {
  if (element.has_multi_zoom_sub_style_tag() && overall_style_id_) {
    // Starts from the overall style, which the element keeps if no sub-style matches its tag.
    int64_t s = overall_style_id_->value();
    const ResolvedStyle* resolved =
        tracker_.GetResolvedStyle(config_set_id_, epoch_, static_cast<int32_t>(s));
    if (resolved != nullptr && resolved->style != nullptr && resolved->style->has_sub_styles()) {
      const auto& sub = resolved->style->sub_styles();
      // The two lists are parallel, so an index is valid only if their lengths agree. With tags
      // {7, 9} and ids {70, 90}, tag 9 gives 90, while tag 8 stays with the overall style.
      if (!sub.sub_style_tag().empty() && sub.sub_style_tag_size() == sub.global_style_id_size()) {
        const auto tags = sub.sub_style_tag();
        const auto at = std::find(tags.begin(), tags.end(), element.multi_zoom_sub_style_tag());
        if (at != tags.end()) s = sub.global_style_id(static_cast<int>(at - tags.begin()));
      }
    }
    element.set_multi_zoom_style_id(static_cast<int32_t>(s));
  }
  // Removed even when there was no overall style to resolve it against.
  element.clear_multi_zoom_sub_style_tag();
  // Without an id or a resolvable named style the element's remaining style fields are left alone.
  if (const std::optional<StyleId> lookup = GetGlobalStyleLookup(tracker_, epoch_, element)) {
    element.set_multi_zoom_style_id(GetTransformedStyleId(*lookup).value());
    // With the final id written, the named style and the index are dropped so that they cannot
    // compete with it.
    ClearNamedStyleExtension(element);
    element.clear_multi_zoom_style_index();
  }
}

// Handles the group's own style, then its elements. Their sub-style tags are resolved against the
// overall style, not the group's.
void AnnotationStyleResolver::ApplyTransformsAndSubstyles(LabelGroup& group) const {
  if (const std::optional<StyleId> lookup = GetGlobalStyleLookup(tracker_, epoch_, group)) {
    group.set_multi_zoom_style_id(GetTransformedStyleId(*lookup).value());
    ClearNamedStyleExtension(group);
    group.clear_multi_zoom_style_index();
  }
  for (LabelElement& element : *group.mutable_element()) ApplyTransformsAndSubstyles(element);
}

// Judges the element by its base style at the resolver's zoom; an element whose style is not found
// counts as having no box.
bool AnnotationStyleResolver::HasLabelRasterBoxStyle(const LabelElement& element) const {
  const LabelStyle* style = GetBaseLabelElementStyle(tracker_, bundle_id_, config_set_id_, epoch_,
                                                     zoom_, std::nullopt, element);
  return style != nullptr && !style->text_box_style().label_box_raster().empty();
}

// An explicit style id wins over a named style.
std::optional<StyleId> GetGlobalStyleLookup(const StyleTracker& tracker,
                                            const EpochResourcesIdentifier& epoch,
                                            const LabelElement& element) {
  if (element.has_multi_zoom_style_id()) return StyleId(element.multi_zoom_style_id());
  return NamedStyleLookup(tracker, epoch, GetNamedStyleExtension(element));
}

std::optional<StyleId> GetGlobalStyleLookup(const StyleTracker& tracker,
                                            const EpochResourcesIdentifier& epoch,
                                            const LabelGroup& group) {
  if (group.has_multi_zoom_style_id()) return StyleId(group.multi_zoom_style_id());
  return NamedStyleLookup(tracker, epoch, GetNamedStyleExtension(group));
}

// Empty only if the style is not found; ApplyAnnotations treats an empty use-case list the same
// way.
std::optional<dive_raved_client::AnnotationRankingOptions>
GetRankingOptions(const StyleTracker& tracker, const EpochResourcesIdentifier& epoch,
                  int32_t config_set_id, float zoom, StyleId style_id) {
  const LabelStyle* style = GetLabelStyle(tracker, config_set_id, epoch, zoom, style_id);
  if (style == nullptr) return std::nullopt;
  return style->annotation_ranking_options();
}

// Returns the fprint of the last annotation that took effect and has one. Every early return comes
// before adapter.Initialize, so a label that cannot be annotated leaves the adapter untouched.
std::optional<uint64_t> ApplyAnnotations(const StyleTracker& tracker, const LabelerOptions&,
                                         const LabelCandidate& candidate,
                                         const AnnotationSet& applicable, float zoom,
                                         int32_t config_set_id, AnnotationsAdapter& adapter) {
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  // A style id has meaning only together with its epoch, so such an op without an epoch is
  // refused; other style references fall back to the current epoch below.
  if (std::holds_alternative<StyleId>(info.style_reference()) &&
      !info.epoch_resources_identifier()) {
    return std::nullopt;
  }
  const EpochResourcesIdentifier epoch =
      info.epoch_resources_identifier().value_or(tracker.GetCurrentEpoch());
  if (!tracker.HasEpochResource(epoch)) return std::nullopt;
  const std::optional<StyleId> style_id =
      GetOverallLabelStyleId(tracker, std::nullopt, epoch, false, info);
  if (!style_id) return std::nullopt;
  const std::optional<dive_raved_client::AnnotationRankingOptions> ranking =
      GetRankingOptions(tracker, epoch, config_set_id, zoom, *style_id);
  if (!ranking || ranking->ordered_use_cases().empty()) return std::nullopt;

  std::vector<AnnotationOpInfo> chosen;
  // The style's order of use cases becomes the order of application, and so decides which
  // annotations get the limited subtitle places.
  for (int32_t use_case : ranking->ordered_use_cases()) {
    const AnnotationOpInfo* best = nullptr;
    for (const AnnotationOpInfo& a : applicable) {
      if (a.annotation->content().use_case() != use_case) continue;
      // Strictly greater, so the first of equally ranked annotations is kept.
      if (best == nullptr || annotation::CompareAnnotations(a, *best) > 0) best = &a;
    }
    if (best != nullptr) chosen.push_back(*best);
  }
  if (chosen.empty()) return std::nullopt;

  // Transform tags come from the chosen annotations only; one that lost within its use case does
  // not restyle the label.
  const AnnotationStyleResolver resolver(tracker, epoch, config_set_id,
                                         info.label_candidate_bundle_id(), style_id, zoom,
                                         CollectStyleTransformTags(chosen));
  // The subtitle allowance is read from the transformed style, whereas the ranking above came from
  // the untransformed one.
  const LabelStyle* style =
      GetLabelStyle(tracker, config_set_id, epoch, zoom, resolver.GetTransformedStyleId(*style_id));
  if (style == nullptr) return std::nullopt;
  const int32_t max_subtitles = style->subtitle_annotate() == kSubtitleAfterLastElement
                                    ? style->num_annotation_subtitles()
                                    : 0;
  // Stays empty without a tile coordinate or with a camera zoom of 0 or less, and boosts are then
  // skipped. A zoom of 14 plus an additional 0.75 truncates to 14.
  std::optional<int32_t> base_zoom;
  if (info.tile_coord() && info.tile_coord()->CameraZoom() > 0) {
    base_zoom = static_cast<int32_t>(
        std::trunc(info.tile_coord()->CameraZoom() + info.GetMinAdditionalZoom()));
  }

  adapter.Initialize();
  const int16_t rank = candidate.RankForSorting();
  adapter.SetRank(rank);
  std::optional<uint64_t> result;
  int32_t subtitles = 0;
  // Kept apart from the pointer because null is a valid answer; the search for a target runs at
  // most once.
  bool asked_for_target = false;
  KVTx_proto2::RepeatedPtrField<dive_raved_client::LabelElement>* target = nullptr;
  for (const AnnotationOpInfo& q : chosen) {
    const dive_raved_client::RenderOpAnnotation& a = *q.annotation;
    const auto& content = a.content();
    bool took_effect = false;
    if (content.has_label_boost() && base_zoom) {
      // Each boost is computed from the same unboosted rank, but the adapter adds its offset to
      // the stored one, so several boosts add up.
      took_effect = ApplyBoost(tracker, epoch, a, rank, *base_zoom, adapter);
    }
    if (content.has_subtitle() && !content.subtitle().element().empty() &&
        subtitles < max_subtitles) {
      if (!asked_for_target) {
        target = adapter.GetSubtitleTarget(resolver);
        asked_for_target = true;
      }
      if (target != nullptr) {
        // Read before adding: the subtitle starts on a new line only if something precedes it.
        // With one element present and a two-element subtitle, the first added element gets the
        // break and the second keeps its own setting.
        const bool had_elements = !target->empty();
        bool first = true;
        for (const LabelElement& element : content.subtitle().element()) {
          LabelElement* added = target->Add();
          *added = element;
          if (first && had_elements) added->set_line_break(true);
          first = false;
        }
        if (!a.personalized_annotation() &&
            HasLoggingData(a.has_subtitle_logging_data(), a.subtitle_logging_data())) {
          *adapter.MutableLoggedFeature().add_annotation_data() = a.subtitle_logging_data();
        }
        // Counts annotations, not elements: with an allowance of 1, a three-element subtitle is
        // added whole and the next annotation's subtitle is skipped.
        ++subtitles;
        took_effect = true;
      }
    }
    // Later annotations overwrite earlier ones: if 11 and then 22 take effect, the result is 22.
    // One without an fprint leaves the previous value.
    if (took_effect && a.has_fprint()) result = a.fprint();
  }
  adapter.ApplyStyleTransforms(resolver);
  if (resolver.HasTransformTags()) {
    for (const AnnotationOpInfo& q : applicable) {
      const dive_raved_client::RenderOpAnnotation& a = *q.annotation;
      if (!a.personalized_annotation() && HasLoggingData(a.has_style_modification_logging_data(),
                                                         a.style_modification_logging_data())) {
        *adapter.MutableLoggedFeature().add_annotation_data() = a.style_modification_logging_data();
      }
    }
  }
  return result;
}

// Null means the op was absent or could not be annotated. The key is left unwritten when there is
// no render op; otherwise it is 0 if no annotation with an fprint took effect, which can also
// accompany a non-null copy that was merely reranked or restyled.
std::shared_ptr<LabelRenderOp>
AnnotateLabelRenderOp(const StyleTracker& tracker, const LabelerOptions& options,
                      const LabelCandidate& candidate, const AnnotationSet& applicable, float zoom,
                      int32_t config_set_id, uint64_t& annotation_key) {
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  if (info.label_render_op() == nullptr) return nullptr;
  LabelRenderOpAnnotationsAdapter adapter(info);
  annotation_key =
      ApplyAnnotations(tracker, options, candidate, applicable, zoom, config_set_id, adapter)
          .value_or(0);
  return adapter.TakeCopy();
}

}  // namespace vuvizar::labeler
