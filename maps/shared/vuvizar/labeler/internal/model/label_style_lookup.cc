/*
 * Finds the style that applies to a label operation, group or element at a given zoom. A style can
 * be named in three ways: by an id looked up in a table and epoch, by a named style that is first
 * turned into an id in the tracker's current epoch, or by an index into the inline styles of the
 * owning bundle or callout. Each way leads to a key zoom chosen by zoom, and from there to its
 * label style; selected-state styles can replace the result. Null means no style applies. Styles
 * are returned by pointer, not copied, so they depend on the tracker, message or selected state
 * they came from.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"

#include <variant>

namespace vuvizar::labeler {

using dive_raved_client::KeyZoom;
using dive_raved_client::LabelElement;
using dive_raved_client::LabelGroup;
using dive_raved_client::LabelRenderOp;
using dive_raved_client::LegendNamedStyleClientExtension;
using dive_raved_client::MultiZoomStyle;

namespace {

// The last key zoom from which the style applies at `zoom`; none below the first.
const KeyZoom* KeyZoomAt(const MultiZoomStyle& style, float zoom) {
  // Has to come before key_zoom(0) is read below.
  if (style.key_zoom_size() == 0) return nullptr;
  if (static_cast<float>(style.key_zoom(0).zoom()) > zoom) return nullptr;
  const KeyZoom* found = &style.key_zoom(0);
  // Relies on key zooms in ascending order, since the walk stops at the first one above `zoom`.
  // With key zooms 5, 10 and 15, zoom 12 gives 10, zoom 10 also gives 10, and zoom 4 has already
  // returned null.
  for (const KeyZoom& key_zoom : style.key_zoom()) {
    if (static_cast<float>(key_zoom.zoom()) > zoom) break;
    found = &key_zoom;
  }
  return found;
}

const LabelStyle* LabelStyleOf(const KeyZoom* key_zoom) {
  // A key zoom that carries no label style counts as no style, so callers do not get an empty
  // message by mistake.
  if (key_zoom == nullptr || !key_zoom->has_label_style()) return nullptr;
  return &key_zoom->label_style();
}

// The named style's id in the tracker's current epoch.
std::optional<StyleId> ResolveNamedStyle(const StyleTracker& tracker,
                                         const EpochResourcesIdentifier& epoch,
                                         int32_t named_style) {
  const StyleTracker::ResolvedNamedStyle resolved =
      tracker.GetResolvedNamedStyle(epoch, named_style);
  // Any other outcome held by the variant means the name has no id to offer.
  if (const StyleId* id = std::get_if<StyleId>(&resolved)) return *id;
  return std::nullopt;
}

// Gives the whole key zoom, for callers that need a part of it other than the label style. An
// inline index uses only `owner`, an id only `table` and `epoch`.
const KeyZoom* KeyZoomForReference(const StyleTracker& tracker, const BundleOrCalloutId& owner,
                                   int32_t table, const EpochResourcesIdentifier& epoch, float zoom,
                                   const StyleReference& reference) {
  if (const StyleId* id = std::get_if<StyleId>(&reference)) {
    return GetKeyZoom(tracker, table, epoch, zoom, *id);
  }
  if (const StyleIndex* index = std::get_if<StyleIndex>(&reference)) {
    return GetInlineKeyZoom(tracker, owner, zoom, *index);
  }
  if (const NamedStyleId* named = std::get_if<NamedStyleId>(&reference)) {
    // One epoch serves both steps, because the id found for the name has meaning only in the epoch
    // it was resolved in. The caller's `epoch` plays no part here.
    const EpochResourcesIdentifier current = tracker.GetCurrentEpoch();
    if (std::optional<StyleId> id = ResolveNamedStyle(tracker, current, named->value())) {
      return GetKeyZoom(tracker, table, current, zoom, *id);
    }
  }
  return nullptr;
}

// Own style id, then named style, then inline index: the order every op, group and element
// follows.
template <typename Message>
const LabelStyle* OwnStyle(const StyleTracker& tracker, const BundleOrCalloutId& owner,
                           int32_t table, const EpochResourcesIdentifier& epoch, float zoom,
                           const Message& message) {
  // The first kind present decides alone. If the id is set but resolves to nothing, the result is
  // null and neither the named style nor the index is tried.
  if (message.has_multi_zoom_style_id()) {
    return GetLabelStyle(tracker, table, epoch, zoom, StyleId(message.multi_zoom_style_id()));
  }
  // The overload is picked by the message type, as ops, groups and elements each have their own
  // extension.
  if (const LegendNamedStyleClientExtension* named = GetNamedStyleExtension(message)) {
    return GetLabelStyleFromNamedStyleExtension(named->named_style_id(), tracker, table, zoom);
  }
  if (message.has_multi_zoom_style_index()) {
    return GetInlineLabelStyle(tracker, owner, zoom, StyleIndex(message.multi_zoom_style_index()));
  }
  return nullptr;
}

}  // namespace

const KeyZoom* GetKeyZoom(const StyleTracker& tracker, int32_t table,
                          const EpochResourcesIdentifier& epoch, float zoom, StyleId id) {
  const ResolvedStyle* resolved = tracker.GetResolvedStyle(table, epoch, id.value());
  // Covers both an id the tracker has no entry for and an entry without a style.
  if (resolved == nullptr || resolved->style == nullptr) return nullptr;
  return KeyZoomAt(*resolved->style, zoom);
}

const KeyZoom* GetInlineKeyZoom(const StyleTracker& tracker, const BundleOrCalloutId& owner,
                                float zoom, StyleIndex index) {
  const zvk::AnySpan<const MultiZoomStyle> styles =
      tracker.GetInlineMultiZoomStylesForBundle(owner);
  // With three inline styles, indices 0 to 2 are accepted and everything else gives null.
  if (index.value() < 0 || static_cast<size_t>(index.value()) >= styles.size()) return nullptr;
  const MultiZoomStyle& style = styles[static_cast<size_t>(index.value())];
  // Options `single_key_zoom_styles_at_all_zooms`: a single key zoom applies at every zoom.
  if (tracker.options() != nullptr && tracker.options()->single_key_zoom_styles_at_all_zooms() &&
      style.key_zoom_size() == 1) {
    // With a single key zoom at 10, zoom 4 gets that key zoom here, where KeyZoomAt would give
    // null. Styles looked up by id do not get this treatment.
    return &style.key_zoom(0);
  }
  return KeyZoomAt(style, zoom);
}

const LabelStyle* GetLabelStyle(const StyleTracker& tracker, int32_t table,
                                const EpochResourcesIdentifier& epoch, float zoom, StyleId id) {
  return LabelStyleOf(GetKeyZoom(tracker, table, epoch, zoom, id));
}

const LabelStyle* GetLabelStyleFromNamedStyleExtension(int32_t named_style,
                                                       const StyleTracker& tracker, int32_t table,
                                                       float zoom) {
  // There is no epoch parameter because a named style follows the tracker's current epoch,
  // whatever epoch the op itself came from.
  const EpochResourcesIdentifier current = tracker.GetCurrentEpoch();
  if (std::optional<StyleId> id = ResolveNamedStyle(tracker, current, named_style)) {
    return GetLabelStyle(tracker, table, current, zoom, *id);
  }
  return nullptr;
}

const LabelStyle* GetInlineLabelStyle(const StyleTracker& tracker, const BundleOrCalloutId& owner,
                                      float zoom, StyleIndex index) {
  return LabelStyleOf(GetInlineKeyZoom(tracker, owner, zoom, index));
}

// Label-style counterpart of KeyZoomForReference; a reference that holds none of the three kinds
// gives null.
const LabelStyle* GetLabelStyle(const StyleTracker& tracker, const BundleOrCalloutId& owner,
                                int32_t table, const EpochResourcesIdentifier& epoch, float zoom,
                                const StyleReference& reference) {
  if (const StyleId* id = std::get_if<StyleId>(&reference)) {
    return GetLabelStyle(tracker, table, epoch, zoom, *id);
  }
  if (const NamedStyleId* named = std::get_if<NamedStyleId>(&reference)) {
    return GetLabelStyleFromNamedStyleExtension(named->value(), tracker, table, zoom);
  }
  if (const StyleIndex* index = std::get_if<StyleIndex>(&reference)) {
    return GetInlineLabelStyle(tracker, owner, zoom, *index);
  }
  return nullptr;
}

const LabelStyle* GetOverallLabelStyle(const StyleTracker& tracker,
                                       const std::optional<SelectedStateBundle>& selected_state,
                                       const BundleOrCalloutId& owner, int32_t table,
                                       const EpochResourcesIdentifier& epoch, float zoom,
                                       FeatureFingerprint, bool selected,
                                       const StyleReference& reference) {
  // Both the flag and the state are needed. A selected feature whose state holds neither kind of
  // style falls through to its ordinary reference.
  if (selected_state && selected) {
    if (const auto& style = selected_state->selected_state_style) {
      // The id is looked up in the epoch stored with the selected style, not in the caller's. If
      // that finds nothing, null is returned without going back to `reference`.
      return GetLabelStyle(tracker, table, style->epoch, zoom, StyleId(style->overall));
    }
    // Points into the caller's `selected_state`, which must therefore outlive the returned style.
    if (const auto& style = selected_state->selected_label_style) return &style->overall;
  }
  return GetLabelStyle(tracker, owner, table, epoch, zoom, reference);
}

const LabelStyle* GetOverallLabelStyle(const StyleTracker& tracker,
                                       const std::optional<SelectedStateBundle>& selected_state,
                                       const BundleOrCalloutId& owner, int32_t table,
                                       const EpochResourcesIdentifier& epoch, float zoom,
                                       FeatureFingerprint fingerprint, bool selected,
                                       const RenderOpInfo& info) {
  return GetOverallLabelStyle(tracker, selected_state, owner, table, epoch, zoom, fingerprint,
                              selected, info.style_reference());
}

std::optional<StyleId> GetOverallLabelStyleId(
    const StyleTracker& tracker, const std::optional<SelectedStateBundle>& selected_state,
    const EpochResourcesIdentifier& epoch, bool selected, const RenderOpInfo& info) {
  // Only the selected style given by ids can answer here. A selected label style is a message
  // without an id, so the op's own reference is used in that case.
  if (selected_state && selected && selected_state->selected_state_style) {
    // This id belongs to the epoch stored with the selected style, which is where
    // GetOverallLabelStyle looks it up.
    return StyleId(selected_state->selected_state_style->overall);
  }
  const StyleReference& reference = info.style_reference();
  if (const StyleId* id = std::get_if<StyleId>(&reference)) return *id;
  if (const NamedStyleId* named = std::get_if<NamedStyleId>(&reference)) {
    // Resolves the name in the epoch the caller passes.
    return ResolveNamedStyle(tracker, epoch, named->value());
  }
  // An inline index ends here, since inline styles are known by position and have no id.
  return std::nullopt;
}

const LabelStyle* GetOverallLabelStyleForCallout(const StyleTracker& tracker,
                                                 const BundleOrCalloutId& owner, int32_t table,
                                                 const EpochResourcesIdentifier& epoch, float zoom,
                                                 const LabelRenderOp& op) {
  // Reads the style straight from the op, so selection has no effect on a callout's overall style.
  return OwnStyle(tracker, owner, table, epoch, zoom, op);
}

const LabelStyle* GetLabelGroupLabelStyle(const StyleTracker& tracker,
                                          const BundleOrCalloutId& owner, int32_t table,
                                          const EpochResourcesIdentifier& epoch, float zoom,
                                          FeatureFingerprint, const LabelGroup& group, bool skip) {
  // Looks the same to the caller as a group that names no style.
  if (skip) return nullptr;
  return OwnStyle(tracker, owner, table, epoch, zoom, group);
}

const LabelStyle* GetBaseLabelElementStyle(const StyleTracker& tracker,
                                           const BundleOrCalloutId& owner, int32_t table,
                                           const EpochResourcesIdentifier& epoch, float zoom,
                                           FeatureFingerprint, const LabelElement& element) {
  return OwnStyle(tracker, owner, table, epoch, zoom, element);
}

const LabelStyle* GetTextTitleStyle(const StyleTracker& tracker, const BundleOrCalloutId& owner,
                                    int32_t table, const EpochResourcesIdentifier& epoch,
                                    float zoom, FeatureFingerprint fingerprint,
                                    zvk::AnySpan<const LabelElement> elements) {
  // The first element with text decides, even if its style is null; later text elements are not
  // tried.
  for (const LabelElement& element : elements) {
    if (element.has_text()) {
      return GetBaseLabelElementStyle(tracker, owner, table, epoch, zoom, fingerprint, element);
    }
  }
  return nullptr;
}

const LabelStyle* GetLabelElementLabelStyle(
    const StyleTracker& tracker, const std::optional<SelectedStateStyle>& selected_state_style,
    const std::optional<SelectedLabelStyle>& selected_label_style, const BundleOrCalloutId& owner,
    int32_t table, const EpochResourcesIdentifier& epoch, float zoom,
    FeatureFingerprint fingerprint, const LabelElement& element, bool selected,
    const LabelStyle* title_style, bool keep_icon_style) {
  const LabelStyle* base =
      GetBaseLabelElementStyle(tracker, owner, table, epoch, zoom, fingerprint, element);
  // Selection replaces a style but does not add one: an element without a style of its own stays
  // without one.
  if (base == nullptr || !selected) return base;
  if (!keep_icon_style && element.has_multi_zoom_style_id() && !element.has_text()) return base;
  // 0: not text; 1: the title; 2: other text.
  const int slot = !element.has_text()                               ? 0
                   : (title_style == nullptr || base == title_style) ? 1
                                                                     : 2;
  if (selected_state_style) {
    // The order must match the slot numbers above, as it must in the array of styles further down.
    const int32_t ids[] = {selected_state_style->non_text_element, selected_state_style->title_text,
                           selected_state_style->other_text};
    return GetLabelStyle(tracker, table, selected_state_style->epoch, zoom, StyleId(ids[slot]));
  }
  if (selected_label_style) {
    // These pointers lead into the caller's `selected_label_style`, so that object has to outlive
    // the result.
    const LabelStyle* styles[] = {&selected_label_style->non_text_element,
                                  &selected_label_style->title_text,
                                  &selected_label_style->other_text};
    return styles[slot];
  }
  // Selected, but with no selected style to apply.
  return base;
}

const dive_raved_client::DepthAlphaStyle*
GetDepthAlphaStyle(const StyleTracker& tracker, const BundleOrCalloutId& owner, int32_t table,
                   const EpochResourcesIdentifier& epoch, float zoom,
                   const StyleReference& reference) {
  const KeyZoom* key_zoom = KeyZoomForReference(tracker, owner, table, epoch, zoom, reference);
  // Presence of the depth-alpha style is not checked, so the result is non-null whenever a key
  // zoom is found. LabelStyleOf, by contrast, gives null for a missing label style.
  return key_zoom == nullptr ? nullptr : &key_zoom->depth_alpha_style();
}

const dive_raved_client::Animation* GetAnimation(const StyleTracker& tracker, int32_t table,
                                                 const EpochResourcesIdentifier& epoch,
                                                 const LabelStyle& style) {
  // The indexed animation is preferred, but a missing entry, a non-zero status or an empty pointer
  // falls through to the animation embedded in the style.
  if (style.has_animation_index()) {
    const ResolvedAnimation* resolved =
        tracker.GetResolvedAnimation(table, epoch, style.animation_index());
    if (resolved != nullptr && resolved->status == 0 && resolved->animation != nullptr) {
      // The caller gets no ownership; the resolved entry holds the animation.
      return resolved->animation.get();
    }
  }
  if (style.has_animation()) return &style.animation();
  return nullptr;
}

const LegendNamedStyleClientExtension* GetNamedStyleExtension(const LabelRenderOp& op) {
  // Testing first lets callers tell an absent extension from one with default values, which
  // OwnStyle needs in order to move on to the inline index.
  if (!op.HasExtension(dive_raved_client::legend_named_style_for_label)) return nullptr;
  return &op.GetExtension(dive_raved_client::legend_named_style_for_label);
}

const LegendNamedStyleClientExtension* GetNamedStyleExtension(const LabelGroup& group) {
  if (!group.HasExtension(dive_raved_client::legend_named_style_for_label_group)) return nullptr;
  return &group.GetExtension(dive_raved_client::legend_named_style_for_label_group);
}

const LegendNamedStyleClientExtension* GetNamedStyleExtension(const LabelElement& element) {
  if (!element.HasExtension(dive_raved_client::legend_named_style_for_label_element)) {
    return nullptr;
  }
  return &element.GetExtension(dive_raved_client::legend_named_style_for_label_element);
}

// Once cleared, OwnStyle passes over the named style and uses the inline index, if there is one. A
// style id, which ranks higher, is left untouched.
void ClearNamedStyleExtension(LabelRenderOp& op) {
  op.ClearExtension(dive_raved_client::legend_named_style_for_label);
}

void ClearNamedStyleExtension(LabelGroup& group) {
  group.ClearExtension(dive_raved_client::legend_named_style_for_label_group);
}

void ClearNamedStyleExtension(LabelElement& element) {
  element.ClearExtension(dive_raved_client::legend_named_style_for_label_element);
}

bool IsShownByStyle(const RenderOpInfo& info, const StyleTracker& tracker, int32_t table,
                    float zoom) {
  // An op that names no epoch is judged against the tracker's current one.
  const EpochResourcesIdentifier epoch =
      info.epoch_resources_identifier().value_or(tracker.GetCurrentEpoch());
  // Inline style indices in the group and elements are looked up among this bundle's styles.
  const BundleOrCalloutId owner = info.label_candidate_bundle_id();
  const FeatureFingerprint fingerprint = info.feature_id().second;
  if (const auto* group = info.GetPrimaryGroup(); group != nullptr) {
    const LabelStyle* style =
        GetLabelGroupLabelStyle(tracker, owner, table, epoch, zoom, fingerprint, *group);
    // A group style that is off hides the label whatever its elements say, while a group without a
    // style leaves the decision to them.
    if (style != nullptr && style->off()) return false;
  }
  for (const auto& element : info.GetPrimaryElements()) {
    // With `selected` false the element's own style comes back at once, so selection does not
    // affect visibility.
    const LabelStyle* style =
        GetLabelElementLabelStyle(tracker, std::nullopt, std::nullopt, owner, table, epoch, zoom,
                                  fingerprint, element, false, nullptr, true);
    // One element with a style that is not off is enough. Elements without a style do not count,
    // so of no style, off and on, only the last shows the label, and a label without primary
    // elements is not shown.
    if (style != nullptr && !style->off()) return true;
  }
  return false;
}

}  // namespace vuvizar::labeler
