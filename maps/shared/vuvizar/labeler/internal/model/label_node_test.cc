/*
 * Checks the size, placement, emission and debug text of label tree nodes on small trees whose
 * coordinates can be worked out by hand. The layout cases build leaves, move them into a
 * container, read the size it reports, then call SetTopLeft and read where the children landed. A
 * container owns its children, so the raw Box pointers a case keeps are good only while the
 * container lives. Sizes and positions are compared exactly, without a tolerance. The later cases
 * wrap leaves in icons and text boxes, and then combine two groups into a whole label.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_backgrounds.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_leaves.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::Animation;
using dive_raved_client::LabelGroup_Justification;
using dive_raved_client::TextBoxStyle;

// A leaf of a fixed size that remembers where it was put.
class Box final : public LabelNode {
 public:
  // A non-zero half outline makes a line reserve room around the box; the box's own size and its
  // emitted bounds leave it out.
  explicit Box(Vec2f size, float half_outline = 0) : size_(size), half_outline_(half_outline) {}
  Vec2f GetLayoutSize() const override { return size_; }
  void SetTopLeft(Vec2f p) override { top_left_ = p; }
  // The element holds bounds and nothing else, so it cannot be taken for a text or an icon.
  void EmitPlacedElements(const PlacedLabelContext&, PlacedLabel& label) const override {
    SetBoundingBoxFromTopLeftAndSize(top_left_, size_, *label.add_elements()->mutable_bounds());
  }
  void CollectPerElementBounds(BoundingBoxes& bounds) const override {
    SetBoundingBoxFromTopLeftAndSize(top_left_, size_, *bounds.Add());
  }
  float GetHalfOutlineWidth() const override { return half_outline_; }
  std::vector<std::string> GetDebugStringLines() const override { return {"+- Box"}; }
  std::optional<int32_t> GetAnimationClass() const override { return std::nullopt; }
  const Animation* GetAnimation() const override { return nullptr; }
  Vec2f top_left() const { return top_left_; }

 private:
  Vec2f size_;
  float half_outline_;
  Vec2f top_left_;
};

// Owns the leaves until a case moves `nodes` into a container, with a second, non-owning view of
// them in `boxes`. The raw pointers survive that move because only the unique_ptrs change hands.
struct Built {
  std::vector<std::unique_ptr<LabelNode>> nodes;
  std::vector<Box*> boxes;
};

// `half_outlines` may be shorter than `sizes`: boxes past its end get 0, so leaving it out gives
// boxes without outlines.
Built Boxes(std::vector<Vec2f> sizes, std::vector<float> half_outlines = {}) {
  Built b;
  for (size_t i = 0; i < sizes.size(); ++i) {
    auto box = std::make_unique<Box>(sizes[i], i < half_outlines.size() ? half_outlines[i] : 0);
    // Must come before the move, which leaves `box` null.
    b.boxes.push_back(box.get());
    b.nodes.push_back(std::move(box));
  }
  return b;
}

// Casts the schema's number directly. As the expected positions below show, 1 centres the
// children, 2 puts them at the left edge and 3 at the right edge.
LabelGroup_Justification Justify(int j) {
  return static_cast<LabelGroup_Justification>(j);
}

// No flags, no tracking and no overhangs, so the ink differs from the measured box only by the
// outline. The baseline lies at 0.8 of the measured height: a height of 10 gives the 8 that the
// baseline case below counts on.
std::unique_ptr<LabelNodeText> Text(std::string text, Vec2f measured, float multiplier = 1,
                                    int32_t outline = 0, const Animation* animation = nullptr) {
  return std::make_unique<LabelNodeText>(std::move(text), 14, 0, 0, outline, 0xFF000000u,
                                         multiplier, 0, measured, measured.y * 0.8f, 0, 0,
                                         std::nullopt, animation);
}

// Widths take the maximum and heights add up: {10, 4} over {30, 6} gives {30, 10}. From top-left
// (5, 1) the narrow child has 20 pixels to spare, so it lands at x 5 + 20 = 25 on the right, 15
// when centred and 5 on the left. The second child starts at y 1 + 4 = 5. A group without children
// measures 0 by 0.
TEST_CASE("a group stacks its children and justifies them within the widest") {
  CHECK(LabelNodeGroup({}, Justify(1), std::nullopt, nullptr).GetLayoutSize() == Vec2f{0, 0});
  const struct {
    int justification;
    float first_x, second_x;
  } cases[] = {{3, 25, 5}, {1, 15, 5}, {2, 5, 5}};
  for (const auto& c : cases) {
    CAPTURE(c.justification);
    Built b = Boxes({{10, 4}, {30, 6}});
    LabelNodeGroup group(std::move(b.nodes), Justify(c.justification), std::nullopt, nullptr);
    CHECK(group.GetLayoutSize() == Vec2f{30, 10});
    group.SetTopLeft({5, 1});
    CHECK(b.boxes[0]->top_left() == Vec2f{c.first_x, 1});
    CHECK(b.boxes[1]->top_left() == Vec2f{c.second_x, 5});
  }
  // Re-justified in place: two children move, one stays at the left edge.
  Built two = Boxes({{10, 4}, {30, 6}});
  LabelNodeGroup group(std::move(two.nodes), Justify(2), std::nullopt, nullptr);
  group.SetTopLeft({5, 1});
  // No second SetTopLeft follows, so the group has to move its children itself, from the position
  // it was last given.
  group.UpdateGroupJustification(Justify(3));
  CHECK(two.boxes[0]->top_left().x == 25);
  Built one = Boxes({{10, 4}});
  LabelNodeGroup single(std::move(one.nodes), Justify(2), std::nullopt, nullptr);
  single.SetTopLeft({5, 1});
  // An only child is as wide as its group, so right justification has no spare room to shift it
  // by.
  single.UpdateGroupJustification(Justify(3));
  CHECK(one.boxes[0]->top_left().x == 5);
}

// Along the row: 2 of lead-in (twice the first half outline), the box of 10, a gap of 1 + 4 + 2
// (the spacing between both half outlines), the box of 20 and 4 at the end (twice the last half
// outline). That makes 43, with the boxes at x 2 and 2 + 10 + 7 = 19. The height takes no outline
// and stays 8.
TEST_CASE("a line sets its children in a row with room for their outlines") {
  Built b = Boxes({{10, 8}, {20, 8}}, {1, 2});
  LabelNodeLine line(std::move(b.nodes), 4);
  CHECK(line.GetLayoutSize() == Vec2f{43, 8});
  line.SetTopLeft({0, 0});
  CHECK(b.boxes[0]->top_left().x == 2);
  CHECK(b.boxes[1]->top_left().x == 19);
  // The line reports 1 here, not the 2 of its second child.
  CHECK(line.GetHalfOutlineWidth() == 1);

  // Direction 1 runs the row backwards: the last child takes x 0 and the first child follows it at
  // 20.
  Built r = Boxes({{10, 8}, {20, 8}});
  LabelNodeLine reversed(std::move(r.nodes), 0,
                         static_cast<dive_raved_client::LabelStyle_LabelElementDirection>(1));
  reversed.SetTopLeft({0, 0});
  CHECK(r.boxes[1]->top_left().x == 0);
  CHECK(r.boxes[0]->top_left().x == 20);
}

// The baseline comes from the texts alone. The icon of 20 sets the height of the row and so pushes
// the texts of 10 down by 5, but stays at y 0 itself.
TEST_CASE("texts in a line share the baseline of the tallest; other nodes are centred") {
  std::vector<std::unique_ptr<LabelNode>> nodes;
  nodes.push_back(Text("a", {10, 10}));  // baseline 8
  nodes.push_back(Text("b", {10, 10}));  // equally tall: does not move the baseline
  auto icon = std::make_unique<Box>(Vec2f{10, 20});
  Box* icon_ptr = icon.get();
  nodes.push_back(std::move(icon));
  LabelNodeLine line(std::move(nodes));
  CHECK(line.GetLayoutSize() == Vec2f{30, 20});
  line.SetTopLeft({0, 0});
  // Baseline 8 + (20 - 10) / 2 = 13; each text's top is 13 - 8.
  PlacedLabel label;
  line.EmitPlacedElements({}, label);
  // REQUIRE ends the case on failure, where CHECK would carry on into the indexed reads below.
  REQUIRE(label.elements_size() == 3);
  // A line emits its children from last to first, so element 0 is the icon and elements 1 and 2
  // are the texts.
  CHECK(label.elements(1).bounds().top_left().y() == 5);
  CHECK(label.elements(2).bounds().top_left().y() == 5);
  CHECK(icon_ptr->top_left().y == 0);
}

TEST_CASE("a text is its measured width by its height times the leading") {
  // The match is exact on purpose. With a leading of 120 the single-precision multiplier is just
  // below 1.2, so the height is just below 12; doing the sum in double precision would give 12 and
  // fail.
  const struct {
    std::optional<int> leading;
    float height;
  } cases[] = {{std::nullopt, 10}, {150, 15}, {120, 11.999999046325684f}};
  for (const auto& c : cases) {
    dive_raved_client::FontStyle font;
    if (c.leading) font.set_text_leading_percent(*c.leading);
    auto text = Text("x", {40, 10}, GetLineHeightMultiplier(font));
    CHECK(text->GetLayoutSize() == Vec2f{40, c.height});
    PlacedLabel label;
    text->EmitPlacedElements({}, label);
    // The placed text keeps the measured size.
    CHECK(label.elements(0).text().measured_size().y() == 10);
  }
}

// An outline of 16 eighths is 2 pixels, of which 1 lies outside the ink on each side. Left is 5 -
// 1 = 4 and width 40 + 2 = 42. Top is 5 - 2 - 1 = 2, and height is 10 plus the overhangs 2 and 3
// plus 2 of outline, 17.
TEST_CASE("a text's tap rectangle covers its ink and outline") {
  LabelNodeText text("x", 14, 0, 0, 16, 0, 1, 0, {40, 10}, 8, 2, 3, std::nullopt, nullptr);
  text.SetTopLeft({5, 5});
  BoundingBoxes bounds;
  text.CollectPerElementBounds(bounds);
  CHECK(bounds.Get(0).top_left().x() == 4);
  CHECK(bounds.Get(0).top_left().y() == 2);
  CHECK(bounds.Get(0).size().x() == 42);
  CHECK(bounds.Get(0).size().y() == 17);
}

// Bold wins when bold and medium are both set (1 | 8), and a bit outside the known flags, such as
// 16, changes nothing.
TEST_CASE("text flags give the weight and italic; zero values are left out") {
  const struct {
    int flags;
    TextDescription_FontWeight weight;
    bool italic;
  } cases[] = {{1 | 8, TextDescription_FontWeight_FONT_WEIGHT_BOLD, false},
               {16, TextDescription_FontWeight_FONT_WEIGHT_REGULAR, false},
               {8, TextDescription_FontWeight_FONT_WEIGHT_MEDIUM, false},
               {2, TextDescription_FontWeight_FONT_WEIGHT_REGULAR, true}};
  for (const auto& c : cases) {
    CAPTURE(c.flags);
    LabelNodeText text("x", 14, 0, c.flags, 0, 0, 1, 0, {4, 4}, 3, 0, 0, std::nullopt, nullptr);
    PlacedText placed;
    text.PopulatePlacedText(placed);
    CHECK(placed.text_description().font_weight() == c.weight);
    CHECK(placed.text_description().italic() == c.italic);
    // Presence is checked besides the value, since a field explicitly set to false would read the
    // same as one left out.
    CHECK(placed.text_description().has_italic() == c.italic);
    CHECK_FALSE(placed.text_description().has_tracking());
    CHECK_FALSE(placed.text_description().has_outline_width_eighths());
    CHECK_FALSE(placed.has_color());
    CHECK_FALSE(placed.has_outline_color());
  }
}

// Everything else keeps its default: scale 1, no bytes, colours, overrides or paddings. With an
// empty `url` this makes a layer that only holds its index.
IconLayer Layer(std::string url, Vec2f size) {
  IconLayer layer;
  layer.icon_url = std::move(url);
  layer.size = size;
  return layer;
}

// Width and height may come from different layers: 20 from the first and 16 from the second. The
// width override of 30 reaches the placed layer but does not widen the layout.
TEST_CASE("an icon is as large as its largest layers; every layer is emitted") {
  IconLayer bytes = Layer("both", {4, 4});
  bytes.icon_data = KVTx_corex::Cord("png");
  bytes.width_override = 30;
  LabelNodeIcon icon({Layer("a", {20, 10}), Layer("", {12, 16}), bytes}, 3, nullptr);
  CHECK(icon.GetLayoutSize() == Vec2f{20, 16});
  PlacedIcon placed;
  icon.PopulatePlacedIcon(placed);
  REQUIRE(placed.layers_size() == 3);
  CHECK(placed.layers(0).description().icon_layer_url() == "a");
  // The empty layer keeps its slot but gets no description, which is why the third layer is still
  // found at index 2.
  CHECK_FALSE(placed.layers(1).has_description());
  CHECK(placed.layers(2).description().icon_layer_url() == "both");
  CHECK(placed.layers(2).width() == 30);
  // A layer with bytes prints as binary data even when it also has an address, and an empty layer
  // prints as a bare branch.
  CHECK(icon.GetDebugStringLines() ==
        std::vector<std::string>{"+- Icon", "|    +- Size: (20, 16)", "|    +- Top Left: (0, 0)",
                                 "|    +- Layers", "|    |    +- a", "|    |    +- ",
                                 "|    |    +- <binary data>"});
  // Without layers the Layers heading goes too, which leaves the title, size and top-left.
  CHECK(LabelNodeIcon({}, std::nullopt, nullptr).GetDebugStringLines().size() == 3);
}

// `columns` holds start and end pairs in image pixels, while the content bounds are in layout
// pixels and get scaled: at scale 2, x 5 and width 10 become 10 and 20, and the layer's width of
// 20 becomes 40.
NinepatchIconLayer NinePatchLayer(std::vector<int32_t> columns) {
  NinePatchRegions regions;
  for (int32_t v : columns) regions.add_horizontal_stretch_ranges(v);
  regions.mutable_content_bounds()->mutable_top_left()->set_x(5);
  regions.mutable_content_bounds()->mutable_size()->set_x(10);
  regions.mutable_content_bounds()->mutable_size()->set_y(4);
  NinepatchIconLayer layer;
  layer.icon_url = "bubble";
  layer.scale = 2;
  layer.size = {20, 10};
  // Reads the size and scale from the layer, so both have to be set before this call.
  layer.nine_patch = MakeNinePatch(layer.size, regions, layer.scale);
  return layer;
}

TEST_CASE("a nine-patch stretches its ranges until the child fits the content box") {
  // 40 image pixels wide at scale 2, columns (10, 30), content 20 wide at x 10.
  const NinepatchIconLayer layer = NinePatchLayer({10, 30});
  CHECK(layer.nine_patch->image_width == 40);
  CHECK(layer.nine_patch->content_width == 20);
  CHECK(layer.nine_patch->stretchable_width == 20);

  // The child's 30 is 60 image pixels, 40 more than the content box holds. The stretchable 20
  // grows by that to 60, and the whole image to 40 + 40 = 80 image pixels, which is 40 in layout.
  Built wide = Boxes({{30, 2}});
  LabelNodeNinepatchIcon big(std::move(wide.nodes[0]), {layer});
  CHECK(big.GetLayoutSize().x == 40);
  big.SetTopLeft({0, 0});
  CHECK(wide.boxes[0]->top_left().x == 5);  // content x 10 image pixels
  PlacedIcon placed;
  big.PopulatePlacedIcon(placed);
  CHECK(placed.layers(0).stretched_nine_patch().horizontal_stretched_sizes(0) == 60);
  CHECK(placed.layers(0).nine_patch_regions().horizontal_stretch_ranges_size() == 2);

  // Narrower than the content box: no stretch, centred in the box.
  Built narrow = Boxes({{5, 2}});
  LabelNodeNinepatchIcon small(std::move(narrow.nodes[0]), {layer});
  CHECK(small.GetLayoutSize().x == 20);
  small.SetTopLeft({0, 0});
  CHECK(narrow.boxes[0]->top_left().x == 7.5f);  // ((20 - 10) * 0.5 + 10) / 2

  // Ranges of length 0 and an unpaired value stretch nothing.
  Built any = Boxes({{30, 2}});
  LabelNodeNinepatchIcon flat(std::move(any.nodes[0]), {NinePatchLayer({10, 10, 30})});
  CHECK(flat.GetLayoutSize().x == 20);

  // The layer has neither an address nor a nine-patch, so the node measures 0 by 0 despite the
  // layer's 50 x 50 and the child's 30 x 2.
  Built empty = Boxes({{30, 2}});
  NinepatchIconLayer unnamed;
  unnamed.size = {50, 50};
  CHECK(LabelNodeNinepatchIcon(std::move(empty.nodes[0]), {unnamed}).GetLayoutSize() ==
        Vec2f{0, 0});
}

// The major axis is horizontal and the minor one vertical, and the shadow has an offset for each.
// The radius is in eighths of a pixel.
TextBoxStyle BoxStyle() {
  TextBoxStyle style;
  style.set_minor_axis_padding(4);
  style.set_major_axis_padding(6);
  style.set_drop_shadow_offset(2);
  style.set_drop_shadow_offset_minor_axis(3);
  style.set_corner_radius(24);
  return style;
}

// Width is 50 + 2 * 6 + 2 = 64 and height 10 + 2 * 4 + 3 = 21: padding on both sides, then the
// shadow. The horizontal shadow room is split, 1 on each side, so the box starts at x 1 and the
// child at 1 + 6 = 7. The vertical room lies wholly below, so the box starts at y 0 and the child
// at 4.
TEST_CASE("a text box pads its child and leaves room for the shadow") {
  Built b = Boxes({{50, 10}});
  LabelNodeTextBox box(std::move(b.nodes[0]), BoxStyle(), std::nullopt, false);
  CHECK(box.GetLayoutSize() == Vec2f{64, 21});
  box.SetTopLeft({0, 0});
  CHECK(b.boxes[0]->top_left() == Vec2f{7, 4});
  PlacedTextBox placed;
  box.PopulatePlacedTextBox(placed);
  CHECK(placed.bounds().top_left().x() == 1);
  CHECK(placed.bounds().top_left().y() == 0);
  CHECK(placed.bounds().size().x() == 62);
  CHECK(placed.bounds().size().y() == 18);
  // BoxStyle sets no shadow colour, so this is the default.
  CHECK(placed.drop_shadow_color() == 0x7F000000u);
  CHECK(placed.drop_shadow_offset_x() == 2);
  CHECK(placed.corner_radius() == 3);  // the style's 24 eighths
  CHECK_FALSE(placed.has_shape());

  TextBoxStyle pill = BoxStyle();
  pill.set_shape_type(static_cast<dive_raved_client::TextBoxStyle_ShapeType>(3));
  Built p = Boxes({{50, 10}});
  LabelNodeTextBox rounded(std::move(p.nodes[0]), pill, std::nullopt, true);
  // Shape 3 overrides the style's radius of 24. GetCornerRadius answers in eighths, so its 80
  // becomes 80 / 8 = 10 in the placed box.
  CHECK(rounded.GetCornerRadius(pill) == 80);
  PlacedLabel label;
  rounded.EmitPlacedElements({}, label);
  CHECK(label.elements(0).text_box().corner_radius() == 10);
  CHECK(label.elements(0).is_group_background());

  // A negative shadow offset takes no room and does not shrink the box either.
  TextBoxStyle negative;
  negative.set_drop_shadow_offset(-3);
  Built n = Boxes({{5, 5}});
  CHECK(LabelNodeTextBox(std::move(n.nodes[0]), negative, std::nullopt, false).GetLayoutSize() ==
        Vec2f{5, 5});
}

// The style has no padding or shadow, so growth beyond the child's 10 x 10 is the caret's alone: 4
// along one axis when it sits on a side, 3 along both when it sits at a corner.
TEST_CASE("a caret sits on the side facing the anchor") {
  const struct {
    int anchor;
    bool centred;
    int position;
    Vec2f extra_offset, size;
  } cases[] = {
      {5, true, 3, {8, 0}, {10, 14}},   // TopLeft, centred: below, label moved right
      {9, false, 6, {0, 0}, {13, 13}},  // BottomRight: top-left corner
      {1, false, 0, {0, 0}, {10, 10}},  // Center: none
      {2, false, 2, {0, 0}, {14, 10}},  // Left: caret on the right
  };
  for (const auto& c : cases) {
    CAPTURE(c.anchor);
    Built b = Boxes({{10, 10}});
    CaretParams caret{c.anchor, 4, 5, 3, c.centred};
    LabelNodeTextBox box(std::move(b.nodes[0]), TextBoxStyle(), caret, true);
    CHECK(box.caret_position() == c.position);
    CHECK(box.GetExtraPrimaryAnchorOffset() == c.extra_offset);
    CHECK(box.GetLayoutSize() == c.size);
    box.SetTopLeft({0, 0});
    PlacedTextBox placed;
    box.PopulatePlacedTextBox(placed);
    CHECK(placed.has_shape() == (c.position != 0));
    if (c.position == 6) {
      // At the top-left corner the caret's room comes before the child, which therefore moves 3
      // right and 3 down.
      CHECK(b.boxes[0]->top_left() == Vec2f{3, 3});
      CHECK(placed.caret_height() == 5);
      CHECK(placed.caret_corner_offset_distance() == 3);
    }
  }
}

// The icon of 20 x 20 is centred on (0, 0) and spans -10 to 10. The secondary row is 30 + 25 = 55
// wide and 25 tall; the gap of 2 puts it at x 12, and centring it against the icon puts it at y
// -12.5.
TEST_CASE("a label places its groups, emits secondary first and prints its tree") {
  // The leaves keep this address without owning it, so it is declared before them and outlives
  // them.
  Animation fade;
  std::vector<std::unique_ptr<LabelNode>> primary_line;
  primary_line.push_back(
      std::make_unique<LabelNodeIcon>(std::vector<IconLayer>{Layer("pin", {20, 20})}, 4, &fade));
  std::vector<std::unique_ptr<LabelNode>> primary_lines;
  primary_lines.push_back(std::make_unique<LabelNodeLine>(std::move(primary_line)));
  auto primary =
      std::make_unique<LabelNodeGroup>(std::move(primary_lines), Justify(1), std::nullopt, nullptr);
  std::vector<std::unique_ptr<LabelNode>> secondary_line;
  secondary_line.push_back(Text("Cafe", {30, 10}, 1, 0, &fade));
  secondary_line.push_back(std::make_unique<LabelNodePendingIcon>());
  std::vector<std::unique_ptr<LabelNode>> secondary_lines;
  secondary_lines.push_back(std::make_unique<LabelNodeLine>(std::move(secondary_line)));
  auto secondary = std::make_unique<LabelNodeGroup>(std::move(secondary_lines), Justify(2),
                                                    std::nullopt, nullptr);
  dive_raved_client::DepthAlphaStyle depth;
  depth.set_mode(dive_raved_client::DepthAlphaStyle_Mode_MODE_2);
  LabelNodeLabel label(std::move(primary), std::move(secondary),
                       static_cast<dive_raved_client::AbsoluteLabelPosition_AnchorPoint>(1), {0, 0},
                       GetTiePointPositionFromAlignment(kDefaultSecondaryAlignment), 2, true,
                       std::nullopt, nullptr, &depth);

  CHECK(label.GetPrimaryGroupBounds().min() == Vec2f{-10, -10});
  CHECK(label.GetSecondaryGroupBounds().min() == Vec2f{12, -12.5f});
  // Only the icon has a class, so the label finds it in the primary group; the font size below
  // comes from the text in the secondary one.
  CHECK(*label.GetAnimationClass() == 4);
  CHECK(label.GetAnimation() == &fade);
  CHECK(label.HasText());
  CHECK(label.GetMaxFontSize() == 14);

  AnimationIndexMap indices;
  PlacedLabel placed;
  label.EmitPlacedElements({&indices}, placed);
  REQUIRE(placed.elements_size() == 3);
  CHECK(placed.elements(0).bounds().size().x() == 25);  // pending icon, last of the row
  CHECK_FALSE(placed.elements(0).has_animation_index());
  CHECK(placed.elements(1).text().text_description().text() == "Cafe");
  CHECK(placed.elements(2).has_icon());
  // Both leaves point at the same animation, so it gets one entry in the map and they share index
  // 0.
  CHECK(placed.elements(1).animation_index() == 0);
  CHECK(placed.elements(2).animation_index() == 0);
  CHECK(indices.size() == 1);
  CHECK(placed.is_splatted());
  CHECK(placed.has_depth_alpha());

  PlacedLabel without_map;
  label.EmitPlacedElements({}, without_map);
  // The index lives in the caller's map; without one, animated elements go out with no index.
  CHECK_FALSE(without_map.elements(1).has_animation_index());

  PlacedLabel taps;
  label.SetPrimaryGroupTapCollisionBounds(false, taps);
  label.SetSecondaryGroupTapCollisionBounds(true, taps);
  // The secondary group, asked with true, adds a rectangle for each of its two leaves. The groups
  // list runs parallel to the bounds, with 1 for primary and 2 for secondary.
  CHECK(taps.tap_collision_bounds_size() == 3);
  CHECK(std::vector<int>(taps.tap_collision_groups().begin(), taps.tap_collision_groups().end()) ==
        std::vector<int>{1, 2, 2});

  // A hidden secondary group is laid out and printed, but not emitted.
  label.set_secondary_group_visible(false);
  PlacedLabel hidden;
  label.EmitPlacedElements({}, hidden);
  CHECK(hidden.elements_size() == 1);
  // Each level of nesting puts one more bar in front. The text's y follows from the row: its
  // baseline is at 8 + (25 - 10) / 2 = 15.5, so its top is 7.5 below the row's -12.5, at -5.
  CHECK(label.GetDebugString() == "+- Primary\n"
                                  "|    +- Group\n"
                                  "|    |    +- Line\n"
                                  "|    |    |    +- Icon\n"
                                  "|    |    |    |    +- Size: (20, 20)\n"
                                  "|    |    |    |    +- Top Left: (-10, -10)\n"
                                  "|    |    |    |    +- Layers\n"
                                  "|    |    |    |    |    +- pin\n"
                                  "+- Secondary\n"
                                  "|    +- Group\n"
                                  "|    |    +- Line\n"
                                  "|    |    |    +- Text\n"
                                  "|    |    |    |    +- Size: (30, 10)\n"
                                  "|    |    |    |    +- Top Left: (12, -5)\n"
                                  "|    |    |    |    +- String: \"Cafe\"\n"
                                  "|    |    |    +- PendingIcon\n"
                                  "|    |    |    |    +- Size: (25, 25)\n"
                                  "|    |    |    |    +- Top Left: (42, -12.5)");

  // Moving the secondary group above, right-aligned.
  label.UpdateSecondaryGroupPosition(Alignment(Alignment::kRight, 9));
  // The right edges now meet, 10 - 55 = -45, and the row's bottom stays 2 above the icon's top:
  // -10 - 2 - 25 = -37.
  CHECK(label.GetSecondaryGroupBounds().min() == Vec2f{-45, -37});
}

// With anchor 9 the label's top-left lies at the given offset, (1, 2). A null secondary group is
// allowed: its bounds are empty at the origin and it gets no branch in the debug text.
TEST_CASE("a label without a secondary group adds no secondary bounds") {
  Built b = Boxes({{10, 10}});
  LabelNodeLabel label(std::move(b.nodes[0]), nullptr,
                       static_cast<dive_raved_client::AbsoluteLabelPosition_AnchorPoint>(9), {1, 2},
                       GetTiePointPositionFromAlignment(kInitialAlignment), 1, false, std::nullopt,
                       nullptr, nullptr);
  CHECK(label.GetPrimaryGroupBounds().min() == Vec2f{1, 2});
  CHECK(label.GetSecondaryGroupBounds() == Rectangle<Vec2f>({0, 0}, {0, 0}));
  PlacedLabel placed;
  label.SetSecondaryGroupTapCollisionBounds(false, placed);
  CHECK(placed.tap_collision_bounds_size() == 0);
  CHECK(label.GetDebugStringLines() == std::vector<std::string>{"+- Primary", "|    +- Box"});

  // Depth alpha only for modes 2 and 4.
  dive_raved_client::DepthAlphaStyle style;
  style.set_mode(dive_raved_client::DepthAlphaStyle_Mode_MODE_1);
  style.set_field_2(0.5f);
  EmitDepthAlphaStyle(&style, placed);
  CHECK_FALSE(placed.has_depth_alpha());
  style.set_mode(dive_raved_client::DepthAlphaStyle_Mode_MODE_4);
  EmitDepthAlphaStyle(&style, placed);
  // The style's field_2 goes out as field_1 of the placed message.
  CHECK(placed.depth_alpha().field_1() == 0.5f);
  CHECK_FALSE(placed.depth_alpha().has_field_2());
}

}  // namespace
}  // namespace vuvizar::labeler
