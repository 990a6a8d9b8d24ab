/*
 * Drives the label group through zoom changes, layout, measuring, icon arrival and cloning, then
 * checks the functions that bind data to icons. Fake element sources stand in for the tile model:
 * some return fixed boxes, and one records each fetch handler so that a test can deliver a
 * resource to a chosen group by hand. Results are read back through the group's accessors, the
 * source's log of configured breakpoints and a counting owner. Several tests are sequences in
 * which each step relies on the state the previous one left.
 */
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/render_label_group.h"
#include "Vector/labels/render_label_test_util.h"
#include "model/style/KVTModelStyleIcon.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/foundation/data.h"
#include "platform/uikit/image.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace render_label_group_test {

using kvtcore::math::Vector2f;
using kvtcore::vector::BindValues;
using kvtcore::vector::BoundIconURL;
using kvtcore::vector::RenderLabelElement;
using kvtcore::vector::RenderLabelGroup;
using kvtcore::vector::testing::Box;
using Source = kvtcore::vector::testing::BoxRows;

// Counts the calls, so a test can tell a single notification from none or from a repeated one.
struct Owner final : RenderLabelGroup::Owner {
  void LabelGroupHasLoadedIcons() override { ++loaded; }
  int loaded = 0;
};

TEST_CASE("the group configures for the last breakpoint not above the truncated zoom") {
  auto source = std::make_shared<Source>(std::vector<std::vector<float>>{{10}});
  // The breakpoints are given unsorted on purpose. Zoom 8.7 truncates to 8, below both, so the
  // constructor configures for the first, 10.
  RenderLabelGroup group(source, {14, 10}, 8.7f, RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
  struct Case {
    float zoom;
    int32_t breakpoint;
    bool rebuilt;
  };
  // Below the first breakpoint counts as the first; 12.9 is still 10; 14.0 reaches 14.
  const Case cases[] = {{12.9f, 10, false},
                        {14.0f, 14, true},
                        {13.99f, 10, true},
                        {21.0f, 14, true},
                        {21.5f, 14, false}};
  CHECK(group.current_breakpoint() == 10);
  // The order of the cases matters: each starts from the breakpoint the one before left. 12.9
  // stays at 10 and so rebuilds nothing, while 13.99 comes from 14 and has to go back.
  for (const Case& c : cases) {
    CAPTURE(c.zoom);
    CHECK(group.ReconfigureForZoom(c.zoom) == c.rebuilt);
    CHECK(group.current_breakpoint() == c.breakpoint);
  }
  // One entry from the constructor and one for each case that rebuilt; the two that returned false
  // must not have asked the source at all.
  CHECK(source->configured == std::vector<int32_t>{10, 14, 10, 14});

  // doctest runs the test case again from the top for each subcase, so this group has had the four
  // configurations above and the fifth is the one forced here.
  SUBCASE("a cleared atlas makes the same zoom rebuild") {
    group.TextureAtlasCacheDidClear();
    CHECK(group.ReconfigureForZoom(21.5f));
    CHECK(source->configured.size() == 5);
  }
  SUBCASE("without breakpoints the group configures once, for breakpoint 0") {
    auto plain = std::make_shared<Source>(std::vector<std::vector<float>>{{10}});
    RenderLabelGroup g(plain, {}, 5, RenderLabelGroup::kLineLabel, 1, 1, 1, 1);
    // The constructor has already configured for 0, and every zoom maps to 0 when the list is
    // empty, so nothing changes.
    CHECK_FALSE(g.ReconfigureForZoom(17));
    CHECK(plain->configured == std::vector<int32_t>{0});
  }
}

// With rows of 40 and 100 the gap is 60: justification 1 shifts the narrow row by half of it, 3 by
// all of it, and other values leave it at the left. The wide row has no gap and stays at 0 in
// every case.
TEST_CASE("narrower rows are justified against the widest only when there are two or more") {
  struct Case {
    int32_t justification;
    float first_row_x;
  };
  // Rows 40 and 100 wide: centring moves the first by 30, right alignment by 60.
  const Case cases[] = {{1, 30}, {3, 60}, {2, 0}, {0, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.justification);
    auto source = std::make_shared<Source>(std::vector<std::vector<float>>{{40}, {100}});
    RenderLabelGroup group(source, {}, 10, RenderLabelGroup::kPointLabel, c.justification, 1, 1, 1);
    // Construction measures the rows but does not place them, so positions are meaningful only
    // after this call.
    group.LayoutElements();
    CHECK(group.width() == 100);
    CHECK(group.height() == 20);
    CHECK(group.element_at_index(0)->position_in_group().x == c.first_row_x);
    CHECK(group.element_at_index(1)->position_in_group().x == 0);
  }
  SUBCASE("a single row is never moved") {
    auto source = std::make_shared<Source>(std::vector<std::vector<float>>{{40}});
    // Justification 3 would move a narrower row, but a lone row is its own widest.
    RenderLabelGroup group(source, {}, 10, RenderLabelGroup::kPointLabel, 3, 1, 1, 1);
    group.LayoutElements();
    CHECK(group.element_at_index(0)->position_in_group().x == 0);
  }
}

// Runs the same two rows through the three ways of computing insets and through a mode that has
// none, 7, where padding adds nothing to the height.
TEST_CASE("dimensions scale the content and add padding and the insets of padded rows") {
  class Padded final : public RenderLabelGroup::ElementSource {
   public:
    std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t,
                                                         const RenderLabelGroup::Fetch&) override {
      // The second box of the first row has no padding and less height, so the first box alone
      // decides that row's content and box heights.
      return {{std::make_shared<Box>(10, 10, Vector2f{2, 3}), std::make_shared<Box>(20, 6)},
              {std::make_shared<Box>(30, 4, Vector2f{1, 1})}};
    }
  };
  struct Case {
    int32_t vertical_mode;
    float top, bottom;
  };
  // Content scale 2: the first row's tallest content is 20 with a box of 26 (padding 3 on each
  // side); the last row's is 8 with a box of 10.
  const Case cases[] = {{1, 3, 1}, {2, 3, 2}, {3, 6, 1}, {7, 0, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.vertical_mode);
    RenderLabelGroup group(std::make_shared<Padded>(), {}, 10, RenderLabelGroup::kPointLabel, 1,
                           c.vertical_mode, 1, 1);
    // Remeasures by itself. The padding is not scaled, which is why the first row's box is 26 and
    // not 32.
    group.set_content_scale(2);
    // Row 1: 20 + 2 + 40 + 0 plus half the first (2) and half the last (0) padding width.
    CHECK(group.width() == doctest::Approx(63));
    // The second row comes to 1 + 60 + 1 = 62, so the first row's 63 is the group's width.
    CHECK(group.top_inset() == doctest::Approx(c.top));
    CHECK(group.bottom_inset() == doctest::Approx(c.bottom));
    // 28 is the content alone, 20 for the first row and 8 for the last; the insets come on top.
    CHECK(group.height() == doctest::Approx(28 + c.top + c.bottom));
  }
}

TEST_CASE("pending icons are completed when their resource arrives, and the owner told") {
  // The fixture takes the negative width as a box 5 wide that is still pending, hence the 15
  // checked below.
  auto source = std::make_shared<Source>(std::vector<std::vector<float>>{{-5, 10}});
  RenderLabelGroup group(source, {}, 10, RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
  Owner owner;
  group.set_owner(&owner);
  CHECK(group.width() == 15);

  // An awaited URL is needed for HandleResource to look at the elements at all. The call then
  // removes it, even though the element could not be completed.
  group.AddPendingResource("icon/a");
  group.HandleResource("icon/a");  // not decoded yet: the element stays pending
  CHECK(owner.loaded == 0);
  CHECK(group.element_at_index(0)->IsPending());

  source->loaded = true;
  group.HandleResource("icon/a");  // nothing is pending any more: nothing to do
  CHECK(owner.loaded == 0);
  // The first URL is gone from the set, so a new one has to be awaited before the element is tried
  // again.
  group.AddPendingResource("icon/b");
  group.HandleResource("icon/b");
  CHECK(owner.loaded == 1);
  CHECK_FALSE(group.element_at_index(0)->IsPending());
  // The completed element is 10 wide, so the group was remeasured from 15 to 20 without a call
  // from the test.
  CHECK(group.width() == 20);
  CHECK(group.StringValue() == "[10 10 ]");
  // Two elements have the indices 0 and 1; one past the end gives null.
  CHECK(group.element_at_index(2) == nullptr);
}

// One pending icon whose image is fetched as "icon/a": each fetch is remembered with the group
// that started it, and the icon is complete once `loaded`.
class FetchingIcon final : public RenderLabelGroup::ElementSource {
 public:
  std::vector<RenderLabelGroup::Row>
  ConfigureElements(int32_t, const RenderLabelGroup::Fetch& fetch) override {
    // The fetch starts during configuration, that is, inside the group's constructor.
    Ask(fetch);
    return {{std::make_shared<Box>(5, 10, Vector2f{}, Box::kPendingIcon)}};
  }
  RenderLabelGroup::Element RebuildPendingElement(const RenderLabelGroup::Element& pending,
                                                  const RenderLabelGroup::Fetch& fetch) override {
    if (loaded) return std::make_shared<Box>(8, 10);
    Ask(fetch);
    // Returning the same pointer tells the group that the element is still waiting.
    return pending;
  }

  // In the order of asking, so with one group and one clone, [0] belongs to the original and [1]
  // to the clone.
  std::vector<RenderLabelGroup::ResourceHandler> fetches;
  bool loaded = false;

 private:
  void Ask(const RenderLabelGroup::Fetch& fetch) {
    // Goes into the set of the group that asks, which makes that group wait for the icon; the
    // source keeps no set of its own.
    fetch.pending_resources->insert("icon/a");
    fetches.push_back(fetch.on_resource);
  }
};

TEST_CASE("a clone's icon fetches complete the clone, the original's the original") {
  auto source = std::make_shared<FetchingIcon>();
  RenderLabelGroup group(source, {}, 10, RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
  Owner owner, clone_owner;
  group.set_owner(&owner);
  // Required and not just checked, as the handlers are called by index further down.
  REQUIRE(source->fetches.size() == 1);
  CHECK(group.IsWaitingForResources());

  // The clone asks again for what is still missing, on its own behalf.
  const std::unique_ptr<RenderLabelGroup> clone = group.Clone(&clone_owner);
  // The clone copied the pending element but not the pending set, so its own initialisation asked
  // once more, and did so before Clone returned.
  REQUIRE(source->fetches.size() == 2);
  CHECK(clone->IsWaitingForResources());
  CHECK(clone->wrapper() != group.wrapper());

  source->loaded = true;
  const auto arrived =
      KVTServerResource::initWithURLString("icon/a", nullptr, std::nullopt, 1, 0, 0);
  // Delivered to the clone alone. The source could complete the original's icon by now as well,
  // but the original must stay pending until its own handler runs.
  source->fetches[1](arrived);
  CHECK(clone_owner.loaded == 1);
  CHECK(owner.loaded == 0);
  // The width goes from the pending box's 5 to the completed one's 8.
  CHECK(clone->width() == 8);
  CHECK_FALSE(clone->IsWaitingForResources());
  CHECK(group.element_at_index(0)->IsPending());

  source->fetches[0](arrived);
  CHECK(owner.loaded == 1);
  CHECK(group.width() == 8);
}

TEST_CASE("a clone made after the icon arrived completes it at once") {
  auto source = std::make_shared<FetchingIcon>();
  RenderLabelGroup group(source, {}, 10, RenderLabelGroup::kPointLabel, 1, 1, 1, 1,
                         /*layout_option=*/3);
  // Set after the original was configured and before the clone is made: the original still holds
  // the pending element, and the clone finds the icon ready at its first attempt.
  source->loaded = true;
  Owner clone_owner;
  const std::unique_ptr<RenderLabelGroup> clone = group.Clone(&clone_owner);
  CHECK(clone->layout_option() == 3);
  // The owner is told from within Clone, before the caller has the returned pointer.
  CHECK(clone_owner.loaded == 1);
  CHECK_FALSE(clone->element_at_index(0)->IsPending());
  CHECK(clone->width() == 8);
}

// The recorded handler outlives the group. There is nothing left to inspect, so the test passes
// when the call returns normally; loaded is set so that a group still reachable would try to swap
// its element.
TEST_CASE("a resource reaching a destroyed group does nothing") {
  auto source = std::make_shared<FetchingIcon>();
  auto group = std::make_unique<RenderLabelGroup>(source, std::vector<int32_t>{}, 10,
                                                  RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
  group.reset();
  source->loaded = true;
  source->fetches[0](
      KVTServerResource::initWithURLString("icon/a", nullptr, std::nullopt, 1, 0, 0));
}

// A text, a text box holding a text, an icon, and a second row's text.
class TextsAndBox final : public RenderLabelGroup::ElementSource {
 public:
  std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t,
                                                       const RenderLabelGroup::Fetch&) override {
    using kvtcore::vector::RenderLabelElementIcon;
    using kvtcore::vector::RenderLabelElementText;
    using kvtcore::vector::RenderLabelElementTextBox;
    const auto text = [](const char* s) {
      return std::make_shared<RenderLabelElementText>(1, s, 12, 1, nullptr, nullptr, nullptr,
                                                      nullptr, kvtcore::vector::kLabelFontBold);
    };
    // Holds an icon besides the text, so the test also shows that the icon is left out of the text
    // elements.
    auto box = std::make_shared<RenderLabelElementTextBox>(
        1, std::make_shared<RenderLabelElementIcon>(1, nullptr, 0), text("Exit 4"),
        std::vector<kvtcore::vector::NinePatchInfo>{}, 60, 20, 6, 4, 0);
    return {{text("Main St"), box, std::make_shared<Box>(5, 5)}, {text("Cafe")}};
  }
};

TEST_CASE("the group's text elements include the texts inside its text boxes, in row order") {
  RenderLabelGroup group(std::make_shared<TextsAndBox>(), {}, 10, RenderLabelGroup::kPointLabel, 1,
                         1, 1, 1);
  std::vector<std::string> texts;
  for (const auto& e : group.GetTextElements()) {
    CHECK(e->type() == RenderLabelElement::kText);
    texts.push_back(e->StringValue());
  }
  // The boxed text takes the place of its box, between the first row's text and the second row's;
  // the plain box adds nothing.
  CHECK(texts == std::vector<std::string>{"Main St", "Exit 4", "Cafe"});
}

TEST_CASE("a bound string names an icon resource, percent-encoded unless it is a URL") {
  struct Case {
    const char* value;
    const char* url;
  };
  // The second value would add a parameter and a fragment if it went in unescaped, and the third a
  // path step; its dots need no escaping, its slash does.
  const Case cases[] = {
      {"cafe", "icon/name=cafe&scale=4"},
      {"a&scale=1#x", "icon/name=a%26scale%3D1%23x&scale=4"},
      {"../x", "icon/name=..%2Fx&scale=4"},
      {"//cdn/x.png", "//cdn/x.png"},
      {"data:image/png;base64,AA", "data:image/png;base64,AA"},
      {"https://h/i.png", "https://h/i.png"},
  };
  for (const Case& c : cases) CHECK(BoundIconURL(c.value) == c.url);
}

// Two pixels, encoded.
std::string TwoPixelPNG() {
  // The length is explicit because the pixels contain zero bytes, at which a plain C string would
  // end. Two pixels of four bytes make 8.
  auto pixels =
      platform::foundation::Data::create(std::string("\xff\x00\x00\xff\xff\x00\x00\xff", 8));
  auto image = platform::coregraphics::Image::create(
      2, 1, 8, 32, 8, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(platform::coregraphics::ImageAlphaInfo::kLast),
      pixels);
  // Copied into a string because the encoded data is a temporary that ends with this statement.
  return std::string(platform::coregraphics::CreatePNGDataWithImage(*image)->view());
}

// A field left empty is not set on the message at all, so a case can give a key with a value of
// the wrong kind or with none.
struct Bound {
  uint32_t key;
  std::optional<std::string> string = std::nullopt;
  std::optional<std::string> bytes = std::nullopt;
  std::optional<uint32_t> fixed32 = std::nullopt;
};

// Keeps the order of the input, on which the rule that the last value wins depends.
ZRCRef<ZRCObjectArray> Values(const std::vector<Bound>& bound) {
  ZRCRef<ZRCObjectArray> array = ZRCObjectArray::array();
  for (const Bound& b : bound) {
    auto value = KVTx_LQVCDataBoundValue::create();
    value->setKey(b.key);
    if (b.string) value->setStringValue(*b.string);
    if (b.bytes) value->setBytesValue(*b.bytes);
    if (b.fixed32) value->setFixed32Value(*b.fixed32);
    array->addObject(value);
  }
  return array;
}

TEST_CASE("bound values resolve an icon's bound layers, the last value of a key winning") {
  constexpr uint32_t kUrlKey = 7, kColorKey = 9;
  const KVTModelStyleIconPadding padding{1, 2, 3, 4};
  // The first layer has both a URL key and a colour key, with distinct filter and padding values
  // that must survive a rebuild. The second has no bound values and must come back as the same
  // object.
  const auto icon = KVTModelStyleIcon::initWithLayers(
      {KVTModelStyleIconLayer::initWithURLString("base", kUrlKey, 0x112233, kColorKey, 0x80FF0000,
                                                 3, padding),
       KVTModelStyleIconLayer::initWithURLString("unbound", 0, 0x445566, 0, 0, 1, {})},
      2);
  struct Case {
    const char* name;
    std::vector<Bound> values;
    const char* url;  // of the first layer; null: an image
    uint32_t highlight;
  };
  const Case cases[] = {
      {"a name", {{kUrlKey, "cafe"}}, "icon/name=cafe&scale=4", 0x112233},
      {"the last of a key",
       {{kUrlKey, "old"}, {kUrlKey, "new"}},
       "icon/name=new&scale=4",
       0x112233},
      {"image bytes", {{kUrlKey, std::nullopt, TwoPixelPNG()}}, nullptr, 0x112233},
      {"bytes that do not decode",
       {{kUrlKey, std::nullopt, std::string("\x89PNG garbage")}},
       "base",
       0x112233},
      {"a colour", {{kColorKey, std::nullopt, std::nullopt, 0xABCDEF}}, "base", 0xABCDEF},
      {"a colour key without a colour", {{kColorKey, "red"}}, "base", 0x112233},
      {"another key", {{8, "cafe"}}, "base", 0x112233},
  };
  // In the cases where nothing binds, the result is the original icon, so the checks then compare
  // its own untouched values.
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto bound = BindValues(icon, Values(c.values).get());
    REQUIRE(bound != nullptr);
    REQUIRE(bound->layers().size() == 2);
    CHECK(bound->scaleDownFactor() == 2);
    const KVTModelStyleIconLayer& first = *bound->layers()[0];
    if (c.url == nullptr) {
      REQUIRE(first.image() != nullptr);
      // Two pixels wide, so the image really came from the encoded bytes.
      CHECK(first.image()->size().width == 2);
    } else {
      CHECK(first.image() == nullptr);
      CHECK(first.URLString() == c.url);
    }
    CHECK(first.highlightColorRGB() == c.highlight);
    CHECK(first.colorFilterARGB() == 0x80FF0000);
    CHECK(first.filterBlendMode() == 3);
    CHECK(first.iconPadding() == padding);
    CHECK(bound->layers()[1] == icon->layers()[1]);
  }
  CHECK(BindValues(icon, nullptr) == icon);
  // Key 8 matches neither binding key, so the comparison by pointer shows that no new icon was
  // made.
  CHECK(BindValues(icon, Values({{8, "cafe"}}).get()) == icon);
}

}  // namespace render_label_group_test
