/*
 * Exercises the style lookups through a fake tracker that holds its styles in memory. Test styles
 * carry their key zoom as text colour, so a colour check tells which style and which key zoom a
 * lookup picked, and colour 0 stands for no style. The cases go from the plain lookup by id,
 * through inline and named styles and their order of precedence, to the styles of selected labels
 * and the choice of animation. FakeTracker answers for one epoch, one table and one owner, so a
 * miss is made by changing one argument.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::KeyZoom;
using dive_raved_client::LabelElement;
using dive_raved_client::MultiZoomStyle;

// FakeTracker's constructor makes this the current epoch, so it serves both lookups that name it
// and named styles, which name no epoch.
const EpochResourcesIdentifier kLookupEpoch{7, std::nullopt};
const BundleOrCalloutId kOwner = LabelCandidateBundleId(3);

// Key zooms at the given zooms, each a label style whose text colour is its zoom.
MultiZoomStyle Style(std::vector<int> zooms, bool with_label_style = true) {
  // Zooms must be given in rising order for the last key zoom not above the view's to be the
  // nearest one. Style({10, 14}) yields two key zooms with text colours 10 and 14;
  // with_label_style false leaves key zooms that carry a zoom and nothing else.
  MultiZoomStyle style;
  for (int zoom : zooms) {
    KeyZoom* key_zoom = style.add_key_zoom();
    key_zoom->set_zoom(zoom);
    if (with_label_style) key_zoom->mutable_label_style()->set_text_color(zoom);
  }
  return style;
}

// Styles by id in table 2 of kLookupEpoch, named styles in the current epoch, inline styles of
// kOwner.
class FakeTracker : public StyleTracker {
 public:
  explicit FakeTracker(const LabelerOptions* options) : StyleTracker(options, false) {
    UpdateEpoch(kLookupEpoch);
  }
  void AddStyle(int64_t id, MultiZoomStyle style) {
    auto resolved = std::make_unique<ResolvedStyle>();
    resolved->style = std::make_unique<MultiZoomStyle>(std::move(style));
    styles_[id] = std::move(resolved);
  }
  const ResolvedStyle* GetResolvedStyle(int32_t table, const EpochResourcesIdentifier& id,
                                        int64_t style_id) const override {
    // A wrong table or epoch is a miss even when the id is known.
    if (table != 2 || !(id == kLookupEpoch)) return nullptr;
    auto it = styles_.find(style_id);
    return it == styles_.end() ? nullptr : it->second.get();
  }
  ResolvedNamedStyle GetResolvedNamedStyle(const EpochResourcesIdentifier& id,
                                           int32_t named) const override {
    if (!(id == kLookupEpoch)) return NoEpochData{};
    auto it = named_.find(named);
    if (it == named_.end()) return NamedStyleNotMapped{};
    return StyleId(it->second);
  }
  zvk::AnySpan<const MultiZoomStyle>
  GetInlineMultiZoomStylesForBundle(const BundleOrCalloutId& key) const override {
    if (!(key == kOwner)) return {};
    // The span points into inline_, so styles are added before a lookup and not between a lookup
    // and the use of its result.
    return zvk::AnySpan<const MultiZoomStyle>(inline_);
  }

  std::map<int32_t, int64_t> named_;
  std::vector<MultiZoomStyle> inline_;

 private:
  std::map<int64_t, std::unique_ptr<ResolvedStyle>> styles_;
};

uint32_t Color(const LabelStyle* style) {
  return style == nullptr ? 0 : style->text_color();
}

// At zoom 9.5 the first key zoom, 10, is still above the view, so nothing applies; 10 is in force
// from exactly 10, 14 still at 17.9, and 18 for everything beyond.
TEST_CASE("the key zoom in force is the last one not above the zoom") {
  LabelerOptions options;
  FakeTracker tracker(&options);
  tracker.AddStyle(5, Style({10, 14, 18}));
  const struct {
    float zoom;
    uint32_t color;
  } cases[] = {{9.5f, 0}, {10, 10}, {17.9f, 14}, {25, 18}};
  for (const auto& c : cases) {
    CAPTURE(c.zoom);
    CHECK(Color(GetLabelStyle(tracker, 2, kLookupEpoch, c.zoom, StyleId(5))) == c.color);
  }
  // Another table, an unknown id, a key zoom without a label style: none.
  CHECK(GetLabelStyle(tracker, 1, kLookupEpoch, 12, StyleId(5)) == nullptr);
  CHECK(GetLabelStyle(tracker, 2, kLookupEpoch, 12, StyleId(6)) == nullptr);
  tracker.AddStyle(8, Style({0}, false));
  CHECK(GetLabelStyle(tracker, 2, kLookupEpoch, 12, StyleId(8)) == nullptr);
  // Without field 12 the depth-alpha style is the default one.
  const auto* depth = GetDepthAlphaStyle(tracker, kOwner, 2, kLookupEpoch, 12, StyleId(8));
  REQUIRE(depth != nullptr);
  CHECK_FALSE(depth->has_mode());
  // The default depth-alpha style needs a key zoom to belong to: an empty reference finds none and
  // gives null.
  CHECK(GetDepthAlphaStyle(tracker, kOwner, 2, kLookupEpoch, 12, StyleReference{}) == nullptr);
}

TEST_CASE("inline styles by index, a single key zoom at any zoom only with field 10") {
  LabelerOptions options;
  FakeTracker tracker(&options);
  tracker.inline_.push_back(Style({12}));
  CHECK(GetInlineLabelStyle(tracker, kOwner, 8, StyleIndex(0)) == nullptr);
  CHECK(Color(GetInlineLabelStyle(tracker, kOwner, 12, StyleIndex(0))) == 12);
  CHECK(GetInlineLabelStyle(tracker, kOwner, 12, StyleIndex(-1)) == nullptr);
  CHECK(GetInlineLabelStyle(tracker, kOwner, 12, StyleIndex(1)) == nullptr);
  CHECK(GetInlineLabelStyle(tracker, CalloutCandidateId(3), 12, StyleIndex(0)) == nullptr);
  // The tracker was built with a pointer to these options, so the change reaches it without a new
  // tracker. Zoom 8, below the key zoom 12, missed above and now finds the style.
  options.set_single_key_zoom_styles_at_all_zooms(true);
  CHECK(Color(GetInlineLabelStyle(tracker, kOwner, 8, StyleIndex(0))) == 12);
}

// Sources are added from weakest to strongest on one element, so each colour check shows the new
// one winning: inline index 0 gives colour 3, named style 40 leads to id 6 and colour 2, own id 5
// gives colour 1.
TEST_CASE("an element's own style id beats its named style, which beats its inline index") {
  LabelerOptions options;
  FakeTracker tracker(&options);
  tracker.AddStyle(5, Style({1}));
  tracker.AddStyle(6, Style({2}));
  tracker.named_[40] = 6;
  tracker.inline_.push_back(Style({3}));

  LabelElement element;
  element.set_multi_zoom_style_index(0);
  CHECK(Color(GetBaseLabelElementStyle(tracker, kOwner, 2, kLookupEpoch, 10, {}, element)) == 3);
  element.MutableExtension(dive_raved_client::legend_named_style_for_label_element)
      ->set_named_style_id(40);
  CHECK(Color(GetBaseLabelElementStyle(tracker, kOwner, 2, kLookupEpoch, 10, {}, element)) == 2);
  element.set_multi_zoom_style_id(5);
  CHECK(Color(GetBaseLabelElementStyle(tracker, kOwner, 2, kLookupEpoch, 10, {}, element)) == 1);

  // A named style resolves in the tracker's current epoch, whatever the label's epoch.
  const EpochResourcesIdentifier other{8, std::nullopt};
  ClearNamedStyleExtension(element);
  CHECK(GetNamedStyleExtension(element) == nullptr);
  // Epoch 8 is unknown to the tracker: the named style still leads through the current epoch to id
  // 6, while the plain id 5 is looked up in epoch 8 itself and misses.
  CHECK(Color(GetLabelStyle(tracker, kOwner, 2, other, 10, NamedStyleId(40))) == 2);
  CHECK(GetLabelStyle(tracker, kOwner, 2, other, 10, StyleId(5)) == nullptr);

  dive_raved_client::LabelGroup group;
  group.set_multi_zoom_style_id(5);
  CHECK(GetLabelGroupLabelStyle(tracker, kOwner, 2, kLookupEpoch, 10, {}, group, true) == nullptr);
  CHECK(Color(GetLabelGroupLabelStyle(tracker, kOwner, 2, kLookupEpoch, 10, {}, group)) == 1);
}

TEST_CASE("a selected element takes the selected style of its slot") {
  LabelerOptions options;
  FakeTracker tracker(&options);
  tracker.AddStyle(5, Style({1}));
  SelectedLabelStyle selected;
  selected.non_text_element.set_text_color(100);
  selected.title_text.set_text_color(101);
  selected.other_text.set_text_color(102);
  const std::optional<SelectedLabelStyle> with(selected);

  LabelElement icon;
  icon.set_multi_zoom_style_id(5);
  // The copy keeps style id 5, so the text's own style is the very one passed as the title style,
  // which makes it the title.
  LabelElement text = icon;
  text.set_text("Cafe");
  const LabelStyle* title = GetBaseLabelElementStyle(tracker, kOwner, 2, kLookupEpoch, 10, {}, text);
  const auto style = [&](const LabelElement& e, bool is_selected, bool keep_icon,
                         const LabelStyle* title_style) {
    return Color(GetLabelElementLabelStyle(tracker, std::nullopt, with, kOwner, 2, kLookupEpoch, 10, {},
                                           e, is_selected, title_style, keep_icon));
  };
  CHECK(style(text, false, true, title) == 1);
  // An icon element with its own style id keeps it unless asked to take the selected icon.
  CHECK(style(icon, true, false, nullptr) == 1);
  CHECK(style(icon, true, true, nullptr) == 100);
  CHECK(style(text, true, true, title) == 101);
  // A title style other than the text's own makes the same element one of the other texts.
  LabelStyle other_title;
  CHECK(style(text, true, true, &other_title) == 102);
}

TEST_CASE("the selected state's style ids serve icons, the title, other texts and the label") {
  LabelerOptions options;
  FakeTracker tracker(&options);
  // The colour equals the style id here, and the key zooms 5 to 9 all lie below the view's zoom
  // 10, so the expected colours read as ids.
  for (int id : {5, 6, 7, 8, 9}) tracker.AddStyle(id, Style({id}));
  SelectedStateBundle state;
  state.selected_state_style = SelectedStateStyle{6, 7, 8, 9, kLookupEpoch};
  // The ids win over the label's own styles when both are known.
  state.selected_label_style.emplace().title_text.set_text_color(101);

  LabelElement icon;
  icon.set_multi_zoom_style_id(5);
  LabelElement title = icon;
  title.set_text("Cafe");
  LabelElement other = title;
  // With own style 6 instead of the title's 5 this text is not the title and takes the third slot,
  // 8.
  other.set_multi_zoom_style_id(6);
  const LabelStyle* title_style =
      GetBaseLabelElementStyle(tracker, kOwner, 2, kLookupEpoch, 10, {}, title);
  const struct {
    const LabelElement* element;
    uint32_t color;
  } cases[] = {{&icon, 6}, {&title, 7}, {&other, 8}};
  for (const auto& c : cases) {
    CAPTURE(c.color);
    CHECK(Color(GetLabelElementLabelStyle(tracker, state.selected_state_style,
                                          state.selected_label_style, kOwner, 2, kLookupEpoch, 10,
                                          {}, *c.element, true, title_style, true)) == c.color);
  }
  const std::optional<SelectedStateBundle> selected(state);
  CHECK(Color(GetOverallLabelStyle(tracker, selected, kOwner, 2, kLookupEpoch, 10, {}, true,
                                   StyleReference(StyleId(5)))) == 9);
  CHECK(Color(GetOverallLabelStyle(tracker, selected, kOwner, 2, kLookupEpoch, 10, {}, false,
                                   StyleReference(StyleId(5)))) == 5);
}

TEST_CASE("a style's animation comes from the epoch's list, else from the style itself") {
  LabelerOptions options;
  FakeTracker tracker(&options);
  LabelStyle style;
  CHECK(GetAnimation(tracker, 2, kLookupEpoch, style) == nullptr);
  style.mutable_animation()->set_version(3);
  // The tracker has no animation 4: the style's own stands in.
  style.set_animation_index(4);
  const dive_raved_client::Animation* a = GetAnimation(tracker, 2, kLookupEpoch, style);
  REQUIRE(a != nullptr);
  CHECK(a->version() == 3);
}

}  // namespace
}  // namespace vuvizar::labeler
