/*
 * Builds label messages field by field in memory, hands them to the unpacking functions of
 * kvtcore::model and checks the model objects that come back, from positions and styles to whole
 * groups, names and feature ids. Small helpers make the two kinds of wire context and fill in
 * optional fields, leaving a field unset when the caller passes the value that stands for unset.
 * Where one rule has several inputs, a table of rows pairs them with the expected result and
 * CAPTURE names the failing row. The test cases share no variables, but in the element case one
 * output vector grows from step to step, so its steps depend on their order.
 */
#include "model/style/KVTModelFeatureStyle.h"
#include "model/tile/absolute_position.h"
#include "model/tile/label_unpacking.h"
#include "model/tile/testdata/wire_context_for_test.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_label_unpacking_test {

using kvtcore::model::AbsolutePosition;
using kvtcore::model::LabelElement;
using kvtcore::model::LabelGroup;
using kvtcore::model::Point2D;
using Legend = KVTx_LQVCLegendNamedStyleClientExtensionsRoot;

// Sequential varints at sixteenth-pixel resolution, tile (14, 8000, 6000).
KVTWireContextPtr TileContext() {
  return kvt_tile_fixtures::TileWireContext(LQVCVertexEncoding_EncodingSequentialVarint,
                                            LQVCVertexResolution_Resolution16ThPixel, 14, 8000,
                                            6000);
}

// Serves the client-injected row of the group test, where the same message must come out with
// justification 1 instead of the 3 it gets under a tile context.
KVTWireContextPtr ClientContext() {
  return kvt_tile_fixtures::WorldWireContext(3);
}

// A template because both render operations and label elements carry this extension. The
// descriptor has to be the one the function under test looks up: the one for labels on an
// operation, the one for label elements on an element.
template <typename Message>
void SetNamedStyle(Message& message, const KVTx_ZRCExtensionDescriptor* extension, int32_t named) {
  ZRCRef<KVTx_LQVCLegendNamedStyleClientExtension> value =
      KVTx_LQVCLegendNamedStyleClientExtension::create();
  value->setNamedStyleId(named);
  message.setExtension(extension, ZRCExtensionValue::ofObject(std::move(value)));
}

// A null text leaves the field unset, which is not the same as setting an empty string, and a
// style id of -1 leaves the id unset. The element kind depends on which of the two is present.
ZRCRef<KVTx_LQVCLabelElement> Element(const char* text, int64_t style_id = -1) {
  ZRCRef<KVTx_LQVCLabelElement> element = KVTx_LQVCLabelElement::create();
  if (text != nullptr) element->setText(text);
  if (style_id != -1) element->setMultiZoomStyleId(style_id);
  return element;
}

TEST_CASE("a label position reads its anchor, rotation and bound, 1.0 standing for none") {
  const KVTWireContextPtr context = TileContext();
  const Point2D sw = context->tileCoords()->southwestCorner();
  // doctest runs the case from its top for each subcase, so each starts with a fresh message and
  // no field set in one reaches another.
  ZRCRef<KVTx_LQVCAbsoluteLabelPosition> message = KVTx_LQVCAbsoluteLabelPosition::create();
  // The length of 2 given to the string below keeps both zero bytes. Built from the literal alone,
  // it would end at the first zero and be empty, which is the input of the last subcase.
  SUBCASE("rotation 900 without a bound") {
    // Raw (0, 0): the tile's north-west corner.
    message->position()->setPointData(std::string("\x00\x00", 2));
    // Tenths of a degree: 900 / 10 = 90.0.
    message->setRotation(900);
    const AbsolutePosition p =
        kvtcore::model::MakeAbsolutePositionWithLabelPosition(*message, *context);
    // Raw y counts from the north edge while world y grows northward, so raw 0 is the south-west
    // corner plus the tile's height, 65536 units at zoom 14.
    CHECK(p.position == Point2D(sw.x(), sw.y() + 65536));
    CHECK(p.rotation == 90.0f);
    CHECK(p.bound_center == Point2D(0, 0));
    CHECK(p.bound_rotation == 1.0f);
    CHECK(p.bound_height == 1.0f);
    CHECK(p.bound_width == 1.0f);
    const std::string text = p.StringValue();
    CHECK(text.find("rotation: 90.000000") != std::string::npos);
    CHECK(text.find("bound") == std::string::npos);
  }
  SUBCASE("no rotation, a bound in tenths of a degree and eighths") {
    // 450 / 10 = 45.0 degrees, 16 / 8 = 2.0 wide and 12 / 8 = 1.5 high. The height is not a whole
    // number, so a division done in integers would show.
    message->bound()->setRotation(450);
    message->bound()->setWidth(16);
    message->bound()->setHeight(12);
    const AbsolutePosition p =
        kvtcore::model::MakeAbsolutePositionWithLabelPosition(*message, *context);
    CHECK(p.rotation == 1.0f);
    CHECK(p.bound_rotation == 45.0f);
    CHECK(p.bound_width == 2.0f);
    CHECK(p.bound_height == 1.5f);
    const std::string text = p.StringValue();
    // The bound does have a rotation here, so this also requires that the bound's part of the text
    // never spells it as "rotation: ".
    CHECK(text.find("rotation: ") == std::string::npos);
    CHECK(text.find("bound: (ctr: ") != std::string::npos);
    // Differs from p in the bound's width alone, so equality has to compare the bound as well as
    // the position and the rotation.
    AbsolutePosition wider = p;
    wider.bound_width = 3.0f;
    CHECK(wider != p);
    CHECK_FALSE(wider == p);
    CHECK(AbsolutePosition(p) == p);
  }
  SUBCASE("no vertex data gives (0, 0)") {
    const AbsolutePosition p =
        kvtcore::model::MakeAbsolutePositionWithLabelPosition(*message, *context);
    CHECK(p.position == Point2D(0, 0));
    // Also ties the default constructor to the unpacking: both must use 1.0 for an absent rotation
    // or bound.
    CHECK(p == AbsolutePosition());
  }
}

TEST_CASE("the style of an operation: named style, then id, then index, else invalid") {
  const auto* extension = Legend::legendNamedStyleForLabel();
  struct Case {
    const char* what;
    int32_t named;  // -1: no extension
    int64_t id;     // -1: unset
    int32_t index;  // -1: unset
    int64_t expected_id;
    int32_t expected_index;
    int32_t expected_named;
  };
  // The first row expects -1 for id and index although both are set, as the sources that lose are
  // not carried along. The named style 0 means none, but the index 0 of the fourth row is a real
  // index.
  const Case cases[] = {
      {"named style wins", 12, 5, 6, -1, -1, 12},
      {"named style 0 counts as none", 0, 5, 6, 5, -1, 0},
      {"id before index", -1, 5, 6, 5, -1, 0},
      {"index alone", -1, -1, 0, -1, 0, 0},
      {"nothing", -1, -1, -1, -1, -1, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    ZRCRef<KVTx_LQVCLabelRenderOp> op = KVTx_LQVCLabelRenderOp::create();
    // Keeps a missing extension (-1) apart from one that is present and holds 0.
    if (c.named != -1) SetNamedStyle(*op, extension, c.named);
    if (c.id != -1) op->setMultiZoomStyleId(c.id);
    if (c.index != -1) op->setMultiZoomStyleIndex(c.index);
    const auto style = kvtcore::model::UnpackStyleWithProtoRenderOp(*op, extension, nullptr);
    CHECK(style->styleID() == c.expected_id);
    CHECK(style->styleIndex() == c.expected_index);
    CHECK(style->namedStyle() == c.expected_named);
  }
  ZRCRef<KVTx_LQVCLabelRenderOp> op = KVTx_LQVCLabelRenderOp::create();
  SetNamedStyle(*op, extension, 12);
  // The extension is on the message, but without a descriptor it is not looked up. With no id or
  // index to fall back on, the result is the invalid style.
  CHECK(kvtcore::model::UnpackStyleWithProtoRenderOp(*op, nullptr, nullptr) ==
        KVTModelFeatureStyle::invalidStyle());
}

TEST_CASE("label elements: line breaks first, kind by text or style, alternate by position") {
  // Four different named styles, so that each check can tell which argument ended up in which
  // field.
  const auto owner = KVTModelFeatureStyle::styleWithNamedStyle(3);
  const auto group = KVTModelFeatureStyle::styleWithNamedStyle(4);
  const auto first = KVTModelFeatureStyle::styleWithNamedStyle(5);
  const auto other = KVTModelFeatureStyle::styleWithNamedStyle(6);
  std::vector<LabelElement> out;
  auto append = [&](const KVTx_LQVCLabelElement& element) {
    kvtcore::model::AppendLabelElementsWithLabelElement(element, nullptr, owner, group, first,
                                                        other, out);
  };

  ZRCRef<KVTx_LQVCLabelElement> text = Element("Main", 77);
  append(*text);
  REQUIRE(out.size() == 1);
  CHECK(out[0].elementType() == 0x02);
  CHECK(out[0].text() == "Main");
  CHECK(out[0].featureStyle()->styleID() == 77);
  CHECK(out[0].groupStyle() == group);
  CHECK(out[0].alternateStyle() == first);

  // One message gives two elements here, the break and then its text, so the size goes from 1 to
  // 3.
  ZRCRef<KVTx_LQVCLabelElement> broken = Element("St", 78);
  broken->setLineBreak(true);
  append(*broken);
  REQUIRE(out.size() == 3);
  CHECK(out[1].elementType() == 0x08);
  CHECK(out[2].elementType() == 0x02);
  // Not at the front, and style 78 is not the first element's style 77, hence the other alternate.
  CHECK(out[2].alternateStyle() == other);

  append(*Element(nullptr, 79));  // styled, no text: an icon
  append(*Element(nullptr));      // neither: kind 0, still kept
  REQUIRE(out.size() == 5);
  CHECK(out[3].elementType() == 0x01);
  CHECK(out[4].elementType() == 0);
  CHECK(out[4].featureStyle() == KVTModelFeatureStyle::invalidStyle());

  // A sub-style tag styles the element with the owner's style; the first element's named
  // style for elements wins over its id.
  ZRCRef<KVTx_LQVCLabelElement> tagged = Element("Sub", 80);
  tagged->setMultiZoomSubStyleTag(9);
  // Starts empty so that the first append fills position 0. The element is appended twice to get a
  // second one that also carries the owner's style.
  std::vector<LabelElement> sub;
  kvtcore::model::AppendLabelElementsWithLabelElement(*tagged, nullptr, owner, group, first, other,
                                                      sub);
  kvtcore::model::AppendLabelElementsWithLabelElement(*tagged, nullptr, owner, group, first, other,
                                                      sub);
  REQUIRE(sub.size() == 2);
  CHECK(sub[0].featureStyle() == owner);
  CHECK(sub[0].subStyleTag() == 9);
  CHECK(sub[1].alternateStyle() == first);  // the very same style object as the first's
  // An element without a tag reads as the largest 64-bit value, so 0 stays usable as a tag.
  CHECK(out[0].subStyleTag() == 0x7FFFFFFFFFFFFFFF);

  ZRCRef<KVTx_LQVCLabelElement> named = Element("N", 81);
  SetNamedStyle(*named, Legend::legendNamedStyleForLabelElement(), 21);
  // Empty again, because the named style is being tested on an element at position 0. It must give
  // 21 and not the id 81.
  std::vector<LabelElement> one;
  kvtcore::model::AppendLabelElementsWithLabelElement(*named, nullptr, owner, group, first, other,
                                                      one);
  CHECK(one[0].featureStyle()->namedStyle() == 21);
}

TEST_CASE("label groups take their justification and attachments from context and argument") {
  ZRCRef<KVTx_LQVCLabelGroup> message = KVTx_LQVCLabelGroup::create();
  // The same message serves each row below, so the change from 3 to 1 in the last row is not due
  // to the message.
  message->setJustification(LQVCLabelGroup_Justification_RightJustify);
  message->setMultiZoomStyleId(55);
  message->elementArray()->addObject(Element("Main", 1));
  message->elementArray()->addObject(Element("St", 2));
  const auto owner = KVTModelFeatureStyle::invalidStyle();
  struct Case {
    const char* what;
    KVTWireContextPtr context;
    int32_t full_alignment;
    int32_t justification, horizontal, vertical;
  };
  // An undefined full alignment such as 8 must give the same attachments as none at all, rather
  // than a partly decoded pair.
  const Case cases[] = {
      {"tile, no attachment", TileContext(), 0, 3, 0, 0},
      {"tile, undefined full alignment", TileContext(), 8, 3, 0, 0},
      {"tile, 15", TileContext(), 15, 3, 3, 3},
      {"client-injected centres its lines", ClientContext(), 5, 1, 1, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const LabelGroup group = kvtcore::model::MakeLabelGroupWithLabelGroup(
        *message, *c.context, owner, owner, owner, c.full_alignment);
    CHECK(group.alignment().justification() == c.justification);
    CHECK(group.alignment().horizontal_attachment() == c.horizontal);
    CHECK(group.alignment().vertical_attachment() == c.vertical);
    // The elements' texts are joined with nothing between them.
    CHECK(group.text() == "MainSt");
    REQUIRE(group.label_elements().size() == 2);
    // The style comes from the message's id 55, not from the owner passed in, and is checked on
    // the second element to show that it reaches past the first.
    CHECK(group.label_elements()[1].groupStyle()->styleID() == 55);
  }
  const LabelGroup plain = kvtcore::model::MakeLabelGroupWithLabelGroup(
      *KVTx_LQVCLabelGroup::create(), *TileContext(), owner, owner, owner, 0);
  CHECK(plain.alignment().value() == 1);  // the justification alone
  CHECK(plain.empty());
}

TEST_CASE("names, ranks, feature identifiers and attribute bits") {
  // Empty text gives a group with no elements, not a group holding one empty text element.
  auto group = [](const char* text) {
    return text[0] == '\0'
               ? LabelGroup()
               : LabelGroup(LabelElement::MakeTextElement(text,
                                                          KVTModelFeatureStyle::invalidStyle(),
                                                          KVTModelFeatureStyle::invalidStyle()));
  };
  CHECK(kvtcore::model::GenerateNameFromLabelGroups(group("Cafe"), group("")) == "Cafe");
  CHECK(kvtcore::model::GenerateNameFromLabelGroups(group(""), group("Open")) == "Open");
  const std::string both =
      kvtcore::model::GenerateNameFromLabelGroups(group("Cafe"), group("Open"));
  // The line break is added when both names are present, and the size must be 4 + 1 + 4 = 9. The
  // two checks above show that a lone name gets none.
  CHECK(both == "Cafe\nOpen");
  CHECK(both.size() == 9);

  const KVTWireContextPtr context = TileContext();
  // Ranks are clamped to 0..32767. Narrowing 40000 to 16 bits instead would give -25536, and
  // INT32_MIN is a value that cannot be negated in 32 bits.
  const int ranks[][2] = {{-5, 0}, {100, 100}, {40000, 32767}, {32767, 32767}, {INT32_MIN, 0}};
  for (const auto& r : ranks) {
    CAPTURE(r[0]);
    CHECK(kvtcore::model::ValidatedModelRank(r[0], *context) == r[1]);
  }

  // The two low bits are read together as one number, not as flags: 1 gives 0x800, 2 gives nothing
  // and 3 gives 0x1000 without 0x800. The bits 4, 8 and 16 each map on their own, and 32 and 128
  // are ignored. So 31 = 3 + 4 + 8 + 16 gives the four results combined.
  const int attributes[][2] = {
      {3, 0x1000},     {1, 0x800},   {2, 0},        {4, 0x20000},
      {8, 0x10000000}, {16, 0x2000}, {32 | 128, 0}, {31, 0x10000000 | 0x2000 | 0x20000 | 0x1000}};
  for (const auto& a : attributes) {
    CAPTURE(a[0]);
    CHECK(kvtcore::model::ConvertProtoAttributesToPOIAttributes(a[0]) == a[1]);
  }

  ZRCRef<KVTx_LQVCInteractivityMetadata> metadata = KVTx_LQVCInteractivityMetadata::create();
  metadata->setCellId(0x1234);
  // A cell id without a fingerprint is not a valid feature id.
  CHECK_FALSE(
      KVTFeatureIDIsValid(kvtcore::model::MakeFeatureIDFromInteractivityMetadata(metadata.get())));
  metadata->setFprint(0x5678);
  // Made anew, since the earlier id was built before the fingerprint was set.
  const KVTFeatureID id = kvtcore::model::MakeFeatureIDFromInteractivityMetadata(metadata.get());
  CHECK(id.cellID == 0x1234);
  CHECK(id.fprint == 0x5678);
  CHECK_FALSE(KVTFeatureIDIsValid(kvtcore::model::MakeFeatureIDFromInteractivityMetadata(nullptr)));
}

}  // namespace kvt_label_unpacking_test
