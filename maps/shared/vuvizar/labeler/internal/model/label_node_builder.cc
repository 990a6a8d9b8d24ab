/*
 * Turns a label's render operation into a tree of layout nodes: elements become text or icon
 * nodes, these are joined into lines, lines into groups, and one or two groups into a label.
 * Styles come from the tracker and sizes from its text and icon caches, so measuring has to
 * precede a build; unmeasured text is left out, and an unmeasured icon becomes a placeholder and
 * raises a pending flag. One read-only context is handed through the steps. The entry points for
 * point labels, callouts and line labels differ in how they treat selection and pending icons. A
 * null result means there is nothing to show.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_node_builder.h"

#include "maps/shared/vuvizar/labeler/internal/model/default_label_animations.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_metadata.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_backgrounds.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_text_utils.h"

#include <cmath>
#include <optional>
#include <utility>

namespace vuvizar::labeler {

using dive_raved_client::Animation;
using dive_raved_client::FontStyle;
using dive_raved_client::IconStyle;
using dive_raved_client::LabelElement;
using dive_raved_client::LabelGroup;
using dive_raved_client::LabelRenderOp;

namespace {

using NodePtr = std::unique_ptr<LabelNode>;

// What every step of one build reads.
struct BuildContext {
  // Most members are references, so the context is valid only as long as the objects it was made
  // from; it is meant to live within one build call.
  const StyleTracker& tracker;
  const LabelerOptions& options;
  // Styles are looked up under this id, which is a bundle for point and line labels and a callout
  // for callouts.
  BundleOrCalloutId owner;
  int32_t style_id;
  const EpochResourcesIdentifier& epoch;
  float zoom;
  FeatureFingerprint fingerprint;
  const DataBoundValueProvider& provider;
  const std::optional<SelectedStateBundle>& selected_state;
};

// A named object because the context keeps a reference: an empty optional made on the fly for
// ContextForInfo would be destroyed at the end of that statement, while the context lives on.
const std::optional<SelectedStateBundle> kNoSelection;

// A label of a bundle: its styles and measurements are looked up under the bundle.
BuildContext ContextForInfo(const RenderOpInfo& info, const LabelingParams& params,
                            const EpochResourcesIdentifier& epoch,
                            const std::optional<SelectedStateBundle>& selected_state) {
  // The style tracker and options pointers are dereferenced here, so params must have both set.
  return BuildContext{*params.style_tracker,
                      *params.options,
                      info.label_candidate_bundle_id(),
                      params.config_set_id,
                      epoch,
                      params.zoom,
                      info.feature_id().second,
                      info.data_bound_value_provider(),
                      selected_state};
}

// Picks the style's own animation if the host can play it, otherwise a default one. Null means no
// animation at all. The pointer is handed on to the node, so it refers to an object owned
// elsewhere.
const Animation* ElementAnimation(const BuildContext& c, const LabelStyle& s, bool use_selected) {
  // Options field 3 below 2: the host plays no label animations.
  if (c.options.identity_key_mode() < 2) return nullptr;
  const Animation* a = GetAnimation(c.tracker, c.style_id, c.epoch, s);
  // Versions are compared only when both sides state one. A host that supports 3 gets the default
  // in place of an animation of version 4, but plays one without a version.
  const bool too_new = a != nullptr && c.options.has_supported_animation_version() &&
                       a->has_version() && c.options.supported_animation_version() < a->version();
  if (a == nullptr || too_new) {
    a = use_selected ? &GetDefaultSelectedLifecycleAnimation()
                     : &GetDefaultLifecycleAnimation(c.options);
  }
  return a;
}

NodePtr BuildLabelNodeText(const BuildContext& c, const LabelElement& element,
                           const FontStyle& font, const LabelStyle& colours,
                           const Animation* animation) {
  std::string text = SanitizeText(element.text());
  // The key is made from the sanitized text, so a measurement is found only if it was stored under
  // that same form. The text is moved into the node afterwards, once the key no longer needs it.
  const TextMeasurement* m = c.tracker.TextCache().Get(CreateTextMeasurementKey(text, font));
  // Measured before the tree is built; until then the text is left out.
  if (m == nullptr) return nullptr;
  return std::make_unique<LabelNodeText>(
      std::move(text), font.text_size(), font.text_tracking_permille(), font.text_flags(),
      font.outline_width(), colours.text_color(), GetLineHeightMultiplier(font),
      colours.text_outline_color(), Vec2f{m->size.x(), m->size.y()}, m->baseline_offset,
      m->top_overhang, m->bottom_overhang, colours.animation_class(), animation);
}

// Builds one text or icon node. Null means nothing to draw, including text that is not measured
// yet; an icon that is not measured yet gives a placeholder and sets pending. Neither flag is
// cleared here on every path, so callers initialize both.
NodePtr BuildLabelNodeForLabelElement(const BuildContext& c, const LabelStyle& style,
                                      const LabelStyle* selected_style, const LabelElement& element,
                                      bool use_selected, bool& is_icon, bool& pending) {
  // Without a selected style the base style is used, but use_selected still decides which default
  // animation applies.
  const LabelStyle& s = (selected_style != nullptr && use_selected) ? *selected_style : style;
  const Animation* animation = ElementAnimation(c, s, use_selected);
  // An element whose text is present but empty falls through to the icon branch.
  if (element.has_text() && !element.text().empty()) {
    if (s.font().text_size() <= 0) return nullptr;
    // With options `selected_colours_only` a selected text keeps its font and takes the selected
    // colours.
    const bool colours_only = c.options.selected_colours_only() && selected_style != nullptr &&
                              use_selected && selected_style->has_text_color() &&
                              selected_style->has_text_outline_color();
    is_icon = false;
    // Only the font is swapped for the base one; colours and animation class still come from s.
    return BuildLabelNodeText(c, element, colours_only ? style.font() : s.font(), s, animation);
  }
  if (s.icon_size() == 0) return nullptr;
  std::vector<IconLayer> layers;
  bool waiting = false;
  for (const IconStyle& icon_style : s.icon()) {
    IconData data = GetBoundIconDataOrStyleIconData(c.provider, icon_style);
    if (!(data.name && !data.name->empty()) && !data.bytes) {
      // An icon style with neither a name nor bytes still gets a blank layer, so layer positions
      // match the positions of the style's icons.
      layers.emplace_back();
      continue;
    }
    const IconMeasurement* m = LookUpIconMeasurement(c.tracker.IconCache(), data, icon_style);
    // No entry, an entry without a size and a failed entry are treated alike: the loop stops and
    // the whole icon becomes a placeholder.
    if (m == nullptr || m->size == nullptr || m->failed) {
      waiting = true;
      break;
    }
    // The measurement was looked up before this, because the icon data is moved into the layer
    // here.
    layers.push_back(
        BuildIconLayerForLabelNode({m->size->x(), m->size->y()}, icon_style, std::move(data)));
    c.provider.ApplyIconHighlightColorData(layers.back(), icon_style);
  }
  is_icon = true;
  if (waiting) {
    // No layer of a partly measured icon is shown.
    pending = true;
    return std::make_unique<LabelNodePendingIcon>();
  }
  return std::make_unique<LabelNodeIcon>(std::move(layers), s.animation_class(), animation);
}

// Takes ownership of the node and returns it unchanged, wrapped, or replaced by a placeholder.
// Raster backgrounds win over the drawn box when a style has both. The caret and the group mark
// apply only to the drawn box.
NodePtr MaybeWrapNodeWithTextBox(const BuildContext& c, NodePtr node, const LabelStyle* style,
                                 bool& pending, std::optional<int32_t> anchor, bool is_group) {
  if (style == nullptr || !style->has_text_box_style()) return node;
  const dive_raved_client::TextBoxStyle& box = style->text_box_style();
  if (box.label_box_raster_size() > 0) {
    std::vector<NinepatchIconLayer> layers;
    for (const IconStyle& icon_style : box.label_box_raster()) {
      IconData data = GetBoundIconDataOrStyleIconData(c.provider, icon_style);
      if (!(data.name && !data.name->empty()) && !data.bytes) {
        // A blank layer keeps the positions of the raster list, as in the icon node.
        layers.emplace_back();
        continue;
      }
      const IconMeasurement* m = LookUpIconMeasurement(c.tracker.IconCache(), data, icon_style);
      if (m == nullptr || m->size == nullptr) {
        // The content waits for its background.
        pending = true;
        // The node is still owned by this function, so returning here discards the finished
        // content; a later build has to make it again.
        return std::make_unique<LabelNodePendingIcon>();
      }
      const Vec2f size{m->size->x(), m->size->y()};
      NinepatchIconLayer layer;
      // Assigns only the IconLayer part and leaves the nine-patch and stretch fields empty.
      // Without regions in the measurement the layer stays a plain one.
      static_cast<IconLayer&>(layer) =
          BuildIconLayerForLabelNode(size, icon_style, std::move(data));
      if (m->nine_patch_regions != nullptr) {
        // The scale must equal the layer's own, which comes from the same call: the layout
        // multiplies the child's size by the layer's scale and compares it with these regions.
        layer.nine_patch = MakeNinePatch(size, *m->nine_patch_regions, GetIconScale(icon_style));
      }
      c.provider.ApplyIconHighlightColorData(layer, icon_style);
      layers.push_back(std::move(layer));
    }
    return std::make_unique<LabelNodeNinepatchIcon>(std::move(node), std::move(layers));
  }
  std::optional<CaretParams> caret;
  // No anchor means no caret. Single elements and secondary groups are passed without one.
  if (anchor) {
    caret = CaretParams{*anchor, box.caret_height(), box.caret_height_corner(),
                        box.caret_corner_offset_distance(), c.options.center_corner_carets()};
  }
  return std::make_unique<LabelNodeTextBox>(std::move(node), box, caret, is_group);
}

// Joins the visible elements of one line, each optionally in its own box. Elements without a style
// or a node are skipped, and a line with none left is null, so no empty line takes up room.
NodePtr BuildLabelNodeLine(const BuildContext& c, const LabelStyle* group_style,
                           const std::vector<const LabelElement*>& elements,
                           const std::optional<SelectedStateStyle>& selected_state_style,
                           const std::optional<SelectedLabelStyle>& selected_label_style,
                           bool selected, bool& pending, const LabelStyle* title, bool primary) {
  std::vector<NodePtr> nodes;
  for (const LabelElement* element : elements) {
    const LabelStyle* base = GetBaseLabelElementStyle(c.tracker, c.owner, c.style_id, c.epoch,
                                                      c.zoom, c.fingerprint, *element);
    if (base == nullptr) continue;
    const LabelStyle* sel = nullptr;
    // An unselected element is judged by its base style alone and keeps a null selected style.
    if (!selected) {
      if (base->off()) continue;
    } else {
      sel = GetLabelElementLabelStyle(c.tracker, selected_state_style, selected_label_style,
                                      c.owner, c.style_id, c.epoch, c.zoom, c.fingerprint, *element,
                                      true, title, primary);
      // A hidden base shows only through a visible selected style.
      if (base->off() && (sel == nullptr || sel->off())) continue;
    }
    bool is_icon = false;
    NodePtr node =
        BuildLabelNodeForLabelElement(c, *base, sel, *element, selected, is_icon, pending);
    if (node == nullptr) continue;
    // The box is taken from the selected style whenever there is one, so a selected style without
    // a box also drops the base's box. A background that is not measured yet raises the same
    // pending flag as an icon.
    nodes.push_back(MaybeWrapNodeWithTextBox(c, std::move(node), sel != nullptr ? sel : base,
                                             pending, std::nullopt, false));
  }
  if (nodes.empty()) return nullptr;
  float spacing = 0;
  dive_raved_client::LabelStyle_LabelElementDirection direction{};
  // Spacing and direction need both a group style and the option. A selected label has no group
  // style and so gets spacing 0 and the default direction.
  if (group_style != nullptr && c.options.measure_group_styles()) {
    if (group_style->has_inter_element_horizontal_padding()) {
      // Padding is stored in eighths: 12 becomes 1.5.
      spacing = static_cast<float>(group_style->inter_element_horizontal_padding()) * 0.125f;
    }
    if (group_style->has_label_element_direction()) {
      direction = group_style->label_element_direction();
    }
  }
  return std::make_unique<LabelNodeLine>(std::move(nodes), spacing, direction);
}

// Splits a group into lines, builds them and wraps the result in the group's box. With
// pending_allowed false, a single waiting line makes the whole group null; otherwise the
// placeholder is kept. The anchor is passed on only for the box's caret.
NodePtr BuildLabelNodeGroup(const BuildContext& c, const LabelGroup& group, bool selected,
                            bool primary, bool pending_allowed, std::optional<int32_t> anchor) {
  // Found over all the group's elements, since each line sees only its own.
  const LabelStyle* title =
      GetTextTitleStyle(c.tracker, c.owner, c.style_id, c.epoch, c.zoom, c.fingerprint,
                        zvk::AnySpan<const LabelElement>(group.element()));
  std::optional<SelectedStateStyle> selected_state_style;
  std::optional<SelectedLabelStyle> selected_label_style;
  if (c.selected_state) {
    selected_state_style = c.selected_state->selected_state_style;
    selected_label_style = c.selected_state->selected_label_style;
  }
  // A selected label ignores the group's own style.
  const LabelStyle* group_style =
      selected ? nullptr
               : GetLabelGroupLabelStyle(c.tracker, c.owner, c.style_id, c.epoch, c.zoom,
                                         c.fingerprint, group);
  // A group style that is off hides every element, whatever their own styles say.
  if (group_style != nullptr && group_style->off()) return nullptr;

  // A selected primary group with a selected style shows at most one icon.
  const bool one_icon = selected && primary && (selected_state_style || selected_label_style);
  bool kept_icon = false;
  std::vector<NodePtr> lines;
  std::vector<const LabelElement*> current;
  bool refused = false;
  // Builds the collected elements as a line and empties the list for the next one. It does nothing
  // on an empty list, so a break on the first element makes no blank line.
  const auto close_line = [&] {
    if (current.empty()) return;
    bool line_pending = false;
    NodePtr line = BuildLabelNodeLine(c, group_style, current, selected_state_style,
                                      selected_label_style, selected, line_pending, title, primary);
    current.clear();
    if (line_pending && !pending_allowed) {
      // Only noted here; the group is rejected after the loop, even if other lines were complete.
      refused = true;
    } else if (line != nullptr) {
      lines.push_back(std::move(line));
    }
  };
  for (const LabelElement& element : group.element()) {
    // Anything without text counts as an icon. The first is kept and later ones are skipped before
    // their line break is looked at, so a dropped icon does not start a line.
    if (one_icon && !element.has_text()) {
      if (kept_icon) continue;
      kept_icon = true;
    }
    // The break comes before the element that carries it: A, B with a break, C gives the lines A
    // and B C.
    if (element.line_break()) close_line();
    current.push_back(&element);
  }
  // The last line has no break after it and must be closed here, or its elements would be lost.
  close_line();
  if (refused || lines.empty()) return nullptr;
  std::optional<int32_t> animation_class;
  // The group style is null for a selected label, which therefore carries no animation class at
  // group level.
  if (group_style != nullptr && group_style->has_animation_class()) {
    animation_class = group_style->animation_class();
  }
  NodePtr node = std::make_unique<LabelNodeGroup>(std::move(lines), group.justification(),
                                                  animation_class, nullptr);
  // A background still waiting for its measurement shows the placeholder even here.
  bool background_pending = false;
  // This flag is local and not looked at again, so a waiting group background does not count
  // against pending_allowed.
  return MaybeWrapNodeWithTextBox(c, std::move(node), group_style, background_pending, anchor,
                                  true);
}

}  // namespace

// Data bound to the label wins over the style. The fallback sets the name even when the style's
// URL is empty, which is why callers test for an empty name and not just a missing one.
IconData GetBoundIconDataOrStyleIconData(const DataBoundValueProvider& provider,
                                         const IconStyle& style) {
  if (std::optional<IconData> bound = provider.GetIconData(style)) return *std::move(bound);
  IconData data;
  data.name = style.icon_url();
  return data;
}

// Describes the icon as it was measured: scale plus either a name with optional width and height,
// or the identifier of its bytes. An icon with neither has no key.
std::optional<IconMeasurementKey> CreateIconMeasurementKey(const IconData& data,
                                                           const IconStyle& style) {
  IconMeasurementKey key;
  key.scale = GetIconScale(style);
  // A NaN is unequal even to itself and so cannot serve as part of a lookup key.
  if (!std::isfinite(key.scale)) return std::nullopt;
  // The name goes first when both are present. Size overrides enter the key only for named icons.
  if (data.name) {
    key.icon_url = *data.name;
    // Whole numbers on the wire: always finite.
    if (style.has_icon_width()) key.width = static_cast<float>(style.icon_width());
    if (style.has_icon_height()) key.height = static_cast<float>(style.icon_height());
  } else if (data.bytes) {
    key.data_key = data.bytes->second;
  } else {
    return std::nullopt;
  }
  return key;
}

// Null covers an empty name, data that yields no key and a measurement that is not in the cache;
// callers in the builder treat them all as still waiting.
const IconMeasurement* LookUpIconMeasurement(const IconMeasurementCache& cache,
                                             const IconData& data, const IconStyle& style) {
  if (data.name && data.name->empty()) return nullptr;
  const std::optional<IconMeasurementKey> key = CreateIconMeasurementKey(data, style);
  return key ? cache.Get(*key) : nullptr;
}

// Copies the style's overrides only where they are set, so a padding or size of 0 stays distinct
// from none. The data is taken by value so that its strings can be moved into the layer.
IconLayer BuildIconLayerForLabelNode(Vec2f size, const IconStyle& style, IconData data) {
  IconLayer layer;
  layer.size = size;
  if (style.has_highlight_color_rgb()) layer.highlight_color = style.highlight_color_rgb();
  if (style.has_color_filter_argb()) layer.color_filter = style.color_filter_argb();
  layer.scale = GetIconScale(style);
  if (style.has_icon_width()) layer.width_override = style.icon_width();
  if (style.has_icon_height()) layer.height_override = style.icon_height();
  if (style.has_icon_padding_top()) layer.padding_top = style.icon_padding_top();
  if (style.has_icon_padding_bottom()) layer.padding_bottom = style.icon_padding_bottom();
  if (style.has_icon_padding_left()) layer.padding_left = style.icon_padding_left();
  if (style.has_icon_padding_right()) layer.padding_right = style.icon_padding_right();
  // The first source with content wins: the name, then the bytes, then the style's URL. Only one
  // of URL and bytes is filled.
  if (data.name && !data.name->empty()) {
    layer.icon_url = std::move(*data.name);
  } else if (data.bytes && !data.bytes->first.empty()) {
    layer.icon_data = std::move(data.bytes->first);
  } else {
    layer.icon_url = style.icon_url();
  }
  return layer;
}

// Lists the placements to try for the secondary group, best first: the preferred one, the one in
// the render operation, then those in the style. Duplicates keep their first place, so preferred
// A, own B and style A, C give A, B, C. The list is never empty.
std::vector<Alignment>
GetSecondaryGroupAlignments(const RenderOpInfo& info, const StyleTracker& tracker,
                            const LabelingParams& params, std::optional<Alignment> preferred,
                            int style_id, const EpochResourcesIdentifier& epoch, float zoom) {
  std::vector<Alignment> out;
  const auto add = [&out](Alignment a) {
    for (Alignment seen : out) {
      if (seen == a) return;
    }
    out.push_back(a);
  };
  if (preferred) add(*preferred);
  const LabelGroup* secondary = info.GetSecondaryGroup();
  // The operation's placement counts only if it states a justification or a relative position;
  // otherwise mere defaults would rank ahead of the style's positions.
  if (secondary != nullptr &&
      (secondary->has_justification() || info.HasSecondaryRelativePosition())) {
    add(Alignment(GetHorizontalAlignmentFromJustification(secondary->justification()),
                  GetFullAlignmentFromTiePointPosition(info.GetSecondaryRelativePosition())));
  }
  const LabelStyle* style = GetOverallLabelStyle(
      tracker, params.selected_state, info.label_candidate_bundle_id(), style_id, epoch, zoom,
      info.feature_id().second, IsLabelSelected(params.selected_state, info), info);
  if (style != nullptr) {
    for (const auto& position : style->secondary_group_positions()) {
      add(Alignment(GetHorizontalAlignmentFromJustification(position.justification()),
                    GetFullAlignmentFromTiePointPosition(position.secondary_tie_point())));
    }
  }
  // A label without any stated placement still gets one entry, so callers can take the first
  // without a check.
  if (out.empty()) out.push_back(kDefaultSecondaryAlignment);
  return out;
}

// Builds the tree for a label at a point. It settles the overall style first, because that can
// change the anchor, then chooses what stands as the primary group, and adds the secondary group
// last. Without a primary node there is no label, even if a secondary group exists.
std::unique_ptr<LabelNodeLabel>
BuildPointLabelNodeFromLabelRenderOpInfo(const RenderOpInfo& info, const LabelingParams& params,
                                         const EpochResourcesIdentifier& epoch,
                                         bool has_secondary_group, const Alignment& alignment) {
  const LabelGroup* primary_group = info.GetPrimaryGroup();
  if (primary_group == nullptr || !info.HasPointPosition()) return nullptr;
  const BuildContext c = ContextForInfo(info, params, epoch, params.selected_state);
  int32_t anchor = info.GetPointPosition().anchor_point();
  // The base gap is one unit divided by the projection scale: scale 2 gives 0.5. A scale of 0 or
  // less gives 1 and avoids the division.
  float padding = params.projection_scale > 0 ? 1 / params.projection_scale : 1;
  Vec2f offset{0, 0};
  bool world_aligned = false;

  const bool selected = IsLabelSelected(params.selected_state, info);
  const auto elements = info.GetPrimaryElements();
  const bool first_is_text = !elements.empty() && elements[0].has_text();
  // With options `selected_colours_only` a selected text label keeps its normal overall style.
  const bool style_selected = selected && !(c.options.selected_colours_only() && first_is_text);
  // Wrapped in a lambda because the lookup may run twice, with and without selection.
  const auto overall = [&](bool as_selected) {
    return GetOverallLabelStyle(c.tracker, params.selected_state, c.owner, c.style_id, epoch,
                                c.zoom, c.fingerprint, as_selected, info);
  };
  const LabelStyle* style = overall(style_selected);

  std::optional<LabelGroup> injected;
  const SelectedStateBundle* state = params.selected_state ? &*params.selected_state : nullptr;
  if (selected && state != nullptr && state->selected_state_style &&
      ShouldInjectSelectedPinIcon(info, state->selected_label, style)) {
    // The injected group holds one element that carries just a style id. Having no text, it is
    // built as an icon.
    injected.emplace();
    injected->add_element()->set_multi_zoom_style_id(
        static_cast<int64_t>(state->selected_state_style->non_text_element));
    // The pin replaces the text, so the exception for text labels no longer applies and the
    // selected overall style is fetched after all. This must precede the reads of anchor, offset
    // and padding below.
    if (!style_selected) style = overall(true);
  }

  if (style != nullptr) {
    // Has to be settled before the groups are built, since the anchor also decides where the caret
    // of the group's box goes.
    if (style->has_primary_group_anchor_point()) anchor = style->primary_group_anchor_point();
    // One component is enough to replace the whole offset; both are stored in eighths, so 12 and
    // -4 become 1.5 and -0.5.
    if (style->has_anchor_offset_x() || style->has_anchor_offset_y()) {
      offset = {static_cast<float>(style->anchor_offset_x()) * 0.125f,
                static_cast<float>(style->anchor_offset_y()) * 0.125f};
    }
    if (style->has_inter_group_padding()) {
      // Added to the base gap, not put in its place: 16 eighths at scale 2 give 0.5 + 2 = 2.5.
      padding += static_cast<float>(style->inter_group_padding()) * 0.125f;
    }
    // A label with an orientation of its own is not aligned this way, whatever the style asks for.
    world_aligned = style->projection_behavior() == 2 && !info.orientation().has_value();
  }

  const LabelGroup* secondary_group = info.GetSecondaryGroup();
  const bool wants_secondary = has_secondary_group && secondary_group != nullptr;
  NodePtr primary;
  NodePtr secondary;
  bool secondary_in_primary = false;
  // The cases go from most to least specific, and the first match wins: an injected pin, light
  // selection with a secondary group, a selected icon in place of text, and last the label's own
  // primary group.
  if (injected) {
    primary = BuildLabelNodeGroup(c, *injected, selected, true, true, anchor);
  } else if (selected && state != nullptr && state->selected_label.light_selection() &&
             wants_secondary) {
    // No pin: the secondary group stands in for the primary one.
    primary = BuildLabelNodeGroup(c, *secondary_group, true, true, true, std::nullopt);
    // Keeps the same group from being built a second time as the secondary one.
    secondary_in_primary = true;
  } else if (selected && state != nullptr && state->selected_label_style && first_is_text) {
    // The label's text gives way to the selected icon.
    bool is_icon = false, pending = false;
    // The default element has no text, which leads to the icon branch. The selected icon's style
    // is passed as the base style, so no separate selected style is needed. The pending flag is
    // not looked at: a placeholder is accepted as the primary node.
    primary =
        BuildLabelNodeForLabelElement(c, state->selected_label_style->non_text_element, nullptr,
                                      LabelElement::default_instance(), true, is_icon, pending);
  } else {
    primary = BuildLabelNodeGroup(c, *primary_group, selected, true, true, anchor);
  }
  if (primary == nullptr) return nullptr;
  if (!secondary_in_primary && wants_secondary) {
    // A secondary group that yields no node leaves this null, and the label is built without it.
    secondary = BuildLabelNodeGroup(c, *secondary_group, selected, false, true, std::nullopt);
  }

  const dive_raved_client::DepthAlphaStyle* depth =
      GetDepthAlphaStyle(c.tracker, c.owner, c.style_id, epoch, c.zoom, info.style_reference());
  std::optional<int32_t> animation_class;
  if (style != nullptr && style->has_animation_class()) animation_class = style->animation_class();
  return std::make_unique<LabelNodeLabel>(
      std::move(primary), std::move(secondary),
      static_cast<dive_raved_client::AbsoluteLabelPosition_AnchorPoint>(anchor), offset,
      GetTiePointPositionFromAlignment(alignment), padding, world_aligned, animation_class, nullptr,
      depth);
}

// Builds a callout's tree without any selection. Unlike a point label, it does not accept
// placeholders for icons inside its groups: a waiting primary group means no callout for now, a
// waiting secondary group is just left out.
std::unique_ptr<LabelNodeLabel>
BuildCalloutLabelNode(CalloutCandidateId id, const LabelRenderOp& op,
                      dive_raved_client::AbsoluteLabelPosition_AnchorPoint anchor,
                      Vec2f anchor_offset, const CalloutParams& params,
                      const EpochResourcesIdentifier& epoch) {
  // The context keeps a reference to this local provider, so it has to be declared first and live
  // as long as the context.
  const DataBoundValueProvider provider(&op.data_bound_value(), LabelCandidateId(0), false);
  const BuildContext c{*params.style_tracker,
                       *params.options,
                       id,
                       params.config_set_id,
                       epoch,
                       params.zoom,
                       {},
                       provider,
                       kNoSelection};
  const LabelStyle* style =
      GetOverallLabelStyleForCallout(c.tracker, id, c.style_id, epoch, c.zoom, op);
  // The caller's offset holds unless the style gives at least one component of its own, which then
  // replaces both.
  Vec2f offset = anchor_offset;
  float padding = 0;
  bool world_aligned = false;
  if (style != nullptr) {
    if (style->has_anchor_offset_x() || style->has_anchor_offset_y()) {
      offset = {static_cast<float>(style->anchor_offset_x()) * 0.125f,
                static_cast<float>(style->anchor_offset_y()) * 0.125f};
    }
    // Here the style's padding stands alone instead of being added to a base gap: 16 eighths give
    // 2, a style without the field gives 1, and no style at all gives 0.
    padding = style->has_inter_group_padding()
                  ? static_cast<float>(style->inter_group_padding()) * 0.125f
                  : 1;
    world_aligned = style->projection_behavior() == 2;
  }
  // The fourth argument marks the primary group and the fifth refuses pending icons.
  NodePtr primary = BuildLabelNodeGroup(c, op.primary(), false, true, false, anchor);
  if (primary == nullptr) return nullptr;
  NodePtr secondary;
  // Used when there is no secondary group whose justification and position could say otherwise.
  Alignment alignment = kInitialAlignment;
  if (op.has_secondary()) {
    secondary = BuildLabelNodeGroup(c, op.secondary(), false, false, false, std::nullopt);
    alignment = Alignment(GetHorizontalAlignmentFromJustification(op.secondary().justification()),
                          GetFullAlignmentFromTiePointPosition(op.secondary_relative_position()));
  }
  std::optional<int32_t> animation_class;
  if (style != nullptr && style->has_animation_class()) animation_class = style->animation_class();
  return std::make_unique<LabelNodeLabel>(std::move(primary), std::move(secondary), anchor, offset,
                                          GetTiePointPositionFromAlignment(alignment), padding,
                                          world_aligned, animation_class, nullptr, nullptr);
}

// Builds a label that follows a line, from exactly one primary element and without groups or a
// box. The is_icon output is meaningful only when a label is returned, because early exits leave
// it untouched.
std::unique_ptr<LineLabelNodeLabel>
BuildLineLabelNodeFromLabelRenderOpInfo(const RenderOpInfo& info, const LabelingParams& params,
                                        const EpochResourcesIdentifier& epoch, bool& is_icon) {
  const auto elements = info.GetPrimaryElements();
  if (!info.HasLinePosition() || elements.size() != 1) return nullptr;
  // Line labels ignore the selection, so the context gets the shared empty one and the style
  // lookup below is told the element is not selected.
  const BuildContext c = ContextForInfo(info, params, epoch, kNoSelection);
  const LabelElement& element = elements[0];
  const LabelStyle* style =
      GetLabelElementLabelStyle(c.tracker, std::nullopt, std::nullopt, c.owner, c.style_id, epoch,
                                c.zoom, c.fingerprint, element, false, nullptr, true);
  if (style == nullptr || style->off()) return nullptr;
  const dive_raved_client::DepthAlphaStyle* depth =
      GetDepthAlphaStyle(c.tracker, c.owner, c.style_id, epoch, c.zoom, info.style_reference());
  // A line label with an unmeasured icon is built with the placeholder.
  bool pending = false;
  NodePtr node =
      BuildLabelNodeForLabelElement(c, *style, nullptr, element, false, is_icon, pending);
  if (node == nullptr) return nullptr;
  return std::make_unique<LineLabelNodeLabel>(std::move(node), depth);
}

}  // namespace vuvizar::labeler
