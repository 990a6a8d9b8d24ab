// LabelerImpl's measurement requests: the texts and icons of every active candidate and callout
// that the style tracker has not measured yet, sent one by one or, with batching on, as at most
// one batch of each kind per round. Which label waits for which icon is recorded here so that a
// pass that runs with icons still missing knows whom to lay out again.

#include "maps/shared/vuvizar/labeler/internal/labeler_impl.h"
#include "maps/shared/vuvizar/labeler/internal/labeler_trace_scope.h"
#include "maps/shared/vuvizar/labeler/internal/model/drape_point_key.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_metadata.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_builder.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_text_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "maps/shared/vuvizar/labeler/internal/model/vertex_utils.h"

#include <cmath>
#include <utility>
#include <variant>

namespace vuvizar::labeler {

using dive_raved_client::IconStyle;
using dive_raved_client::LabelElement;
using dive_raved_client::LabelGroup;

// Says per kind how requests leave: a set member gathers them until SendMeasurementBatches, an
// unset one makes each request go to its callback at once. The two are independent, so a round can
// batch one kind alone.
struct LabelerImpl::MeasurementBatches {
  std::optional<MeasureTextRequests> texts;
  std::optional<MeasureIconLayerRequests> icons;
};

LabelerImpl::MeasurementBatches LabelerImpl::NewMeasurementBatches() const {
  MeasurementBatches batches;
  if (options_.batch_measurement_requests()) {
    batches.texts.emplace();
    batches.icons.emplace();
  }
  return batches;
}

// Collects both halves of a candidate under the same owner and candidate id, so their icons count
// as waits of one candidate. The round stamp is neither read nor written here; that is left to
// RequestMeasurements.
void LabelerImpl::CollectCandidateMeasurements(const LabelCandidate& candidate, bool selected,
                                               MeasurementBatches& batches,
                                               LabelerCallbacks& callbacks) {
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  const BundleOrCalloutId owner = info.label_candidate_bundle_id();
  // A candidate that names its own epoch has its element styles looked up there; the rest use the
  // pass's epoch.
  const EpochResourcesIdentifier epoch = info.epoch_resources_identifier().value_or(pass_.epoch);
  const DataBoundValueProvider& provider = info.data_bound_value_provider();
  // The group style is looked up inside the call, so a group without elements has nothing
  // measured, not even its group style.
  if (!info.GetPrimaryElements().empty()) {
    CollectMeasurementsForLabelElements(info.GetPrimaryGroup(), info.GetPrimaryElements(), true,
                                        provider, epoch, owner, candidate.GetId(), selected,
                                        batches, callbacks);
  }
  if (!info.GetSecondaryElements().empty()) {
    CollectMeasurementsForLabelElements(info.GetSecondaryGroup(), info.GetSecondaryElements(),
                                        false, provider, epoch, owner, candidate.GetId(), selected,
                                        batches, callbacks);
  }
}

// Candidates are walked once per measurement round, callouts on every call. Repeated walks are
// cheap in requests, because the style tracker returns none for what it needs no new measurement
// of.
void LabelerImpl::RequestMeasurements(LabelerCallbacks& callbacks) {
  const LabelerTraceScope trace("Labeler::RequestMeasurements");
  MeasurementBatches batches = NewMeasurementBatches();
  // The zoom is floored so that small zoom steps keep the round: going from 14.2 to 14.9 changes
  // nothing here, while reaching 15.0 gives a new context.
  const MeasurementContext context{style_tracker_->style_generation(), pass_.config_set_id,
                                   pass_.epoch, std::floor(pass_.viewport.zoom())};
  // Raising the round makes the stamps of all candidates stale at once, without visiting them.
  // With round 7 current, candidates stamped 7 are skipped; after a context change the round is 8
  // and each active one is walked again.
  if (measurement_context_ != context) {
    measurement_context_ = context;
    ++measurement_round_;
  }
  for (LabelCandidate* candidate : state_tracker_->GetActiveLabelCandidates()) {
    if (candidate->measurement_round() == measurement_round_) continue;
    CollectCandidateMeasurements(*candidate, false, batches, callbacks);
    // Stamped only after collection, so the stamp means that this candidate's requests for the
    // round have been handed out or batched.
    candidate->set_measurement_round(measurement_round_);
  }
  for (const CalloutStateTracker::ActiveCalloutCandidate& active :
       state_tracker_->callout_state_tracker().GetActiveCalloutCandidateIds()) {
    const auto it = callouts_.find(active.id);
    // An id can be active without an entry in callouts_; it has no render op to measure and is
    // passed over.
    if (it == callouts_.end()) continue;
    const dive_raved_client::LabelRenderOp& op = it->second->callout();
    // Callouts have no candidate id. The provider gets 0 in its place, while the collection calls
    // get nullopt, which is what files their icon waits under the callout. The provider holds a
    // pointer into op, so op must outlive it.
    const DataBoundValueProvider provider(&op.data_bound_value(), LabelCandidateId(0), false);
    if (op.has_primary()) {
      // The null group skips the group style lookup, and with it the check that can switch a whole
      // group off.
      CollectMeasurementsForLabelElements(
          nullptr, zvk::AnySpan<const LabelElement>(op.primary().element()), true, provider,
          pass_.epoch, active.id, std::nullopt, false, batches, callbacks);
    }
    if (op.has_secondary()) {
      CollectMeasurementsForLabelElements(
          nullptr, zvk::AnySpan<const LabelElement>(op.secondary().element()), false, provider,
          pass_.epoch, active.id, std::nullopt, false, batches, callbacks);
    }
  }
  SendMeasurementBatches(batches, callbacks);
}

// Asks for the selected pin's icons before any label is picked. They are recorded under a made-up
// owner that lasts until the next call, which releases it and takes a fresh id even if no style
// can be resolved.
void LabelerImpl::RequestPreLabelingMeasurements(LabelerCallbacks& callbacks) {
  // The old owner is released under the epoch it was created with, which may differ from the
  // pass's by now. This has to come before the data is overwritten below.
  if (pre_labeling_measurement_data_) {
    style_tracker_->RecordRemovedCandidate(pre_labeling_measurement_data_->owner,
                                           pre_labeling_measurement_data_->epoch);
  }
  // An owner of its own, from the bundle ids, so that it never clashes with a real bundle.
  pre_labeling_measurement_data_ =
      PreLabelingMeasurementData{LabelCandidateBundleId(next_bundle_id_++), pass_.epoch};
  const LabelCandidateBundleId owner = pre_labeling_measurement_data_->owner;
  MeasurementBatches batches;
  // Only icons are collected here, so the text batch stays unset.
  if (options_.batch_measurement_requests()) batches.icons.emplace();
  const StyleTracker& tracker = *style_tracker_;
  if (tracker.HasEpochResource(pass_.epoch) &&
      tracker.HasStyleTable(pass_.epoch, pass_.config_set_id)) {
    // Named style 145 is the selected pin: its icons are wanted the moment a label is picked.
    const StyleTracker::ResolvedNamedStyle named = tracker.GetResolvedNamedStyle(pass_.epoch, 145);
    if (const StyleId* id = std::get_if<StyleId>(&named)) {
      const ResolvedStyle* resolved =
          tracker.GetResolvedStyle(pass_.config_set_id, pass_.epoch, id->value());
      if (resolved != nullptr && resolved->style != nullptr) {
        // Every key zoom is walked, not just the one for the current zoom, because the label may
        // be picked at another zoom.
        for (const auto& key_zoom : resolved->style->key_zoom()) {
          for (const IconStyle& icon : key_zoom.label_style().icon()) {
            if (!icon.has_icon_url()) continue;
            if (const auto key = CreateIconMeasurementKey(IconData{icon.icon_url(), {}}, icon)) {
              // With no candidate id and an owner that is not a callout, no waiter is recorded: no
              // label has to be laid out again when these icons arrive.
              CollectIconMeasurement(owner, std::nullopt, *key, batches, callbacks);
            }
          }
        }
      }
    }
  }
  SendMeasurementBatches(batches, callbacks);
}

// The style is set to nullopt first, so each early return leaves no style behind from an earlier
// selection. The new one is stored only when all four named styles resolve.
void LabelerImpl::ResolveSelectedLabelStyle() {
  state_tracker_->SetSelectedLabelStyle(std::nullopt);
  const StyleTracker& tracker = *style_tracker_;
  if (!pass_.selected_label || pass_.selected_label->skip_selected_style() ||
      !tracker.HasEpochResource(pass_.epoch) ||
      !tracker.HasStyleTable(pass_.epoch, pass_.config_set_id)) {
    return;
  }
  // The selected state's non-text, title, other-text and overall styles, in that order.
  int32_t ids[4];
  const int32_t named_styles[4] = {145, 146, 147, 338};
  for (int i = 0; i < 4; ++i) {
    const StyleTracker::ResolvedNamedStyle named =
        tracker.GetResolvedNamedStyle(pass_.epoch, named_styles[i]);
    const StyleId* id = std::get_if<StyleId>(&named);
    // All or nothing: if 145 and 146 resolve but 147 does not, the two ids already found are
    // dropped and no selected state is set.
    if (id == nullptr) return;
    ids[i] = static_cast<int32_t>(id->value());
  }
  state_tracker_->SetSelectedLabelStyle(
      SelectedStateStyle{ids[0], ids[1], ids[2], ids[3], pass_.epoch});
}

// Measures the selected look of the picked label, in addition to the plain look that
// RequestMeasurements covers. It ignores the round stamps, since a candidate already stamped for
// its plain styles may still need its selected ones.
void LabelerImpl::RequestSelectedLabelMeasurements(LabelerCallbacks& callbacks) {
  if (!pass_.selected_label) return;
  const SelectedLabel& selected = *pass_.selected_label;
  MeasurementBatches batches = NewMeasurementBatches();
  for (const LabelCandidate* candidate : state_tracker_->GetActiveLabelCandidates()) {
    const RenderOpInfo& info = candidate->GetRenderOpInfo();
    if (!IsLabelSelected(selected, selected_bundle_id_, info)) continue;
    // Must run before the styles are read below, as it replaces what the state tracker holds.
    if (info.label_render_op() != nullptr) ResolveSelectedLabelStyle();
    // Only the first selected candidate can get here: the resolution above does not depend on
    // the candidate.
    const std::optional<SelectedStateStyle>& state_style = state_tracker_->selected_state_style();
    // Returning here skips SendMeasurementBatches, which loses nothing only while no earlier
    // candidate has added to the batches.
    if (!state_style && !state_tracker_->selected_label_style()) return;
    CollectCandidateMeasurements(*candidate, true, batches, callbacks);
    const BundleOrCalloutId owner = info.label_candidate_bundle_id();
    const DataBoundValueProvider& provider = info.data_bound_value_provider();
    // The pin's style has two sources: the selected state's style id when epoch resources are in
    // use, or the fallback style carried by the selected label itself when they are turned off.
    if (ShouldInjectSelectedPinIcon(info, selected, nullptr) && !options_.no_epoch_resources()) {
      // Which style to measure with only the selected label's own styles is not settled: the
      // pin needs the selected state's.
      if (!state_style) continue;
      // The id was resolved in state_style's epoch, so it is looked up in that epoch and not in
      // the pass's. Passing no text below limits the measurement to the pin's icons.
      const LabelStyle* pin =
          GetLabelStyle(*style_tracker_, pass_.config_set_id, state_style->epoch,
                        pass_.viewport.zoom(), StyleId(state_style->non_text_element));
      if (pin != nullptr) {
        CollectLabelStyleMeasurements(*pin, provider, owner, candidate->GetId(), std::nullopt,
                                      batches, callbacks);
      }
    } else if (options_.no_epoch_resources() &&
               ShouldInjectSelectedPinIconByFallbackStyle(info, selected)) {
      if (std::optional<SelectedLabelStyle> fallback =
              GetFallbackSelectedLabelStyleFromSelectedLabelProto(selected)) {
        // Here the first primary element's text goes along, so the fallback style's font is
        // measured as well as its icons.
        CollectLabelStyleMeasurements(fallback->non_text_element, provider, owner,
                                      candidate->GetId(), info.GetPrimaryElements()[0].text(),
                                      batches, callbacks);
      }
    }
  }
  SendMeasurementBatches(batches, callbacks);
}

// Walks the render ops of all bundles and asks for the drape points that are due. The redrape
// marks are input for this one walk and are used up by it.
void LabelerImpl::RequestDrapeResources(LabelerCallbacks& callbacks) {
  for (const auto& [id, bundle] : repository_->bundles()) {
    const bool redraped = pass_.redrape_all || pass_.bundles_to_redrape.contains(id);
    for (const TileLabelOpBundle& op : bundle->GetTileLabelOps()) {
      if (op.bundle.render_op) {
        RequestDrapeResourcesForLabelRenderOp(*bundle, *op.bundle.render_op, redraped, callbacks);
      }
    }
    for (const WorldLabelOpBundle& op : bundle->GetWorldLabelOps()) {
      RequestDrapeResourcesForLabelRenderOp(*bundle, *op.bundle.render_op, redraped, callbacks);
    }
  }
  // Cleared only after the loop, since every bundle reads them. Left set, they would force the
  // same bundles to be draped again on the next pass.
  pass_.redrape_all = false;
  pass_.bundles_to_redrape.clear();
}

// Turns one op's position into a drape key, from its local xyz point if it has one, otherwise from
// its point position. An op with neither, or whose position cannot be unpacked, is left out
// without a request.
void LabelerImpl::RequestDrapeResourcesForLabelRenderOp(const LabelCandidateBundle& bundle,
                                                        const dive_raved_client::LabelRenderOp& op,
                                                        bool redraped,
                                                        LabelerCallbacks& callbacks) {
  const auto& snap = op.geometry_snap_parameters();
  const auto& projection = op.geometry_projection_parameters();
  // Either strategy being nonzero is enough to go on; with both at 0 the op has no drape modifiers
  // set and no point requested.
  if (static_cast<int>(snap.strategy()) == 0 && static_cast<int>(projection.strategy()) == 0) {
    return;
  }
  const LabelCandidatesData& data = bundle.data();
  std::optional<DrapePointKey> key;
  if (op.geometry_description().local_point_xyz_size() > 0) {
    const KVTx_corex::StatusOr<Vec3d> ecef = UnpackLocalPointXyzLabelVertex(
        op, data.local_to_ecef_transform
                ? zvk::optional_ref<const KVTx_lumen::math::TMat44<double>>(
                      *data.local_to_ecef_transform)
                : std::nullopt);
    if (!ecef.ok()) return;
    // The altitude is part of this key, unlike in the point position branch, which builds its key
    // from the world point alone.
    key = DrapePointKeyForEcefPoint(*ecef, /*with_altitude=*/true);
  } else if (op.has_point_position()) {
    constexpr auto kFrame = static_cast<LabelerOptions_UnpackerCoordinateFrame>(2);
    // The point is unpacked relative to the tile if the bundle has one, otherwise with the
    // world-based encoding. Both ask for the same frame, so that the key below is built the same
    // way from either.
    const KVTx_corex::StatusOr<Vec3d> world =
        data.tile ? UnpackPointLabelVertex(op, data.vertex_resolution, data.vertex_encoding,
                                           *data.tile, kFrame)
                  : UnpackWorldBasedPointLabelVertex(op, data.world_based_vertex_encoding, kFrame);
    if (!world.ok()) return;
    key = DrapePointKeyForWorldPoint(*world);
  }
  if (!key) return;
  // Done before asking for a request, so the modifiers are set even when the style tracker has no
  // new request to give.
  SetDrapeModifiers(op, data.bundle_id, *key);
  std::optional<DrapePointRequest> request =
      style_tracker_->NextDrapePointRequest(data.bundle_id, *key, redraped);
  if (!request) return;
  // The set is created along with the first request, so a walk that requests nothing does not
  // create an empty one.
  if (!pass_.outstanding_drape_requests) pass_.outstanding_drape_requests.emplace();
  // The id is noted before the request is moved away, and so is already on record if the callback
  // answers at once.
  pass_.outstanding_drape_requests->insert(request->request_id());
  callbacks.GetDrapePoint(std::move(*request));
}

// Last step of a collecting round: the batches are moved out, so nothing may be added to them
// afterwards. A batch that stayed empty is not sent.
void LabelerImpl::SendMeasurementBatches(MeasurementBatches& batches, LabelerCallbacks& callbacks) {
  if (batches.texts && batches.texts->requests_size() > 0) {
    callbacks.MeasureTexts(std::move(*batches.texts));
  }
  if (batches.icons && batches.icons->requests_size() > 0) {
    callbacks.MeasureIconLayers(std::move(*batches.icons));
  }
}

// Resolves the style of each element and measures what it shows. The group comes first because it
// can rule out all of its elements. The epoch argument applies to the element styles only; group
// and title styles are looked up in the pass's epoch.
void LabelerImpl::CollectMeasurementsForLabelElements(
    const LabelGroup* group, zvk::AnySpan<const LabelElement> elements, bool is_primary,
    const DataBoundValueProvider& provider, const EpochResourcesIdentifier& epoch,
    const BundleOrCalloutId& owner, std::optional<LabelCandidateId> candidate_id, bool selected,
    MeasurementBatches& batches, LabelerCallbacks& callbacks) {
  const float zoom = pass_.viewport.zoom();
  if (group != nullptr) {
    const LabelStyle* group_style =
        GetLabelGroupLabelStyle(*style_tracker_, owner, pass_.config_set_id, pass_.epoch, zoom,
                                std::nullopt, *group, selected);
    // A group its style switches off shows nothing, so nothing of it is measured.
    if (group_style != nullptr && group_style->off()) return;
    // No text is passed, so only the group style's icons are measured. The off check above applies
    // whether or not this option is set.
    if (group_style != nullptr && options_.measure_group_styles()) {
      CollectLabelStyleMeasurements(*group_style, provider, owner, candidate_id, std::nullopt,
                                    batches, callbacks);
    }
  }
  // Worked out once from all elements together and then passed to each element's lookup; it is
  // needed only for the selected look.
  const LabelStyle* title_style =
      selected ? GetTextTitleStyle(*style_tracker_, owner, pass_.config_set_id, pass_.epoch, zoom,
                                   std::nullopt, elements)
               : nullptr;
  // Empty values with names, so that the conditionals below have an operand of the matching type
  // when the label is not selected.
  static const std::optional<SelectedStateStyle> kNoStateStyle;
  static const std::optional<SelectedLabelStyle> kNoLabelStyle;
  for (const LabelElement& element : elements) {
    const LabelStyle* style = GetLabelElementLabelStyle(
        *style_tracker_, selected ? state_tracker_->selected_state_style() : kNoStateStyle,
        selected ? state_tracker_->selected_label_style() : kNoLabelStyle, owner,
        pass_.config_set_id, epoch, zoom, std::nullopt, element, selected, title_style, is_primary);
    // Drops this element only; its siblings are still measured.
    if (style == nullptr || style->off()) continue;
    // The measurement key is built from the sanitized text, so a lookup with the raw text could
    // miss the result. An element without text still has its icons collected.
    const std::optional<std::string> text =
        element.has_text() ? std::optional(SanitizeText(element.text())) : std::nullopt;
    CollectLabelStyleMeasurements(*style, provider, owner, candidate_id, text, batches, callbacks);
  }
}

// Splits one style into its text, its icons and the rasters of its text box. Callers pass no text
// when they want only the images.
void LabelerImpl::CollectLabelStyleMeasurements(
    const LabelStyle& style, const DataBoundValueProvider& provider, const BundleOrCalloutId& owner,
    std::optional<LabelCandidateId> candidate_id, const std::optional<std::string>& text,
    MeasurementBatches& batches, LabelerCallbacks& callbacks) {
  // A font size below 1, such as 0, yields no text request, but the icons below are collected all
  // the same.
  if (text && style.has_font() && style.font().text_size() >= 1) {
    CollectTextMeasurement(owner, CreateTextMeasurementKey(*text, style.font()), batches,
                           callbacks);
  }
  const auto collect_icons = [&](const auto& icons) {
    for (const IconStyle& icon : icons) {
      // Each icon is tried by its own URL and then by its data-bound value, so one style entry can
      // lead to two measurements. An empty URL is dropped in CollectIconMeasurement.
      if (const auto key = CreateIconMeasurementKey(IconData{icon.icon_url(), {}}, icon)) {
        CollectIconMeasurement(owner, candidate_id, *key, batches, callbacks);
      }
      CollectDataBoundIconMeasurements(icon, provider, owner, candidate_id, batches, callbacks);
    }
  };
  collect_icons(style.icon());
  if (style.has_text_box_style()) collect_icons(style.text_box_style().label_box_raster());
}

// Texts have no waiter list, unlike icons: only the request id is kept, to tell which answers are
// still due.
void LabelerImpl::CollectTextMeasurement(const BundleOrCalloutId& owner,
                                         const TextMeasurementKey& key, MeasurementBatches& batches,
                                         LabelerCallbacks& callbacks) {
  std::optional<MeasureTextRequest> request = style_tracker_->CollectText(owner, key);
  if (!request) return;
  pass_.outstanding_text_requests.insert(request->request_id());
  if (batches.texts) {
    *batches.texts->add_requests() = std::move(*request);
  } else {
    callbacks.MeasureText(std::move(*request));
  }
}

void LabelerImpl::SendIconRequest(std::optional<MeasureIconLayerRequest> request,
                                  const IconMeasurementKey& key, MeasurementBatches& batches,
                                  LabelerCallbacks& callbacks) {
  if (!request) return;
  // The id is mapped to the key because the waiter lists are indexed by key: from an answered id
  // one gets to the labels waiting for it. It must be read before the request is moved.
  pass_.outstanding_icon_requests[request->request_id()] = key;
  if (batches.icons) {
    *batches.icons->add_requests() = std::move(*request);
  } else {
    callbacks.MeasureIconLayer(std::move(*request));
  }
}

void LabelerImpl::CollectIconMeasurement(const BundleOrCalloutId& owner,
                                         std::optional<LabelCandidateId> candidate_id,
                                         const IconMeasurementKey& key, MeasurementBatches& batches,
                                         LabelerCallbacks& callbacks) {
  // Checked before a waiter is added, or the label would be listed as waiting for an icon that is
  // never requested.
  if (key.icon_url.empty()) return;
  // Waiters are added whether or not a request results. If two candidates share an icon and the
  // tracker returns a request only for the first, both are still listed and both can be laid out
  // again.
  if (candidate_id) {
    candidate_icon_waiters_[key].insert(*candidate_id);
  } else if (const auto* callout = std::get_if<CalloutCandidateId>(&owner)) {
    callout_icon_waiters_[key].insert(*callout);
  }
  SendIconRequest(style_tracker_->CollectIcon(owner, key), key, batches, callbacks);
}

// A bound value that gives a name is measured like an ordinary icon URL; otherwise its bytes are
// sent along with the request.
void LabelerImpl::CollectDataBoundIconMeasurements(const IconStyle& icon,
                                                   const DataBoundValueProvider& provider,
                                                   const BundleOrCalloutId& owner,
                                                   std::optional<LabelCandidateId> candidate_id,
                                                   MeasurementBatches& batches,
                                                   LabelerCallbacks& callbacks) {
  std::optional<IconData> data = provider.GetIconData(icon);
  if (!data) return;
  const std::optional<IconMeasurementKey> key = CreateIconMeasurementKey(*data, icon);
  if (!key) return;
  if (data->name) {
    CollectIconMeasurement(owner, candidate_id, *key, batches, callbacks);
    return;
  }
  // Images given as bytes are measured for candidates only; without a candidate id, as for
  // callouts, they are left out.
  if (!candidate_id) return;
  // The bytes are moved out of data, which is why the key was built from it earlier. Reading them
  // relies on an icon without a name having bytes.
  CollectIconBytesMeasurement(owner, *candidate_id, *key, std::move(data->bytes->first), batches,
                              callbacks);
}

// The counterpart of CollectIconMeasurement for images that travel with the request, so there is
// no check for an empty URL. The waiter is again recorded before it is known whether a request is
// needed.
void LabelerImpl::CollectIconBytesMeasurement(const BundleOrCalloutId& owner,
                                              LabelCandidateId candidate_id,
                                              const IconMeasurementKey& key, KVTx_corex::Cord bytes,
                                              MeasurementBatches& batches,
                                              LabelerCallbacks& callbacks) {
  candidate_icon_waiters_[key].insert(candidate_id);
  SendIconRequest(style_tracker_->CollectIconWithBytes(owner, key, std::move(bytes)), key, batches,
                  callbacks);
}

}  // namespace vuvizar::labeler
