/*
 * Turns the measured leaves of a label tree into placed elements, collision-style bounds and debug
 * lines. Text, icon and placeholder leaves follow the same pattern: sizes are settled apart from
 * position, and emission, bounds and debug output then read top_left_, so a leaf must be
 * positioned before any of them is called. Emission appends to the caller's PlacedLabel, so the
 * order of calls is the order of elements. The emitted box and the collected bounds agree for
 * icons and placeholders, but a text's bounds also cover its outline and overhangs.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_node_leaves.h"

#include "corelib/strings/str_cat.h"

#include <algorithm>
#include <utility>

namespace vuvizar::labeler {

namespace {

// Font flag bits.
constexpr int32_t kBold = 1;
// Independent of the weight bits; the LabelNodeText constructor reads it separately.
constexpr int32_t kItalic = 2;
constexpr int32_t kMedium = 8;

// Bold wins when both weight bits are set: flags 9 give bold, flags 10 give medium with italic set
// elsewhere.
TextDescription_FontWeight WeightFromFlags(int32_t flags) {
  if (flags & kBold) return TextDescription_FontWeight_FONT_WEIGHT_BOLD;
  if (flags & kMedium) return TextDescription_FontWeight_FONT_WEIGHT_MEDIUM;
  return TextDescription_FontWeight_FONT_WEIGHT_REGULAR;
}

// The element belongs to the label. It has bounds but no content, and a caller that adds none
// leaves it as a bare box.
PlacedElement& AddElement(Vec2f top_left, Vec2f size, PlacedLabel& label) {
  PlacedElement* element = label.add_elements();
  SetBoundingBoxFromTopLeftAndSize(top_left, size, *element->mutable_bounds());
  return *element;
}

std::vector<std::string> LeafDebugLines(const char* title, Vec2f size, Vec2f top_left) {
  return {title, DebugSizeLine(size), DebugTopLeftLine(top_left)};
}

}  // namespace

// A percentage of 120 gives 1.2. The default applies to an absent value, not to a present 0, which
// gives a multiplier of 0.
float GetLineHeightMultiplier(const dive_raved_client::FontStyle& font) {
  if (!font.has_text_leading_percent()) return 1.0f;
  return static_cast<float>(font.text_leading_percent()) * 0.01f;
}

// Two sizes are kept: a text measured at 30 x 10 with multiplier 1.2 takes 30 x 12 in the layout,
// while the measured size stays 30 x 10. The animation is stored as a pointer and not owned, so it
// must stay valid until the leaf is emitted.
LabelNodeText::LabelNodeText(std::string text, int32_t font_size, int32_t tracking_permille,
                             int32_t text_flags, int32_t outline_width, uint32_t text_color,
                             float line_height_multiplier, uint32_t outline_color,
                             Vec2f measured_size, float baseline_offset, float top_overhang,
                             float bottom_overhang, std::optional<int32_t> animation_class,
                             const dive_raved_client::Animation* animation)
    : text_(std::move(text)), font_size_(font_size), tracking_permille_(tracking_permille),
      font_weight_(WeightFromFlags(text_flags)), italic_((text_flags & kItalic) != 0),
      outline_width_(outline_width), text_color_(text_color), outline_color_(outline_color),
      baseline_offset_(baseline_offset), animation_class_(animation_class), animation_(animation),
      layout_size_{measured_size.x, measured_size.y * line_height_multiplier},
      measured_size_(measured_size), top_overhang_(top_overhang),
      bottom_overhang_(bottom_overhang) {}

// Zero tracking, outline width and colors are left unset, so a color of 0 cannot be told from no
// color in the output. The size written here is the measured one, without the line height
// multiplier that the element's bounds include.
void LabelNodeText::PopulatePlacedText(PlacedText& placed) const {
  TextDescription* description = placed.mutable_text_description();
  description->set_text(text_);
  description->set_font_size(static_cast<float>(font_size_));
  description->set_font_weight(font_weight_);
  if (italic_) description->set_italic(true);
  if (tracking_permille_ != 0) description->set_tracking(tracking_permille_);
  if (outline_width_ != 0) description->set_outline_width_eighths(outline_width_);
  if (text_color_ != 0) placed.set_color(text_color_);
  if (outline_color_ != 0) placed.set_outline_color(outline_color_);
  placed.set_vertical_offset(baseline_offset_);
  Vector2D* size = placed.mutable_measured_size();
  size->set_x(measured_size_.x);
  size->set_y(measured_size_.y);
}

void LabelNodeText::EmitPlacedElements(const PlacedLabelContext& context,
                                       PlacedLabel& label) const {
  PlacedElement& element = AddElement(top_left_, layout_size_, label);
  PopulatePlacedText(*element.mutable_text());
  SetAnimationIndex(context, animation_, element);
}

// Grows the layout box by half the outline on each side and by the overhangs above and below. With
// top left (0, 0), layout 30 x 12, half outline 1 and overhangs 2 and 3, the box starts at (-1,
// -3) and measures 32 x 19, so it ends at y 16.
void LabelNodeText::CollectPerElementBounds(BoundingBoxes& bounds) const {
  const float hw = GetHalfOutlineWidth();
  SetBoundingBoxFromTopLeftAndSize(
      {top_left_.x - hw, top_left_.y - hw - top_overhang_},
      {layout_size_.x + 2 * hw, layout_size_.y + top_overhang_ + bottom_overhang_ + 2 * hw},
      *bounds.Add());
}

std::vector<std::string> LabelNodeText::GetDebugStringLines() const {
  std::vector<std::string> lines = LeafDebugLines("+- Text", layout_size_, top_left_);
  lines.push_back(KVTx_corex::StrCat(kDebugIndent, "+- String: \"", text_, "\""));
  return lines;
}

// The URL takes precedence over inline data. A layer with neither leaves `out` untouched, without
// even a scale. When `full` is false, size overrides and padding are omitted, but scale and colors
// are still written.
void PopulateIconLayer(const IconLayer& layer, bool full, PlacedIcon_IconLayer& out) {
  if (!layer.icon_url.empty()) {
    out.mutable_description()->set_icon_layer_url(layer.icon_url);
  } else if (!layer.icon_data.empty()) {
    out.mutable_description()->set_icon_layer_data(layer.icon_data);
  } else {
    return;
  }
  out.set_icon_scale(layer.scale);
  if (full) {
    // Tests presence, not value, so an override of 0 is written.
    if (layer.width_override) out.set_width(*layer.width_override);
    if (layer.height_override) out.set_height(*layer.height_override);
  }
  if (layer.color_filter) out.set_color_filter_argb(*layer.color_filter);
  if (layer.highlight_color) out.set_highlight_color_rgb(*layer.highlight_color);
  if (full) {
    if (layer.padding_top) out.set_padding_top(*layer.padding_top);
    if (layer.padding_bottom) out.set_padding_bottom(*layer.padding_bottom);
    if (layer.padding_left) out.set_padding_left(*layer.padding_left);
    if (layer.padding_right) out.set_padding_right(*layer.padding_right);
  }
}

LabelNodeIcon::LabelNodeIcon(std::vector<IconLayer> layers, std::optional<int32_t> animation_class,
                             const dive_raved_client::Animation* animation)
    : layers_(std::move(layers)), animation_class_(animation_class), animation_(animation) {
  // Width and height are maximized separately, so layers of 20 x 10 and 8 x 30 give 20 x 30, a
  // size no single layer has. The loop must read the member, because the parameter has been moved
  // from.
  for (const IconLayer& layer : layers_) {
    size_.x = std::max(size_.x, layer.size.x);
    size_.y = std::max(size_.y, layer.size.y);
  }
}

void LabelNodeIcon::PopulatePlacedIcon(PlacedIcon& placed) const {
  // Adds an entry for each layer before filling it, so a layer without URL or data still holds its
  // place and the indices match layers_.
  for (const IconLayer& layer : layers_) PopulateIconLayer(layer, true, *placed.add_layers());
}

void LabelNodeIcon::EmitPlacedElements(const PlacedLabelContext& context,
                                       PlacedLabel& label) const {
  PlacedElement& element = AddElement(top_left_, size_, label);
  PopulatePlacedIcon(*element.mutable_icon());
  SetAnimationIndex(context, animation_, element);
}

void LabelNodeIcon::CollectPerElementBounds(BoundingBoxes& bounds) const {
  SetBoundingBoxFromTopLeftAndSize(top_left_, size_, *bounds.Add());
}

std::vector<std::string> LabelNodeIcon::GetDebugStringLines() const {
  std::vector<std::string> lines = LeafDebugLines("+- Icon", size_, top_left_);
  if (!layers_.empty()) {
    lines.push_back(KVTx_corex::StrCat(kDebugIndent, "+- Layers"));
    for (const IconLayer& layer : layers_) {
      // Inline bytes are replaced by a marker to keep the debug string printable.
      lines.push_back(
          KVTx_corex::StrCat(kDebugIndent, kDebugIndent, "+- ",
                             layer.icon_data.empty() ? layer.icon_url : "<binary data>"));
    }
  }
  return lines;
}

// Emits bounds alone, so the space is reserved with neither icon nor text. The context is ignored,
// and no animation index is set.
void LabelNodePendingIcon::EmitPlacedElements(const PlacedLabelContext&, PlacedLabel& label) const {
  AddElement(top_left_, kPendingIconSize, label);
}

void LabelNodePendingIcon::CollectPerElementBounds(BoundingBoxes& bounds) const {
  SetBoundingBoxFromTopLeftAndSize(top_left_, kPendingIconSize, *bounds.Add());
}

std::vector<std::string> LabelNodePendingIcon::GetDebugStringLines() const {
  return LeafDebugLines("+- PendingIcon", kPendingIconSize, top_left_);
}

}  // namespace vuvizar::labeler
