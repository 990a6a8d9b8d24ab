// A tile's label groups turned into render elements through its style table, and the point and
// line label styles the candidate preparation reads from it.

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/label_font.h"
#include "Vector/base/label_styler.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labeling/feature_labeler/style_table_test_util.h"
#include "Vector/labeling/feature_labeler/tile_label_styles.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/label_element.h"
#include "platform/foundation/run_loop.h"
#include "platform_messages/object_array.h"
#include "renderer/gl/texture_state.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tile_label_styles_test {

using kvtcore::model::Alignment;
using kvtcore::model::LabelElement;
using kvtcore::model::LabelGroup;
using kvtcore::model::TextStyle;
using kvtcore::vector::RenderLabelElement;
using kvtcore::vector::RenderLabelGroup;
using kvtcore::vector::TileLabelGroupSource;

// Styles by styling id, each a list of key zoom styles; a zoom takes the last style not above
// it, else the first.
class StyleTable final : public kvtcore::vector::testing::StubStyleTable {
 public:
  // Each list must be in ascending tileZoom order, because the zoom lookup below goes by list
  // position. Tests also change entries after a group or feature has been built on the table, and
  // later lookups see the change.
  std::map<int64_t, KVTModelStyles> styles;

  using KVTStyleTableProtocol::stylesForFeatureStyle;
  // Returns a pointer into the map, not a copy. Adding other ids leaves it valid, since std::map
  // nodes do not move, but assigning to the same id changes the list under whoever holds it. An
  // unknown id gives null, and the transform tags play no part here.
  const KVTModelStyles* stylesForFeatureStyle(const KVTFeatureStylePtr& style,
                                              const KVTStyleTransformTags*,
                                              int64_t) const override {
    const auto it = styles.find(style->styleID());
    return it != styles.end() ? &it->second : nullptr;
  }
  using KVTStyleTableProtocol::styleForFeatureStyle;
  // An id without an entry or with an empty list gives null, which is how a test makes an
  // element's style missing. Any other id gives a style at every zoom.
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t zoom,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    const KVTModelStyles* list = stylesForFeatureStyle(style, nullptr, 0);
    if (list == nullptr || list->empty()) return nullptr;
    // Starting from the front covers zooms below the first key. With keys 10 and 14, zoom 9 gives
    // the style of 10, zoom 12 also that of 10, and zoom 14 that of 14.
    std::shared_ptr<KVTModelStyle> found = list->front();
    // The scan runs to the end and keeps the last match, so in a list ordered 14, 10 the style of
    // 10 would win at zoom 14.
    for (const auto& s : *list) {
      if (s->tileZoom() <= zoom) found = s;
    }
    return found;
  }
};

// The defaults describe a visible text at key zoom 10, so a test names just the fields it is
// about. Designated initializers have to follow the declaration order, so moving a field here can
// stop the callers from compiling.
struct StyleFields {
  int32_t tile_zoom = 10;
  // The top byte is the alpha: 0xFF is opaque, while the tests use 0x00202124 for the same colour
  // fully transparent.
  uint32_t text_color = 0xFF202124;
  uint8_t text_size = 14;
  std::shared_ptr<KVTModelStyleIcon> icon = nullptr;
  int32_t anchor_offset_x = 0;
  int32_t inter_group_padding = 0;
  int64_t projection = 0;
  // The image the text's box is drawn from.
  std::shared_ptr<KVTModelStyleIcon> box_icon = nullptr;
  ZRCRef<KVTx_LQVCAnimation> animation = nullptr;
};

// Builds one key zoom style. The text component is set in each style, icon styles included, so a
// style made with an icon can serve both a text and an icon element, and the kind of the element
// decides what is drawn.
std::shared_ptr<KVTModelStyle> Style(const StyleFields& f) {
  auto builder = KVTModelStyleBuilder::init();
  uint8_t flags = kKVTModelStyleComponentText;
  // The flag and the value are set together, so the component flags announce an icon only when
  // there is one; the box below follows the same rule.
  if (f.icon != nullptr) {
    flags |= kKVTModelStyleComponentIcon;
    builder->setIcon(f.icon);
  }
  if (f.box_icon != nullptr) {
    flags |= kKVTModelStyleComponentBox;
    kvtcore::model::TextBoxStyle box;
    box.box_icon_ = f.box_icon;
    builder->setTextBoxStyle(&box);
  }
  builder->setAnimation(f.animation);
  builder->setComponentFlags(flags);
  // The first argument is the fill colour, which the line label test reads back as the look's
  // fill_color.
  builder->setTextStyle(TextStyle(f.text_color, 0xFFFFFFFF, 1.5f, f.text_size, 1, 0, 0));
  builder->setTileZoom(f.tile_zoom);
  builder->setAnchorOffsetX(f.anchor_offset_x);
  builder->setInterGroupPadding(f.inter_group_padding);
  builder->setProjection(f.projection);
  return builder->style();
}

// Makes the reference an element carries in place of a style. StyleTable reads the number back
// through styleID(), so it has to match a key of `styles`; 99 is used where no entry should be
// found.
std::shared_ptr<KVTModelFeatureStyle> Id(int64_t id) {
  const StyleID style_id{id};
  return KVTModelFeatureStyle::styleWithStyleID(&style_id);
}

// Makes one layer per URL, in the order given, which is bottom first where layers are fetched
// singly: {"box/shadow", "box/plate"} puts the plate over the shadow. FakeIcons uses the URLs to
// decide which layers have arrived.
std::shared_ptr<KVTModelStyleIcon> Icon(std::vector<const char*> urls) {
  std::vector<std::shared_ptr<KVTModelStyleIconLayer>> layers;
  for (const char* url : urls) {
    layers.push_back(KVTModelStyleIconLayer::initWithURLString(url, 0, 0, 0, 0, {}));
  }
  return KVTModelStyleIcon::iconStyleWithIconLayers(std::move(layers), 1);
}

std::shared_ptr<KVTModelStyleIcon> Icon(const char* url) {
  // The vector is spelled out on purpose. A bare Icon({url}) would match this const char* overload
  // again and recurse without end.
  return Icon(std::vector<const char*>{url});
}

// An icon animation; `everywhere` animates the icon in, out and at rest.
ZRCRef<KVTx_LQVCAnimation> IconAnimation(bool everywhere) {
  ZRCRef<KVTx_LQVCAnimation> animation = KVTx_LQVCAnimation::create();
  ZRCRef<KVTx_LQVCIconAnimation> icon = KVTx_LQVCIconAnimation::create();
  // Makes a fresh one-entry list per call, so the in, out and steady lists of an animation are
  // separate objects.
  const auto some = [] {
    ZRCRef<ZRCObjectArray> list = ZRCObjectArray::array();
    list->addObject(KVTx_LQVCIconLayerAnimation::create());
    return list;
  };
  icon->setAnimationsInArray(some());
  // With just the in animation the icon still needs a composed image for the time it is not
  // animated. With all three lists set it is drawn from its layers throughout, and the animated
  // icon test expects no composed image.
  if (everywhere) {
    icon->setAnimationsOutArray(some());
    icon->setAnimationsSteadyStateArray(some());
  }
  animation->setIconAnimation(std::move(icon));
  return animation;
}

LabelElement Text(std::string text, int64_t style) {
  return LabelElement::MakeTextElement(std::move(text), Id(style), nullptr);
}

// A 30 x 20 image.
kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasElement> Image() {
  using kvtcore::KVTx_base::kAdoptReference;
  using kvtcore::KVTx_base::reffed_ptr;
  kvtcore::vector::TextureAtlasRegion region;
  region.width = 30;
  region.height = 20;
  // The texture state is null, so no GL context is needed: the tests look at sizes and element
  // types and draw nothing. kAdoptReference takes over the reference the new object starts with
  // instead of adding a second one.
  reffed_ptr<kvtcore::vector::GLTextureAtlasIcon> icon(
      new kvtcore::vector::GLTextureAtlasIcon(30, 20, 0, region,
                                              reffed_ptr<kvtcore::renderer::TextureState>(), "i"),
      kAdoptReference);
  return reffed_ptr<kvtcore::vector::TextureAtlasElement>(
      new kvtcore::vector::TextureAtlasElement(icon), kAdoptReference);
}

// Images of the layers whose URLs are `ready`; the others wait for their URL. With `layers` the
// icons' layers are fetched one by one too.
class FakeIcons final : public kvtcore::vector::LabelIconImages {
 public:
  // Inserting a URL makes the next request for it succeed but tells nobody. A test must then call
  // HandleResource or a stored callback before the group replaces its pending element.
  std::unordered_set<std::string> ready;
  bool layers = false;
  // The texts drawn into composed images.
  std::vector<std::string> composed_texts;
  // What the fetches were told to call as their resources arrive.
  std::vector<ResourceCallback> callbacks;

  // A text is recorded only once the image can be made, so failed attempts leave no trace in
  // `composed_texts`. An icon composed without a text records an empty string.
  Image CompositeImage(const KVTModelStyleIcon& icon, bool, std::string_view text,
                       const KVTModelStyle*, float, std::unordered_set<std::string>* pending_urls,
                       const ResourceCallback& on_resource) override {
    // Empty callbacks are not stored, so whatever a test takes from the list can be called.
    if (on_resource) callbacks.push_back(on_resource);
    if (Wait(icon, pending_urls) > 0) return nullptr;
    composed_texts.emplace_back(text);
    return tile_label_styles_test::Image();
  }
  bool FetchesLayers() const override { return layers; }
  std::vector<Image> LayerImages(const KVTModelStyleIcon& icon, bool, float,
                                 std::unordered_set<std::string>* pending_urls,
                                 const ResourceCallback& on_resource) override {
    if (on_resource) callbacks.push_back(on_resource);
    const size_t missing = Wait(icon, pending_urls);
    // Missing layers shorten the result: an icon of two layers with one ready gives one image. The
    // images are all alike, so the count is what tells the caller that the icon is incomplete, not
    // which layer is absent.
    return std::vector<Image>(icon.layers().size() - missing, tile_label_styles_test::Image());
  }

 private:
  // Counts layers, while the URLs go into a set: two waiting layers with the same URL count as 2
  // but add one entry. URLs already in the set are kept, so one set can gather the waits of
  // several icons.
  size_t Wait(const KVTModelStyleIcon& icon, std::unordered_set<std::string>* pending_urls) {
    size_t missing = 0;
    for (const auto& layer : icon.layers()) {
      const std::string url(layer->URLString());
      if (ready.count(url) != 0) continue;
      pending_urls->insert(url);
      ++missing;
    }
    return missing;
  }
};

// The key zooms 10 and 14 of one style and 12 of the other merge into 10, 12, 14. Zoom 12.9 falls
// to breakpoint 12, where "Harbour" still has its size 12 style; at 14 it changes to size 20 and
// grows taller.
TEST_CASE("a group's breakpoints are its styles' key zooms, and elements follow the zoom's style") {
  auto table = std::make_shared<StyleTable>();
  table->styles[1] = {Style({.tile_zoom = 10, .text_size = 12}),
                      Style({.tile_zoom = 14, .text_size = 20})};
  table->styles[2] = {Style({.tile_zoom = 12})};
  std::vector<LabelElement> elements;
  elements.push_back(Text("Harbour", 1));
  elements.push_back(Text("Quay", 2));
  const LabelGroup group(std::move(elements), Alignment(1, 1, 1));
  CHECK(TileLabelGroupSource::ZoomBreakpoints(group, *table, nullptr) ==
        std::vector<int32_t>{10, 12, 14});

  TileLabelGroupSource::Context context;
  context.style_table = table;
  auto made = kvtcore::vector::MakeTileLabelGroup(group, context, 12.9f);
  REQUIRE(made != nullptr);
  CHECK(made->current_breakpoint() == 12);
  // Goes through the group at each call, because reconfiguring builds new elements and a reference
  // kept from before could be stale.
  const auto text_height = [&made] { return made->rows().at(0).at(0)->GetContentHeight(); };
  const float small = text_height();
  CHECK(made->ReconfigureForZoom(14.0f));
  CHECK(text_height() > small);
  CHECK(made->justification() == 1);
}

// The first row keeps just "Cafe": the other four texts fail for transparent colour, zero size,
// empty string and missing style. After the line break come a ready icon, a waiting one and a
// placeholder.
TEST_CASE("elements are made by kind; what cannot show is left out, icons wait for images") {
  auto table = std::make_shared<StyleTable>();
  table->styles[1] = {Style({})};
  table->styles[2] = {Style({.text_color = 0x00202124})};  // transparent text
  table->styles[3] = {Style({.text_size = 0})};
  table->styles[4] = {Style({.icon = Icon("icon/cafe")})};
  table->styles[5] = {Style({.icon = Icon("icon/bar")})};
  std::vector<LabelElement> elements;
  elements.push_back(Text("Cafe", 1));
  elements.push_back(Text("hidden", 2));
  elements.push_back(Text("unsized", 3));
  // Uses the visible style 1, so it is the empty string alone that removes this element.
  elements.push_back(Text("", 1));
  elements.push_back(Text("no style", 99));
  elements.push_back(LabelElement::MakeLineBreakElement());
  elements.push_back(LabelElement::MakeIconElementForStyle(Id(4)));
  elements.push_back(LabelElement::MakeIconElementForStyle(Id(5)));
  elements.push_back(LabelElement::MakePlaceholderElementForStyle({10, 6}, Id(1)));
  const LabelGroup group(std::move(elements), Alignment(1, 1, 1));

  auto icons = std::make_shared<FakeIcons>();
  icons->ready = {"icon/cafe"};
  TileLabelGroupSource::Context context;
  context.style_table = table;
  // The two scales differ from each other and from 1, so the placeholder's width shows that both
  // are applied: 10 x 2 x 1.5 = 30.
  context.icon_scale = 2;
  context.text_scale = 1.5f;
  context.icons = icons;
  auto made = kvtcore::vector::MakeTileLabelGroup(group, context, 10);
  REQUIRE(made != nullptr);
  const auto& rows = made->rows();
  // The row counts are required, not just checked, because the lines below index into the rows.
  REQUIRE(rows.size() == 2);
  REQUIRE(rows[0].size() == 1);
  const auto* text = dynamic_cast<const kvtcore::vector::RenderLabelElementText*>(rows[0][0].get());
  REQUIRE(text != nullptr);
  CHECK(text->text() == "Cafe");
  // The context keeps its default label type, a point label, so the font expected is the one
  // LabelStyler picks for points of interest.
  CHECK(text->font_type() == kvtcore::vector::LabelStyler::POILabelFont(table->styles[1][0].get()));
  REQUIRE(rows[1].size() == 3);
  CHECK(rows[1][0]->type() == RenderLabelElement::kIcon);
  CHECK(rows[1][1]->type() == RenderLabelElement::kPendingIcon);
  CHECK(rows[1][2]->type() == RenderLabelElement::kPlaceholder);
  CHECK(rows[1][2]->GetContentWidth() == doctest::Approx(10 * 2 * 1.5f));
  CHECK(made->IsWaitingForResources());

  // The awaited image arrives: the fetch's completion, on a thread of the cache's, reaches the
  // group on its own thread, which replaces the pending icon.
  REQUIRE_FALSE(icons->callbacks.empty());
  const auto arrived = KVTServerResource::offlineResourceWithURLString("icon/bar", nullptr);
  // The image has to be ready before the callback leads the group to ask again, or the icon would
  // stay pending. Inserting before the thread starts also keeps `ready` from being changed while
  // it may be read.
  icons->ready.insert("icon/bar");
  // The join makes sure the callback has returned, so finding the icon still pending afterwards is
  // no matter of timing: the news waits for this thread's run loop.
  std::thread([&] { icons->callbacks.back()(arrived); }).join();
  CHECK(made->rows()[1][1]->type() == RenderLabelElement::kPendingIcon);  // not on this thread yet
  // Stops as soon as the icon has arrived, and after 100 turns of up to 10 ms, about a second, in
  // any case. A lost notification then fails the checks below instead of hanging the test.
  for (int i = 0; i < 100 && made->IsWaitingForResources(); ++i) {
    platform::foundation::RunLoop::main()->runOnce(
        platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
  }
  CHECK(made->rows()[1][1]->type() == RenderLabelElement::kIcon);
  CHECK_FALSE(made->IsWaitingForResources());
  // A completion that outlives its group finds nobody to tell.
  const auto late = icons->callbacks.back();
  // The group goes before the callback runs, while the copied callback lives on. The callback must
  // therefore cope with a group that no longer exists.
  made.reset();
  late(arrived);
  // Runs whatever the late callback may have queued, so that a touch of the destroyed group would
  // happen inside this test.
  platform::foundation::RunLoop::main()->runOnce(
      platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
}

// Hears when a group's pending icons arrived.
struct LoadedIcons final : RenderLabelGroup::Owner {
  int loads = 0;
  void LabelGroupHasLoadedIcons() override { ++loads; }
};

// Makes a point label group at zoom 10, the default key zoom of Style, with both scales at 1. The
// point label type matters to the animation test, since layer by layer fetching of animated icons
// is for points.
std::unique_ptr<RenderLabelGroup> OneElementGroup(std::shared_ptr<StyleTable> table,
                                                  LabelElement element,
                                                  std::shared_ptr<FakeIcons> icons) {
  std::vector<LabelElement> elements;
  elements.push_back(std::move(element));
  TileLabelGroupSource::Context context;
  context.style_table = std::move(table);
  context.icons = std::move(icons);
  return kvtcore::vector::MakeTileLabelGroup(LabelGroup(std::move(elements), Alignment(1, 1, 1)),
                                             context, 10);
}

// Both cases start with the shadow ready and the plate missing, so the element is pending
// whichever way the box is fetched. Once the plate arrives, layers give a text box and a composed
// image gives an icon.
TEST_CASE("a text whose box is an image is stretched around it by layers, or drawn into it") {
  auto table = std::make_shared<StyleTable>();
  table->styles[1] = {Style({.box_icon = Icon({"box/shadow", "box/plate"})})};
  struct Case {
    const char* what;
    bool layers;
    RenderLabelElement::Type type;
    std::vector<std::string> composed_texts;
  };
  const Case cases[] = {
      {"layers stacked: a text box", true, RenderLabelElement::kTextBox, {}},
      {"one composed image: an icon with the text in it",
       false,
       RenderLabelElement::kIcon,
       {"Exit 4"}},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    auto icons = std::make_shared<FakeIcons>();
    icons->layers = c.layers;
    icons->ready = {"box/shadow"};
    // Declared before the group, so it is destroyed after it and the group's owner pointer stays
    // valid throughout.
    LoadedIcons owner;
    auto made = OneElementGroup(table, Text("Exit 4", 1), icons);
    REQUIRE(made != nullptr);
    made->set_owner(&owner);
    // Waits for the plate's image.
    CHECK(made->rows().at(0).at(0)->type() == RenderLabelElement::kPendingTextBox);
    CHECK(made->IsWaitingForResources());
    icons->ready.insert("box/plate");
    // Must follow the insert above: the group asks the icons again from here, and with the plate
    // still missing the element would remain pending.
    made->HandleResource("box/plate");
    CHECK(owner.loads == 1);
    CHECK_FALSE(made->IsWaitingForResources());
    const RenderLabelGroup::Element element = made->rows().at(0).at(0);
    CHECK(element->type() == c.type);
    // The first, failed attempt recorded nothing, so the composed case holds "Exit 4" once. The
    // layered case stays empty because the text is never drawn into an image.
    CHECK(icons->composed_texts == c.composed_texts);
    const auto* box =
        dynamic_cast<const kvtcore::vector::RenderLabelElementTextBox*>(element.get());
    // The composed case ends here, as its text is part of the image and has no box to measure. A
    // layered case that lands here has already failed the type check above.
    if (box == nullptr) continue;
    REQUIRE(box->icon() != nullptr);
    CHECK(box->icon()->layer_elements().size() == 2);
    CHECK(box->text()->text() == "Exit 4");
    // Each 30 x 20 layer stretches to hold the text; the text is centred across the box.
    const float text_width = std::round(box->text()->GetContentWidth());
    REQUIRE(box->nine_patches().size() == 2);
    const kvtcore::math::Vector2f size = box->nine_patches()[0].size();
    // The image's own size is the minimum. A text 24 wide leaves the box at 30 with the text
    // starting at (30 - 24) / 2 = 3; a text 42 wide widens the box to 42 and starts at 0.
    CHECK(size.x == std::max(30.0f, text_width));
    CHECK(size.y == std::max(20.0f, std::round(box->text()->GetContentHeight())));
    CHECK(box->GetContentWidth() == size.x);
    CHECK(box->GetTextX() == doctest::Approx((size.x - text_width) / 2));
    // The text's y is the middle of the box, not its top edge: 10 for a box 20 high.
    CHECK(box->GetTextY() == doctest::Approx(size.y / 2));
  }
}

// Layers are used when the icon animates and the caches can fetch them singly. The composed image
// is left out just when the animation covers in, out and rest, so the cases cover layers with it,
// layers without it, and the image alone.
TEST_CASE("an animated point icon is fetched layer by layer where the caches can") {
  struct Case {
    const char* what;
    bool layers;
    ZRCRef<KVTx_LQVCAnimation> animation;
    size_t layer_count;
    bool composite;
  };
  const Case cases[] = {
      {"still: one composed image", true, nullptr, 0, true},
      {"animated in: layers and the composed image", true, IconAnimation(false), 2, true},
      {"animated in, out and at rest: layers only", true, IconAnimation(true), 2, false},
      {"caches without layers: one composed image", false, IconAnimation(true), 0, true},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    auto table = std::make_shared<StyleTable>();
    table->styles[1] = {
        Style({.icon = Icon({"pin/shadow", "pin/head"}), .animation = c.animation})};
    auto icons = std::make_shared<FakeIcons>();
    icons->layers = c.layers;
    // One of the two layers is ready, so an icon with an image already for its shadow must still
    // count as pending.
    icons->ready = {"pin/shadow"};
    auto made = OneElementGroup(table, LabelElement::MakeIconElementForStyle(Id(1)), icons);
    REQUIRE(made != nullptr);
    CHECK(made->rows().at(0).at(0)->type() == RenderLabelElement::kPendingIcon);
    icons->ready.insert("pin/head");
    made->HandleResource("pin/head");
    // Looked up after the resource is handled, because the pending element is replaced by a new
    // one rather than filled in.
    const auto* icon = dynamic_cast<const kvtcore::vector::RenderLabelElementIcon*>(
        made->rows().at(0).at(0).get());
    REQUIRE(icon != nullptr);
    CHECK(icon->layer_elements().size() == c.layer_count);
    CHECK((icon->composite_element() != nullptr) == c.composite);
    // An animation acts on layers, so an icon that ended up with the composed image alone carries
    // none, even when its style gives one.
    CHECK((icon->icon_animation() != nullptr) == (c.animation != nullptr && c.layer_count > 0));
  }
}

// At zoom 10 nothing is awaited, since the day icon is ready. Moving to 14 brings in the night
// icon, so reconfiguring has to add its URL to the awaited ones; otherwise the later arrival would
// find nothing to complete.
TEST_CASE("an icon made pending at a new breakpoint is awaited and completed") {
  auto table = std::make_shared<StyleTable>();
  table->styles[1] = {Style({.tile_zoom = 10, .icon = Icon("icon/day")}),
                      Style({.tile_zoom = 14, .icon = Icon("icon/night")})};
  auto icons = std::make_shared<FakeIcons>();
  icons->ready = {"icon/day"};
  auto made = OneElementGroup(table, LabelElement::MakeIconElementForStyle(Id(1)), icons);
  REQUIRE(made != nullptr);
  CHECK_FALSE(made->IsWaitingForResources());
  REQUIRE(made->ReconfigureForZoom(14));
  CHECK(made->rows().at(0).at(0)->type() == RenderLabelElement::kPendingIcon);
  CHECK(made->IsWaitingForResources());
  icons->ready.insert("icon/night");
  made->HandleResource("icon/night");
  CHECK(made->rows().at(0).at(0)->type() == RenderLabelElement::kIcon);
}

TEST_CASE("a point's style places its groups; a line's style gives its settings and text") {
  auto table = std::make_shared<StyleTable>();
  // Style 1 belongs to the point itself and gives its placement; style 2 belongs to the texts.
  // Keeping them apart shows that the layout is read from the point's style and not from its
  // label's.
  table->styles[1] = {Style({.anchor_offset_x = 16, .inter_group_padding = 32, .projection = 2})};
  table->styles[2] = {Style({.text_color = 0xFF1A237E})};

  KVTPointOfInterest::Properties p;
  p.primaryLabelGroup = LabelGroup(Text("Cafe", 2));
  p.style = Id(1);
  kvtcore::model::AbsolutePosition at;
  at.position = kvtcore::model::Point2D(100, 100);
  p.absolutePositions = {at};
  auto point = std::make_shared<kvtcore::vector::POILabelableFeature>(
      KVTPointOfInterest::initWithProperties(p), nullptr, kvtcore::vector::IndoorLevelIDs(),
      nullptr, table, kvtcore::vector::POILabelableFeature::PassIDs{21, 22, 24, 23}, nullptr, 20,
      0);
  // Neither resources nor icons are given, which is enough here because the labels hold text and
  // no icon has to be fetched.
  kvtcore::vector::TilePointLabelStyles points(nullptr, nullptr);
  const kvtcore::vector::RenderPointLabel::LayoutStyle layout =
      points.LayoutStyle(*point, 10, &point->point_of_interest()->styleTransformTags());
  CHECK(layout.anchor_offset_x == 16);
  CHECK(layout.inter_group_padding == 32);
  CHECK(layout.projection == 2);
  std::shared_ptr<kvtcore::vector::RenderPointLabel> label;
  bool changed = false;
  // Starts from a null label, so a new one is made. The 2 is the group setting expected back from
  // layout_option() below.
  kvtcore::vector::PreparePointLabelCandidate(point, kvtcore::vector::testing::FlatCamera(), 2,
                                              points, nullptr, &label, &changed);
  REQUIRE(label != nullptr);
  CHECK(label->primary_group()->StringValue().find("Cafe") != std::string::npos);
  // The group setting reaches the group the tile's styles build.
  CHECK(label->primary_group()->layout_option() == 2);

  std::vector<LabelGroup> groups;
  groups.push_back(LabelGroup(Text("Harbour Road", 2)));
  KVTPolylines lines = {KVTPolyline2D::initWithVector({{0, 100}, {400, 100}})};
  auto line_label = KVTLineLabel::initWithRenderOpInfo(nullptr, std::move(lines), groups, nullptr,
                                                       0, 3, 1, 0, 22, 0, {}, {});
  auto line = std::make_shared<kvtcore::vector::LineLabelableFeature>(
      line_label, 14, nullptr, kvtcore::vector::IndoorLevelIDs(), nullptr, table, 0, 20);
  // The last two arguments are pixel scale 1 and render scale 2. Their difference lets the offset
  // check show that the shift is multiplied by the render scale.
  kvtcore::vector::TileLineLabelStyles lines_styles(nullptr, nullptr, 1, 2);
  const auto settings = lines_styles.LabelSettings(*line, 14);
  // Required because the settings are dereferenced in the rest of the test.
  REQUIRE(settings.has_value());
  CHECK(settings->offset == doctest::Approx(6));  // shift 3 x render scale 2
  CHECK(settings->text_size > 0);
  const auto look = lines_styles.TextLook(*line, 14);
  REQUIRE(look.has_value());
  CHECK(look->text == "Harbour Road");
  CHECK(look->fill_color == 0xFF1A237E);
  CHECK(lines_styles.ContentLength(*line, *settings) > 0);
  // The prepared label carries the text and fits its width.
  std::shared_ptr<kvtcore::vector::RenderLineLabel> road;
  kvtcore::vector::PrepareLineLabelCandidate(line, kvtcore::vector::testing::FlatCamera(),
                                             lines_styles, &road, &changed);
  REQUIRE(road != nullptr);
  // The label's width has to equal what ContentLength gives for the same settings, since both
  // measure the same text in the same style.
  CHECK(road->text_width() == doctest::Approx(lines_styles.ContentLength(*line, *settings)));
  // Replaces the style in the table the line already holds, so the next LabelSettings call must
  // look it up anew to give no settings. This comes last because it takes style 2 away from the
  // labels above.
  table->styles[2][0] = KVTModelStyleBuilder::init()->style();  // neither text nor icon
  CHECK_FALSE(lines_styles.LabelSettings(*line, 14).has_value());
}

}  // namespace tile_label_styles_test
