/*
 * Exercises label elements and groups with real style, icon and style-table objects. The helpers
 * build the inputs: style references by id, icons by URL, and resolved styles with a chosen set of
 * parts. The cases then go from construction, through joined text and equality, to what an element
 * draws with a resolved style and with a style table. Many checks compare shared pointers, so
 * whether two elements hold the same style object or two objects with one id decides the result.
 */
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/label_group.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace kvt_label_group_test {

using kvtcore::model::Alignment;
using kvtcore::model::LabelElement;
using kvtcore::model::LabelGroup;

// Each call gives a separate object even for an id used before, so a test that needs equal styles
// has to keep one result and reuse it.
std::shared_ptr<KVTModelFeatureStyle> ById(int64_t id) {
  const StyleID style_id{id};
  return KVTModelFeatureStyle::styleWithStyleID(&style_id);
}

std::shared_ptr<KVTModelStyleIcon> Icon(const char* url) {
  return KVTModelStyleIcon::initWithURLString(url, 1);
}

// A label style with the given icon, box image and animation parts (each optional).
std::shared_ptr<KVTModelStyle> LabelStyle(std::shared_ptr<KVTModelStyleIcon> icon,
                                          std::shared_ptr<KVTModelStyleIcon> box_icon,
                                          bool icon_animation, bool text_animation) {
  auto builder = KVTModelStyleBuilder::init();
  // The text bit is set for every style; the icon and box bits are added only along with their
  // part, so flags and contents agree.
  uint8_t flags = kKVTModelStyleComponentText;
  if (icon != nullptr) {
    flags |= kKVTModelStyleComponentIcon;
    builder->setIcon(std::move(icon));
  }
  if (box_icon != nullptr) {
    flags |= kKVTModelStyleComponentBox;
    kvtcore::model::TextBoxStyle box;
    box.box_icon_ = std::move(box_icon);
    builder->setTextBoxStyle(&box);
  }
  // With neither part requested the style gets no animation at all, which is how the cases get a
  // null animation from a style.
  if (icon_animation || text_animation) {
    ZRCRef<KVTx_LQVCAnimation> animation = KVTx_LQVCAnimation::create();
    animation->setVersion(1);
    if (icon_animation) animation->setIconAnimation(KVTx_LQVCIconAnimation::create());
    if (text_animation) animation->setTextAnimation(KVTx_LQVCTextAnimation::create());
    builder->setAnimation(std::move(animation));
  }
  builder->setComponentFlags(flags);
  return builder->style();
}

TEST_CASE("element factories give their kind, styles and no sub-style") {
  const auto invalid = KVTModelFeatureStyle::invalidStyle();
  const auto fallback = KVTModelFeatureStyle::defaultStyle();
  const auto style = ById(42);
  const auto alternate = ById(43);
  const auto icon = Icon("https://example.test/a.png");
  // One row per factory. The style pointers are the expected objects themselves, compared by
  // identity, so a factory that made an equivalent new style would fail.
  struct Case {
    const char* what;
    LabelElement element;
    uint8_t type;
    std::shared_ptr<KVTModelFeatureStyle> feature, alternate;
    bool has_icon;
    double width;
  };
  const Case cases[] = {
      {"text", LabelElement::MakeTextElement("Main", style, alternate), 0x02, style, alternate,
       false, 0},
      {"icon", LabelElement::MakeIconElement(icon), 0x01, fallback, invalid, true, 0},
      {"icon for style", LabelElement::MakeIconElementForStyle(style), 0x01, style, invalid, false,
       0},
      {"placeholder", LabelElement::MakePlaceholderElement({12, 5}), 0x10, fallback, invalid, false,
       12},
      {"placeholder for style", LabelElement::MakePlaceholderElementForStyle({3, 4}, style), 0x10,
       style, invalid, false, 3},
      {"line break", LabelElement::MakeLineBreakElement(), 0x08, fallback, invalid, false, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(c.element.elementType() == c.type);
    CHECK(c.element.featureStyle() == c.feature);
    CHECK(c.element.groupStyle() == invalid);
    CHECK(c.element.alternateStyle() == c.alternate);
    CHECK(c.element.subStyleTag() == 0x7FFFFFFFFFFFFFFF);
    // Only the factory that was handed an icon reports one; an icon element made for a style
    // leaves it null, as its picture comes from the style.
    CHECK((c.element.icon() != nullptr) == c.has_icon);
    CHECK(c.element.placeholderSize().width == c.width);
    // Checks both directions: the text element keeps its text, and no other kind carries it.
    CHECK((c.element.text() == "Main") == (c.type == 0x02));
  }
}

TEST_CASE("a group's text joins its elements' text with a line feed per line break") {
  const auto style = ById(7);
  std::vector<LabelElement> elements;
  elements.push_back(LabelElement::MakeTextElement("Main", style, style));
  elements.push_back(LabelElement::MakeLineBreakElement());
  elements.push_back(LabelElement::MakeTextElement("St", style, style));
  // The elements are moved into the group, so the checks below read them back through the group
  // and not through the local vector.
  const LabelGroup group(std::move(elements), Alignment(2, 3, 1));
  CHECK(group.text() == "Main\nSt");
  CHECK(group.label_elements().size() == 3);
  CHECK(group.alignment().value() == Alignment(2, 3, 1).value());

  // An icon adds nothing to the text, and the single-element constructor uses a default Alignment,
  // whose value is the 0x51 checked below.
  const LabelGroup icon_group(LabelElement::MakeIconElement(Icon("https://example.test/i.png")));
  CHECK(icon_group.text().empty());
  CHECK(icon_group.alignment().value() == 0x51);

  // Copies keep elements, alignment and text.
  LabelGroup copy;
  // Assigns over a default-constructed group, so the old empty text must be replaced rather than
  // extended.
  copy = group;
  CHECK(copy == group);
  CHECK(copy.text() == "Main\nSt");
}

TEST_CASE("elements compare by kind, text, style identity, tag and icon but not by size") {
  const auto style = ById(7);
  // The alternate style is created inline and not kept, so no later call to ById(9) can return the
  // object this element holds.
  const auto text = LabelElement::MakeTextElement("Cafe", style, ById(9));
  SUBCASE("another alternate-style object with the same id is a different element") {
    // Text and feature style object are the same here, leaving the alternate style pointer as the
    // sole difference.
    CHECK(text != LabelElement::MakeTextElement("Cafe", style, ById(9)));
    // A copy shares the style pointers, so it stays equal where a rebuilt element does not.
    CHECK(text == LabelElement(text));
  }
  SUBCASE("placeholders that reserve different room are equal") {
    // Both elements use the same style object; with two ById results they would differ for a
    // reason unrelated to size.
    CHECK(LabelElement::MakePlaceholderElementForStyle({10, 10}, style) ==
          LabelElement::MakePlaceholderElementForStyle({20, 5}, style));
  }
  SUBCASE("icons compare by value, a missing icon only with a missing one") {
    // The two icons are separate objects with one URL, so this passes only if icons are compared
    // by content, unlike styles.
    CHECK(LabelElement::MakeIconElement(Icon("https://example.test/a.png")) ==
          LabelElement::MakeIconElement(Icon("https://example.test/a.png")));
    CHECK(LabelElement::MakeIconElement(Icon("https://example.test/a.png")) !=
          LabelElement::MakeIconElement(Icon("https://example.test/b.png")));
    CHECK(LabelElement::MakeIconElement(Icon("https://example.test/a.png")) !=
          LabelElement::MakeIconElement(nullptr));
  }
  SUBCASE("groups compare their texts, alignments and elements") {
    // Each call copies the same element, so the style pointers match and the alignment is the only
    // thing that can make two of these groups differ.
    auto group = [&](const Alignment& alignment) {
      return LabelGroup(std::vector<LabelElement>{text}, alignment);
    };
    CHECK(group(Alignment(1, 1, 1)) == group(Alignment(1, 1, 1)));
    CHECK(group(Alignment(1, 1, 1)) != group(Alignment(2, 1, 1)));
  }
}

TEST_CASE("an element's icon and animations come from its resolved style") {
  const auto style_icon = Icon("https://example.test/style.png");
  const auto own_icon = Icon("https://example.test/own.png");
  const auto style = ById(7);
  // The styles are chosen to separate the rules: one has an icon and both animations, one has text
  // only, and one has a box image with an icon animation but no icon of its own.
  const auto with_icon = LabelStyle(style_icon, nullptr, true, true);
  const auto plain = LabelStyle(nullptr, nullptr, false, false);
  const auto boxed = LabelStyle(nullptr, Icon("https://example.test/box.png"), true, false);

  const auto text = LabelElement::MakeTextElement("Cafe", style, style);
  const auto icon_for_style = LabelElement::MakeIconElementForStyle(style);
  const auto explicit_icon = LabelElement::MakeIconElement(own_icon);

  // The style does have an icon, so the null result comes from the element being text.
  CHECK(text.IconWithStyle(*with_icon) == nullptr);
  CHECK(icon_for_style.IconWithStyle(*with_icon) == style_icon);
  // The element's own icon wins over the style's, even though both are present.
  CHECK(explicit_icon.IconWithStyle(*with_icon) == own_icon);

  CHECK(icon_for_style.IconAnimationWithStyle(*with_icon) != nullptr);
  CHECK(text.IconAnimationWithStyle(*with_icon) == nullptr);
  // A box image animates like an icon, for any element.
  CHECK(text.IconAnimationWithStyle(*boxed) != nullptr);
  // Being an icon element is not enough: a style without an animation still gives null.
  CHECK(icon_for_style.IconAnimationWithStyle(*plain) == nullptr);

  CHECK(text.TextAnimationWithStyle(*with_icon) != nullptr);
  // Text animations do not depend on the element kind, so an icon element gets one too.
  CHECK(icon_for_style.TextAnimationWithStyle(*with_icon) != nullptr);
  CHECK(text.TextAnimationWithStyle(*plain) == nullptr);
  // This style has an animation object, but only its icon part is filled in.
  CHECK(text.TextAnimationWithStyle(*boxed) == nullptr);
}

TEST_CASE("a text-box image is found through the style table at the zoom") {
  auto builder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  // addInlineStyle returns the reference to put in an element; the element never holds the
  // multi-zoom style itself.
  const auto boxed = builder->addInlineStyle(KVTMultiZoomStyle::initWithStyles(
      {LabelStyle(nullptr, Icon("https://example.test/box.png"), false, false)}));
  const auto plain = builder->addInlineStyle(
      KVTMultiZoomStyle::initWithStyles({LabelStyle(nullptr, nullptr, false, false)}));
  // The table is taken after both styles are added, so that both references can be resolved in it.
  const std::shared_ptr<KVTStyleTable> table = builder->styleTable();

  CHECK(LabelElement::MakeTextElement("Box", boxed, boxed)
            .HasTextBoxIconWithStyleTable(table.get(), nullptr, 10));
  CHECK_FALSE(LabelElement::MakeTextElement("No", plain, plain)
                  .HasTextBoxIconWithStyleTable(table.get(), nullptr, 10));
  // Only two inline styles were added, so index 99 stands for a reference that the table cannot
  // resolve.
  const StyleIndex missing{99};
  const auto unknown = KVTModelFeatureStyle::styleWithStyleIndex(&missing);
  CHECK_FALSE(LabelElement::MakeIconElementForStyle(unknown).HasTextBoxIconWithStyleTable(
      table.get(), nullptr, 10));
  // The style does draw a box image, so the false answer comes from the null table.
  CHECK_FALSE(LabelElement::MakeIconElementForStyle(boxed).HasTextBoxIconWithStyleTable(
      nullptr, nullptr, 10));
}

}  // namespace kvt_label_group_test
