/*
 * Lays out and emits two kinds of label background, a stretched raster image and a drawn text box,
 * each wrapped around one child node. Sizes flow up: a node asks the child for its layout size,
 * adds its own stretch, padding, shadow or caret, and caches the result. Positions flow down:
 * SetTopLeft stores the corner and hands the child a shifted one. Emission adds the background
 * element before the child's own, using the stored corner and cached size, so SetTopLeft has to
 * come first. The stretch results and the content offset are by-products of the size computation.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_node_backgrounds.h"

#include "corelib/strings/str_cat.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vuvizar::labeler {

namespace {

using Ranges = std::vector<std::pair<int32_t, int32_t>>;

Ranges ReadPairs(const KVTx_proto2::RepeatedField<int32_t>& values) {
  Ranges ranges;
  ranges.reserve(static_cast<size_t>(values.size() / 2));
  // The test on i + 1 drops an unpaired last value: 3, 10, 20 gives the single range (3, 10).
  for (int i = 0; i + 1 < values.size(); i += 2)
    ranges.emplace_back(values.Get(i), values.Get(i + 1));
  return ranges;
}

int32_t TotalLength(const Ranges& ranges) {
  int64_t total = 0;
  // Each difference is taken in 64 bits, so neither it nor the running sum wraps before the final
  // narrowing.
  for (const auto& [start, end] : ranges) total += static_cast<int64_t>(end) - start;
  return static_cast<int32_t>(total);
}

struct AxisStretch {
  int32_t length = 0;
  int32_t content = 0;
  std::vector<int32_t> lengths;
};

// One axis of the stretch, in image pixels: only the stretchable ranges grow, each by the same
// ratio rounded up to whole pixels, until `need` fits the content box. An axis whose ranges
// all have length 0 has nothing to stretch and keeps its size.
AxisStretch StretchAxis(float need, int32_t content_length, int32_t stretchable,
                        const Ranges& ranges, int32_t image_length, int32_t content_position) {
  AxisStretch out;
  double ratio = 1;
  // A zero stretchable length would be a division by zero below; the ratio then stays 1 and the
  // axis keeps its size.
  if (!ranges.empty() && stretchable != 0) {
    // A child smaller than the content box gives a negative difference, which is clamped to 0, so
    // an image never shrinks. With need 50, content 30 and stretchable 20, extra is 20 and the
    // ratio is (20 + 20) / 20 = 2.
    const int32_t extra =
        std::max(0, static_cast<int32_t>(need - static_cast<float>(content_length)));
    ratio = static_cast<double>(extra + stretchable) / stretchable;
  }
  out.length = image_length;
  out.lengths.reserve(ranges.size());
  for (const auto& [start, end] : ranges) {
    const int32_t len = end - start;
    // Rounding up per range can add slightly more than was asked, never less than the ratio
    // demands. Ranges of 3 and 7 at ratio 1.5 become 5 and 11, a growth of 6 where the extra was
    // 5.
    const auto grow = static_cast<int32_t>(std::ceil(ratio * len) - len);
    out.lengths.push_back(len + grow);
    out.length += grow;
  }
  // A child that fills the content box starts at its origin. A smaller one is centred in it:
  // content 30 at position 5 with need 20 gives (30 - 20) / 2 + 5 = 10.
  out.content = need >= static_cast<float>(content_length)
                    ? content_position
                    : static_cast<int32_t>((static_cast<float>(content_length) - need) * 0.5f +
                                           static_cast<float>(content_position));
  return out;
}

// Appends the element and hands it back through the reference to the pointer. Its bounds are the
// whole layout box; the caller fills in the icon or text box before the child appends its own
// elements, which keeps the background ahead of its content.
void AddBackgroundElement(const PlacedLabelContext& context, Vec2f top_left, Vec2f size,
                          const LabelNode& child, PlacedLabel& label, PlacedElement*& element) {
  element = label.add_elements();
  SetBoundingBoxFromTopLeftAndSize(top_left, size, *element->mutable_bounds());
  // A background animates with what it holds.
  SetAnimationIndex(context, child.GetAnimation(), *element);
}

}  // namespace

NinePatch MakeNinePatch(Vec2f measured_size, const NinePatchRegions& regions, float s) {
  NinePatch np;
  // The casts cut off fractions: a measured width of 25 at scale 2.5 is 62.5 and is stored as 62.
  np.image_width = static_cast<int32_t>(s * measured_size.x);
  np.image_height = static_cast<int32_t>(s * measured_size.y);
  np.stretch_regions_x = ReadPairs(regions.horizontal_stretch_ranges());
  np.stretch_regions_y = ReadPairs(regions.vertical_stretch_ranges());
  // Summed once here, because the layout needs the totals as the divisor of the stretch ratio.
  np.stretchable_width = TotalLength(np.stretch_regions_x);
  np.stretchable_height = TotalLength(np.stretch_regions_y);
  const BoundingBox2D& content = regions.content_bounds();
  np.content_width = static_cast<int32_t>(s * content.size().x());
  np.content_height = static_cast<int32_t>(s * content.size().y());
  np.content_x = static_cast<int32_t>(s * content.top_left().x());
  np.content_y = static_cast<int32_t>(s * content.top_left().y());
  return np;
}

LabelNodeNinepatchIcon::LabelNodeNinepatchIcon(std::unique_ptr<LabelNode> child,
                                               std::vector<NinepatchIconLayer> layers)
    : child_(std::move(child)), layers_(std::move(layers)) {}

// Gives the largest extent over the layers on each axis. Although const, it writes the mutable
// stretch results and content offset, which placing and emitting read later. The cache is never
// reset, so the child's size must be final at the first call.
Vec2f LabelNodeNinepatchIcon::GetLayoutSize() const {
  if (cached_layout_size_) return *cached_layout_size_;
  const Vec2f child = child_->GetLayoutSize();
  Vec2f size{0, 0}, offset{0, 0};
  for (NinepatchIconLayer& layer : layers_) {
    // A layer without a URL takes no part in the size and gets no stretch result.
    if (layer.icon_url.empty()) continue;
    if (!layer.nine_patch) {
      size.x = std::max(size.x, layer.size.x);
      size.y = std::max(size.y, layer.size.y);
      continue;
    }
    // Stretching works in image pixels, layout in units of 1 / s. With s = 2, a child 30 wide
    // needs 60 pixels, and an image stretched to 80 pixels counts as 40 in the layout.
    const float s = layer.scale;
    const NinePatch& np = *layer.nine_patch;
    AxisStretch x = StretchAxis(child.x * s, np.content_width, np.stretchable_width,
                                np.stretch_regions_x, np.image_width, np.content_x);
    AxisStretch y = StretchAxis(child.y * s, np.content_height, np.stretchable_height,
                                np.stretch_regions_y, np.image_height, np.content_y);
    // The length vectors are moved out of x and y; the scalar fields read afterwards are
    // unaffected.
    layer.stretched = StretchedNinepatchMetadata{
        x.length, y.length, std::move(x.lengths), std::move(y.lengths), x.content, y.content};
    size.x = std::max(size.x, static_cast<float>(x.length) / s);
    size.y = std::max(size.y, static_cast<float>(y.length) / s);
    // The last nine-patch layer places the child.
    offset = {static_cast<float>(x.content) / s, static_cast<float>(y.content) / s};
  }
  // Size and offset are stored together, so a filled cache also means a valid content offset.
  cached_layout_size_ = size;
  content_offset_ = offset;
  return size;
}

void LabelNodeNinepatchIcon::SetTopLeft(Vec2f p) {
  top_left_ = p;
  // Called for its side effect: without it the offset would still be zero on a node that was never
  // measured, and the child would land on the image's corner instead of in its content box.
  GetLayoutSize();  // the content offset comes with the stretch
  child_->SetTopLeft({p.x + content_offset_.x, p.y + content_offset_.y});
}

// Writes stretch sizes only for layers that GetLayoutSize has already stretched, and does not
// trigger that itself. EmitPlacedElements gets the layout size first; another caller has to do the
// same.
void LabelNodeNinepatchIcon::PopulatePlacedIcon(PlacedIcon& placed) const {
  const Vec2f child = child_->GetLayoutSize();
  for (const NinepatchIconLayer& layer : layers_) {
    // The output layer is added before the URL check, so an empty layer leaves an empty entry and
    // the indices on both sides stay equal.
    PlacedIcon_IconLayer* out = placed.add_layers();
    if (layer.icon_url.empty()) continue;
    PopulateIconLayer(layer, false, *out);
    if (layer.nine_patch) {
      const NinePatch& np = *layer.nine_patch;
      NinePatchRegions* regions = out->mutable_nine_patch_regions();
      // Flattens the pairs again, the reverse of ReadPairs: (3, 10), (20, 25) becomes 3, 10, 20,
      // 25.
      for (const auto& [start, end] : np.stretch_regions_x) {
        regions->add_horizontal_stretch_ranges(start);
        regions->add_horizontal_stretch_ranges(end);
      }
      for (const auto& [start, end] : np.stretch_regions_y) {
        regions->add_vertical_stretch_ranges(start);
        regions->add_vertical_stretch_ranges(end);
      }
      SetBoundingBoxFromTopLeftAndSize(
          {static_cast<float>(np.content_x), static_cast<float>(np.content_y)},
          {static_cast<float>(np.content_width), static_cast<float>(np.content_height)},
          *regions->mutable_content_bounds());
    }
    if (layer.stretched) {
      StretchedNinePatch* stretched = out->mutable_stretched_nine_patch();
      for (int32_t v : layer.stretched->stretched_lengths_x)
        stretched->add_horizontal_stretched_sizes(v);
      for (int32_t v : layer.stretched->stretched_lengths_y)
        stretched->add_vertical_stretched_sizes(v);
      stretched->mutable_stretched_size()->set_x(child.x);
      stretched->mutable_stretched_size()->set_y(child.y);
    }
  }
}

void LabelNodeNinepatchIcon::EmitPlacedElements(const PlacedLabelContext& context,
                                                PlacedLabel& label) const {
  PlacedElement* element = nullptr;
  // The GetLayoutSize argument also makes sure the stretch results exist before PopulatePlacedIcon
  // reads them.
  AddBackgroundElement(context, top_left_, GetLayoutSize(), *child_, label, element);
  PopulatePlacedIcon(*element->mutable_icon());
  child_->EmitPlacedElements(context, label);
}

void LabelNodeNinepatchIcon::CollectPerElementBounds(BoundingBoxes& bounds) const {
  SetBoundingBoxFromTopLeftAndSize(top_left_, GetLayoutSize(), *bounds.Add());
}

std::vector<std::string> LabelNodeNinepatchIcon::GetDebugStringLines() const {
  std::vector<std::string> lines{"+- NinepatchIcon", DebugSizeLine(GetLayoutSize()),
                                 DebugTopLeftLine(top_left_)};
  // The heading appears only when there are layers; a blank layer still prints a line, with
  // nothing after the marker.
  if (!layers_.empty()) {
    lines.push_back(KVTx_corex::StrCat(kDebugIndent, "+- Layers"));
    for (const NinepatchIconLayer& layer : layers_) {
      lines.push_back(KVTx_corex::StrCat(kDebugIndent, kDebugIndent, "+- ", layer.icon_url));
    }
  }
  AppendIndented(child_->GetDebugStringLines(), lines);
  return lines;
}

namespace {

// Caret position by anchor point (index 0 unused), plain and with centred corner carets.
constexpr int32_t kCaretByAnchor[10] = {2, 0, 2, 4, 3, 7, 8, 1, 5, 6};
// Differs from the plain table only for anchors 5, 6, 8 and 9: their corner carets 7, 8, 5 and 6
// become the bottom caret 3 or the top caret 1.
constexpr int32_t kCenteredCaretByAnchor[10] = {2, 0, 2, 4, 3, 3, 3, 1, 1, 1};

}  // namespace

LabelNodeTextBox::LabelNodeTextBox(std::unique_ptr<LabelNode> child,
                                   const dive_raved_client::TextBoxStyle& style,
                                   std::optional<CaretParams> caret_params, bool is_group)
    : child_(std::move(child)), fill_color_(style.text_box_fill_color()),
      border_color_(style.text_box_outline_color()),
      border_width_(static_cast<float>(style.text_box_outline_width())),
      drop_shadow_color_(style.has_drop_shadow_color() ? style.drop_shadow_color() : 0x7F000000u),
      drop_shadow_blur_radius_(style.drop_shadow_blur_radius()), caret_params_(caret_params),
      is_group_(is_group) {
  // Minor axis padding goes to top and bottom, major axis padding to left and right, each with its
  // own extra on top.
  padding_.top = style.minor_axis_padding() + style.extra_padding_top();
  padding_.right = style.major_axis_padding() + style.extra_padding_right();
  padding_.bottom = style.minor_axis_padding() + style.extra_padding_bottom();
  padding_.left = style.major_axis_padding() + style.extra_padding_left();
  const int32_t shadow = style.drop_shadow_offset();
  // The vertical shadow offset falls back to the shared one when the style does not set it.
  const int32_t shadow_minor =
      style.has_drop_shadow_offset_minor_axis() ? style.drop_shadow_offset_minor_axis() : shadow;
  // Negative offsets count as 0, so a shadow only ever enlarges the box to the right and
  // downwards.
  drop_shadow_offset_ = {static_cast<float>(std::max(shadow, 0)),
                         static_cast<float>(std::max(shadow_minor, 0))};
  // Must come after padding and shadow offset are set, since the radius is limited by the text box
  // size, which is computed from both.
  corner_radius_ = static_cast<int32_t>(GetCornerRadius(style));
  if (!caret_params_) return;

  const CaretParams& caret = *caret_params_;
  // Values outside 1 to 9 are mapped to index 0, which keeps the table lookups in range.
  const int anchor = caret.anchor_point >= 1 && caret.anchor_point <= 9 ? caret.anchor_point : 0;
  caret_position_ =
      caret.center_corner_carets ? kCenteredCaretByAnchor[anchor] : kCaretByAnchor[anchor];
  if (caret.center_corner_carets) {
    // A caret moved from the corner to the middle of a side needs the label shifted sideways:
    // right for anchors 5 and 8, left for 6 and 9. A caret height of 6 gives 12 or -12.
    const auto h = static_cast<float>(caret.caret_height);
    if (anchor == 5 || anchor == 8) extra_primary_anchor_offset_ = {2 * h, 0};
    if (anchor == 6 || anchor == 9) extra_primary_anchor_offset_ = {-2 * h, 0};
  }
  // The extent is the room the caret takes outside the box. A corner caret takes its offset on
  // both axes, a side caret its height on one axis, and position 0 takes none.
  if (caret_position_ >= 5) {
    const auto offset = static_cast<float>(caret.caret_corner_offset);
    caret_extent_ = {offset, offset};
  } else if (caret_position_ == 1 || caret_position_ == 3) {
    caret_extent_.y = static_cast<float>(caret.caret_height);
  } else if (caret_position_ == 2 || caret_position_ == 4) {
    caret_extent_.x = static_cast<float>(caret.caret_height);
  }
  // A caret on the left or top pushes the box and its content away from it.
  if (caret_position_ == 4 || caret_position_ == 6 || caret_position_ == 8) {
    content_shift_.x = caret_extent_.x;
  }
  if (caret_position_ == 1 || caret_position_ == 5 || caret_position_ == 6) {
    content_shift_.y = caret_extent_.y;
  }
}

// Half the smaller side is floored to whole pixels and then turned into eighths. A 41 by 25 box
// gives floor(12.5) * 8 = 96; a style radius of 32 brings that down to 32 unless the shape type is
// 3.
float LabelNodeTextBox::GetCornerRadius(const dive_raved_client::TextBoxStyle& style) const {
  const Vec2f size = GetTextBoxSize();
  float r = std::floor(std::min(size.x, size.y) * 0.5f) * 8;
  // A pill is rounded by half its smaller side; other shapes by their own radius at most.
  if (style.shape_type() != 3) r = std::min(r, static_cast<float>(style.corner_radius()));
  return r;
}

// Includes the shadow as well as the padding. A 100 by 20 child with 8 left and right, 4 above and
// below and a shadow of 2 gives 118 by 30. Not cached, because the constructor calls it before the
// caret extent is known.
Vec2f LabelNodeTextBox::GetTextBoxSize() const {
  const Vec2f child = child_->GetLayoutSize();
  return {child.x + padding_.left + padding_.right + drop_shadow_offset_.x,
          child.y + padding_.top + padding_.bottom + drop_shadow_offset_.y};
}

// Must not be called before the constructor has set the caret extent, or a size without the caret
// would stay in the cache.
Vec2f LabelNodeTextBox::GetLayoutSize() const {
  if (!cached_layout_size_) {
    const Vec2f box = GetTextBoxSize();
    cached_layout_size_ = Vec2f{box.x + caret_extent_.x, box.y + caret_extent_.y};
  }
  return *cached_layout_size_;
}

void LabelNodeTextBox::SetTopLeft(Vec2f p) {
  top_left_ = p;
  // The shadow falls right and down: the content sits half of it to the right.
  child_->SetTopLeft({p.x + padding_.left + content_shift_.x + drop_shadow_offset_.x * 0.5f,
                      p.y + padding_.top + content_shift_.y});
}

// Strips caret and shadow from the layout box, leaving child plus padding. It applies the same
// shifts as SetTopLeft, so the two must change together. Top left (10, 20), layout 118 by 36, a
// top caret of 6 and a shadow of 2 give (11, 26) to (127, 54).
Rectangle<Vec2f> LabelNodeTextBox::BoxRectangle() const {
  const Vec2f size = GetLayoutSize();
  const Vec2f min{top_left_.x + content_shift_.x + drop_shadow_offset_.x * 0.5f,
                  top_left_.y + content_shift_.y};
  return Rectangle<Vec2f>(min, {min.x + size.x - caret_extent_.x - drop_shadow_offset_.x,
                                min.y + size.y - caret_extent_.y - drop_shadow_offset_.y});
}

void LabelNodeTextBox::PopulatePlacedTextBox(PlacedTextBox& placed) const {
  placed.set_fill_color(fill_color_);
  placed.set_stroke_color(border_color_);
  placed.set_stroke_width(static_cast<int32_t>(border_width_));
  // Eighths become pixels after the cast to float, so 20 gives 2.5 rather than 2. A radius of 0
  // leaves the field unset.
  if (corner_radius_ >= 1) placed.set_corner_radius(static_cast<float>(corner_radius_) / 8);
  SetBoundingBoxFromRectangle(BoxRectangle(), *placed.mutable_bounds());
  // Blur and colour are written only along with a nonzero offset; a style that sets just those two
  // draws no shadow.
  if (drop_shadow_offset_.x != 0 || drop_shadow_offset_.y != 0) {
    placed.set_drop_shadow_offset_x(static_cast<int32_t>(drop_shadow_offset_.x));
    placed.set_drop_shadow_offset_y(static_cast<int32_t>(drop_shadow_offset_.y));
    placed.set_drop_shadow_blur_radius(static_cast<float>(drop_shadow_blur_radius_) * 0.125f);
    placed.set_drop_shadow_color(drop_shadow_color_);
  }
  if (!caret_params_ || caret_position_ == 0) return;
  // The position is used directly as the enum value, so the caret tables must keep to the
  // numbering of PlacedTextBox_Shape.
  placed.set_shape(static_cast<PlacedTextBox_Shape>(caret_position_));
  const CaretParams& caret = *caret_params_;
  if (caret_position_ >= 5) {
    // Corner carets need both measures. If either is 0 the shape is still set, but without
    // dimensions.
    if (caret.caret_height_corner != 0 && caret.caret_corner_offset != 0) {
      placed.set_caret_height(caret.caret_height_corner);
      placed.set_caret_corner_offset_distance(caret.caret_corner_offset);
    }
  } else if (caret.caret_height != 0) {
    placed.set_caret_height(caret.caret_height);
  }
}

void LabelNodeTextBox::EmitPlacedElements(const PlacedLabelContext& context,
                                          PlacedLabel& label) const {
  PlacedElement* element = nullptr;
  // The element's bounds cover caret and shadow too, while the text box inside it carries the bare
  // box.
  AddBackgroundElement(context, top_left_, GetLayoutSize(), *child_, label, element);
  PopulatePlacedTextBox(*element->mutable_text_box());
  if (is_group_) element->set_is_group_background(true);
  child_->EmitPlacedElements(context, label);
}

void LabelNodeTextBox::CollectPerElementBounds(BoundingBoxes& bounds) const {
  // Unlike the nine-patch node, this reports the box without caret and shadow and then lets the
  // child add its own bounds.
  SetBoundingBoxFromRectangle(BoxRectangle(), *bounds.Add());
  child_->CollectPerElementBounds(bounds);
}

std::vector<std::string> LabelNodeTextBox::GetDebugStringLines() const {
  using KVTx_corex::StrCat;
  std::vector<std::string> lines{"+- TextBox", DebugSizeLine(GetLayoutSize()),
                                 DebugTopLeftLine(top_left_)};
  lines.push_back(StrCat(kDebugIndent, "+- Padding: (", padding_.top, ", ", padding_.right, ", ",
                         padding_.bottom, ", ", padding_.left, ")"));
  if (drop_shadow_offset_.x != 0 || drop_shadow_offset_.y != 0) {
    lines.push_back(StrCat(kDebugIndent, "+- Drop Shadow Offset: (", drop_shadow_offset_.x, ", ",
                           drop_shadow_offset_.y, ")"));
  }
  if (caret_params_) {
    lines.push_back(StrCat(kDebugIndent, "+- Caret Position: ", caret_position_));
    lines.push_back(StrCat(kDebugIndent, "+- Caret Height: ", caret_params_->caret_height));
    lines.push_back(
        StrCat(kDebugIndent, "+- Caret Height Corner: ", caret_params_->caret_height_corner));
    lines.push_back(
        StrCat(kDebugIndent, "+- Caret Corner Offset: ", caret_params_->caret_corner_offset));
  }
  AppendIndented(child_->GetDebugStringLines(), lines);
  return lines;
}

}  // namespace vuvizar::labeler
