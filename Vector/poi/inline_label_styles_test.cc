/*
 * Checks how label styles are written into an inline style table and how label operations refer to
 * them. A style is known by its index in the table: a request that matches a stored style gets
 * that index back, and one that does not is appended at the end. The tests therefore watch both
 * the returned index and the table's size, then read the written messages back field by field.
 * Each test that needs a table creates its own, so indices start at 0 and the order of calls
 * within a test decides which index a style gets.
 */
#include "Vector/poi/KVTInlineLabelStyles.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>

namespace kvt_inline_label_styles_test {

using kvtcore::model::TextStyle;

// Since styles are appended, the count before a call is also the index the next new style will
// get.
uint64_t StyleCount(const KVTx_LQVCMultiZoomStyleTable& table) {
  return table.multiZoomStyleArray()->count();
}

// The reference points into the table's own message, so the table has to outlive it.
const KVTx_LQVCMultiZoomStyle& StyleAt(const KVTx_LQVCMultiZoomStyleTable& table, int32_t index) {
  return *table.multiZoomStyleArray()->objectAtIndexAs<KVTx_LQVCMultiZoomStyle>(index);
}

const KVTx_LQVCKeyZoom& KeyZoom(const KVTx_LQVCMultiZoomStyle& style, uint64_t index) {
  return *style.keyZoomArray()->objectAtIndexAs<KVTx_LQVCKeyZoom>(index);
}

// Only the URL and the tile zoom vary, so two requests built from these styles differ in nothing
// else.
std::shared_ptr<KVTModelStyle> IconModelStyle(const char* url, int32_t tileZoom) {
  auto builder = KVTModelStyleBuilder::init();
  builder->setComponentFlags(32);
  builder->setIcon(KVTModelStyleIcon::initWithURLString(url, 2));
  builder->setTileZoom(tileZoom);
  builder->setProjection(2);
  return builder->style();
}

TEST_CASE("an icon style is reused only when every field it is matched by is equal") {
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  // Every case below is compared with this style, which keeps index 0 as later ones are appended.
  const auto first = KVTAddStyleForIconURLIfNeeded(*table, "data:a", 2, 4, -8, 4.0f);
  REQUIRE(first->styleIndex() == 0);
  struct Case {
    const char* name;
    const char* url;
    int64_t projection;
    int32_t x;
    int32_t y;
    float scale;
    bool reused;
  };
  // The misses change one argument each, so a miss shows that this very field takes part in the
  // match. The scale is compared after truncation: 4.7 becomes 4 and matches, 3.0 does not.
  const Case cases[] = {
      {"equal", "data:a", 2, 4, -8, 4.0f, true},
      {"scale truncated to the same integer", "data:a", 2, 4, -8, 4.7f, true},
      {"other URL", "data:b", 2, 4, -8, 4.0f, false},
      {"anchor offset one more", "data:a", 2, 5, -8, 4.0f, false},
      {"other scale", "data:a", 2, 4, -8, 3.0f, false},
      {"upright instead of flat", "data:a", 1, 4, -8, 4.0f, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Taken anew for each case because every miss makes the table longer: "other URL" expects
    // index 1 and a count of 2, the next miss index 2 and a count of 3.
    const uint64_t before = StyleCount(*table);
    const auto style =
        KVTAddStyleForIconURLIfNeeded(*table, c.url, c.projection, c.x, c.y, c.scale);
    if (c.reused) {
      CHECK(style->styleIndex() == 0);
      CHECK(StyleCount(*table) == before);
    } else {
      CHECK(style->styleIndex() == static_cast<int32_t>(before));
      CHECK(StyleCount(*table) == before + 1);
    }
  }
  // Projections other than 0 and 2 all face the viewer: 3 reuses the style written for 1.
  const auto upright = KVTAddStyleForIconURLIfNeeded(*table, "data:a", 1, 4, -8, 4.0f);
  CHECK(KVTAddStyleForIconURLIfNeeded(*table, "data:a", 3, 4, -8, 4.0f)->styleIndex() ==
        upright->styleIndex());

  // Read after all the other requests, so this also shows that later additions left the first
  // style as it was.
  const KVTx_LQVCLabelStyle& written = *KeyZoom(StyleAt(*table, 0), 0).labelStyle();
  CHECK_FALSE(StyleAt(*table, 0).global());
  CHECK(KeyZoom(StyleAt(*table, 0), 0).zoom() == 1);
  CHECK(written.zPlane() == 0x7fffffff);
  CHECK(written.projectionBehavior() == 2);
  CHECK(written.anchorOffsetX() == 4);
  CHECK(written.anchorOffsetY() == -8);
  CHECK(written.iconArray()->objectAtIndexAs<KVTx_LQVCIconStyle>(0)->iconURL() == "data:a");
  // The scale is stored as the whole number 4, which is why the request for 4.7 found this style.
  CHECK(written.iconArray()->objectAtIndexAs<KVTx_LQVCIconStyle>(0)->iconScale() == 4);
}

TEST_CASE("a style of two key zooms matches only a request for both") {
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  const auto both =
      KVTMultiZoomStyle::initWithStyles({IconModelStyle("u1", 5), IconModelStyle("u2", 10)});
  const auto written = KVTAddStyleForIconMultiZoomStyleIfNeeded(*table, *both);
  // One key zoom is written for each model style, here for tile zooms 5 and 10.
  REQUIRE(StyleAt(*table, written->styleIndex()).keyZoomArray()->count() == 2);
  CHECK(KVTAddStyleForIconMultiZoomStyleIfNeeded(*table, *both)->styleIndex() ==
        written->styleIndex());
  // Only the first key zoom: the stored style leaves a key zoom the request does not have.
  const auto first = KVTMultiZoomStyle::initWithStyles({IconModelStyle("u1", 5)});
  // The stored style begins with the same key zoom, so a comparison that stopped at the end of the
  // request would wrongly return 0.
  CHECK(KVTAddStyleForIconMultiZoomStyleIfNeeded(*table, *first)->styleIndex() == 1);
  // The second key zoom differs: no match either.
  const auto other =
      KVTMultiZoomStyle::initWithStyles({IconModelStyle("u1", 5), IconModelStyle("u3", 10)});
  // Comparing only the first key zoom would return 0 or 1 here.
  CHECK(KVTAddStyleForIconMultiZoomStyleIfNeeded(*table, *other)->styleIndex() == 2);
  // Three styles for four requests: the repeated request for both key zooms added nothing.
  CHECK(StyleCount(*table) == 3);
}

TEST_CASE("text styles are written once per look and never share a style that has icons") {
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  // A style with a font and an icon at the front of the table.
  ZRCRef<KVTx_LQVCLabelStyle> mixed = KVTx_LQVCLabelStyle::create();
  // Size, outline width, leading and text colour are those the title request below produces, which
  // makes this style a near match that a search by text fields alone could take.
  ZRCRef<KVTx_LQVCFontStyle> font = KVTx_LQVCFontStyle::create();
  font->setTextSize(14);
  font->setOutlineWidth(24);
  font->setTextLeadingPercent(100);
  mixed->setFont(font);
  mixed->setTextColor(0xff3d3834);
  // The icon rules the style out for text: reusing it would bring the icon along with the title.
  mixed->iconArray()->addObject(KVTx_LQVCIconStyle::create());
  ZRCRef<KVTx_LQVCKeyZoom> zoom = KVTx_LQVCKeyZoom::create();
  zoom->setZoom(1);
  zoom->setLabelStyle(mixed);
  ZRCRef<KVTx_LQVCMultiZoomStyle> style = KVTx_LQVCMultiZoomStyle::create();
  style->keyZoomArray()->addObject(zoom);
  table->multiZoomStyleArray()->addObject(style);

  // Bold and light attributes give flags 1 | 0x10.
  const KVTInlineTextStyle title{TextStyle(0xff3d3834, 0x7fffffff, 3.0f, 14, 1.0f, 0.0f, 0x11), 1,
                                 0, 0};
  const auto written = KVTAddStyleForFontIfNeeded(*table, title);
  // Index 0 is the style with the icon, so 1 means that it was passed over and a new style
  // written.
  CHECK(written->styleIndex() == 1);
  CHECK(KVTAddStyleForFontIfNeeded(*table, title)->styleIndex() == 1);
  KVTInlineTextStyle bigger = title;
  // One point larger and otherwise equal, so the size alone must be enough for a new style.
  bigger.text = TextStyle(0xff3d3834, 0x7fffffff, 3.0f, 15, 1.0f, 0.0f, 0x11);
  CHECK(KVTAddStyleForFontIfNeeded(*table, bigger)->styleIndex() == 2);

  const KVTx_LQVCLabelStyle& label = *KeyZoom(StyleAt(*table, 1), 0).labelStyle();
  CHECK(label.font()->textSize() == 14);
  // The request's factors are written as whole numbers: 3.0 becomes 24, eight times as much, and
  // the 1.0 for leading becomes 100 per cent.
  CHECK(label.font()->outlineWidth() == 24);
  CHECK(label.font()->textLeadingPercent() == 100);
  CHECK(label.font()->textTrackingPermille() == 0);
  CHECK(label.font()->textFlags() == 0x11);
  CHECK(label.textColor() == 0xff3d3834);
  CHECK(label.textOutlineColor() == 0x7fffffff);
  CHECK(label.numAnnotationSubtitles() == 1);
  CHECK(label.primaryGroupAnchorPoint() == 1);
}

TEST_CASE("a transit vehicle's icon gets a style of its own each time, its layers bound to data") {
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  const auto icon = KVTModelStyleIcon::initWithLayers(
      {KVTModelStyleIconLayer::initWithURLString("bus", 0, 0, 0, 0, {}),
       KVTModelStyleIconLayer::initWithURLString("ring", 0, 0, 0, 0, {}),
       KVTModelStyleIconLayer::initWithURLString("arrow", 0, 0, 0, 0, {})},
      2);
  // This function returns the index itself, not a style object. The second call with the same icon
  // gives 1, as no search for an equal style takes place.
  CHECK(KVTAddStyleForTransitVehicleIcon(*table, *icon) == 0);
  CHECK(KVTAddStyleForTransitVehicleIcon(*table, *icon) == 1);
  const KVTx_LQVCLabelStyle& label = *KeyZoom(StyleAt(*table, 1), 0).labelStyle();
  REQUIRE(label.iconArray()->count() == 3);
  for (uint32_t layer = 0; layer < 3; ++layer) {
    const auto* style = label.iconArray()->objectAtIndexAs<KVTx_LQVCIconStyle>(layer);
    // The keys follow the order of the layers: 1000 for "bus", 1001 for "ring" and 1002 for
    // "arrow".
    CHECK(style->iconURLDataBindingKey() == 1000 + layer);
    CHECK(style->iconScale() == 2);
    // The layer's own URL is not written; the style carries only the binding key.
    CHECK_FALSE(style->hasIconURL());
  }
}

TEST_CASE("a label position holds the point in 1e-7 degrees and the rotation in tenths") {
  const KVTPoint2D point = KVTPoint2DMakeWithLatLong(48.8584, 2.2945);
  struct Case {
    float rotation;
    std::optional<int32_t> written;
  };
  // A rotation of exactly 1 leaves the field unset, while 0 is written as 0, so unset and zero are
  // different results. NaN and infinity have no integer form and are left unset as well.
  const Case cases[] = {{1.0f, std::nullopt}, {45.0f, 450},        {0.0f, 0},
                        {-90.0f, -900},       {NAN, std::nullopt}, {INFINITY, std::nullopt}};
  for (const Case& c : cases) {
    CAPTURE(c.rotation);
    const auto position = KVTCreateAbsoluteLabelPositionWithPoint2D(point, c.rotation);
    CHECK(position->anchorPoint() == 1);
    CHECK(position->hasRotation() == c.written.has_value());
    if (c.written) CHECK(position->rotation() == *c.written);
    const std::string_view data = position->position()->pointData();
    // Four bytes of latitude followed by four of longitude; the loop below relies on all eight
    // being there.
    REQUIRE(data.size() == 8);
    int32_t lat = 0;
    int32_t lng = 0;
    // The bytes are little-endian, so reading starts at the highest, b = 3. A longitude of
    // 22945000 is stored as E8 1C 5E 01. The cast to unsigned char prevents sign extension, and
    // shifting as uint32_t avoids shifting a negative number.
    for (int b = 3; b >= 0; --b) {
      lat = static_cast<int32_t>(static_cast<uint32_t>(lat) << 8 |
                                 static_cast<unsigned char>(data[b]));
      lng = static_cast<int32_t>(static_cast<uint32_t>(lng) << 8 |
                                 static_cast<unsigned char>(data[4 + b]));
    }
    // Compared with the point's own conversion, not with 488584000, so rounding while the point
    // was made does not matter.
    CHECK(lat == KVTPoint2DLatitudeE7(point));
    CHECK(lng == KVTPoint2DLongitudeE7(point));
  }
}

TEST_CASE("icon and text groups: icon first, wrapped title then subtitle, no subtitle alone") {
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  const auto icon = KVTAddStyleForIconURLIfNeeded(*table, "data:i", 0, 0, 0, 1);
  const KVTInlineTextStyle text{TextStyle(0xff000000, 0, 3.0f, 14, 1.0f, 0.0f, 0), 1, 0, 0};
  const auto title = KVTAddStyleForFontIfNeeded(*table, text);
  // Stands for "no icon" in the cases without one.
  const auto& invalid = *KVTModelFeatureStyle::invalidStyle();
  const KVTStyleTableProtocol* global = KVTStyleTable::emptyStyleTable().get();

  struct Case {
    const char* name;
    bool withIcon;
    std::string title;
    std::string subtitle;
    bool primary;
    bool secondary;
  };
  // An icon takes the primary group and moves the text to the secondary one; without an icon the
  // title is primary. A subtitle depends on a title: alone it is dropped, and with no icon either
  // the operation gets no group at all.
  const Case cases[] = {
      {"icon, title and subtitle", true, "Harbour", "Ferry pier", true, true},
      {"icon only", true, "", "", true, false},
      {"subtitle without title, with icon", true, "", "Ferry pier", true, false},
      {"subtitle without title", false, "", "Ferry pier", false, false},
      {"title only", false, "Harbour", "", true, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    ZRCRef<KVTx_LQVCLabelRenderOp> op = KVTx_LQVCLabelRenderOp::create();
    const auto& iconStyle = c.withIcon ? *icon : invalid;
    // The shift binds tighter than the or, so the value is 14 + 11 * 256 = 2830.
    KVTAddPrimaryAndSecondaryGroupsToLabelRenderOp(*op, global, "", c.title, c.subtitle, iconStyle,
                                                   *title, *title, iconStyle, 14 | 11 << 8, 3);
    CHECK(op->hasPrimary() == c.primary);
    CHECK(op->hasSecondary() == c.secondary);
    // The operation's own style is the icon's if there is one and the title's otherwise, even in
    // the case where no group is written.
    CHECK(op->multiZoomStyleIndex() == (c.withIcon ? icon : title)->styleIndex());
    if (c.secondary) {
      const ZRCObjectArray* elements = op->secondary()->elementArray();
      // "Harbour" stays on one line, so there is one element for the title and one for the
      // subtitle.
      REQUIRE(elements->count() == 2);
      const auto* first = elements->objectAtIndexAs<KVTx_LQVCLabelElement>(0);
      const auto* second = elements->objectAtIndexAs<KVTx_LQVCLabelElement>(1);
      CHECK(first->text() == c.title);
      CHECK_FALSE(first->lineBreak());
      CHECK(second->text() == c.subtitle);
      // The flag belongs to the element that starts a new line, so the subtitle has it and the
      // title does not.
      CHECK(second->lineBreak());
      CHECK(op->primary()
                ->elementArray()
                ->objectAtIndexAs<KVTx_LQVCLabelElement>(0)
                ->multiZoomStyleIndex() == icon->styleIndex());
    }
  }
}

TEST_CASE("a long title becomes at most three lines, the last ending in an ellipsis") {
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  const KVTInlineTextStyle text{TextStyle(0xff000000, 0, 3.0f, 14, 1.0f, 0.0f, 0), 1, 0, 0};
  const auto title = KVTAddStyleForFontIfNeeded(*table, text);
  std::string huge;
  // 20,000 times 5 bytes makes a title of 100,000 bytes, with spaces to break at, far beyond what
  // three lines can hold.
  for (int i = 0; i < 20'000; ++i) huge += "Quay ";
  ZRCRef<KVTx_LQVCLabelRenderOp> op = KVTx_LQVCLabelRenderOp::create();
  KVTAddPrimaryAndSecondaryGroupsToLabelRenderOp(*op, KVTStyleTable::emptyStyleTable().get(), "",
                                                 huge, "", *KVTModelFeatureStyle::invalidStyle(),
                                                 *title, *title, *title, 14, 3);
  // With no icon the wrapped title goes into the primary group, one element per line.
  const ZRCObjectArray* lines = op->primary()->elementArray();
  REQUIRE(lines->count() == 3);
  size_t total = 0;
  for (uint64_t i = 0; i < lines->count(); ++i) {
    const auto* line = lines->objectAtIndexAs<KVTx_LQVCLabelElement>(i);
    // The first line continues nothing, so only the second and third carry the break.
    CHECK(line->lineBreak() == (i > 0));
    total += line->text().size();
  }
  // Counts bytes over all three lines, to show that the rest of the title was dropped and not
  // packed into the last element.
  CHECK(total < 200);
  const std::string_view last = lines->objectAtIndexAs<KVTx_LQVCLabelElement>(2)->text();
  CHECK(last.ends_with("\u2026"));
}

}  // namespace kvt_inline_label_styles_test
