#include "Vector/poi/KVTPointOfInterestBuilder.h"
#include "Vector/tiles_provider/KVTIndoorLevelReference.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTAlternateLabelRepresentation.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/label_group.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "schemas/paint_protocol/incident_metadata.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>

namespace kvt_poi_builder_test {

// Returns nullptr when the extension is absent, so a test can assert absence as well as content. T
// is not deduced from the descriptor: the caller must name the message type that belongs to it.
template <typename T, typename Message>
const T* Extension(const Message& op, const KVTx_ZRCExtensionDescriptor* which) {
  if (!op.hasExtension(which)) return nullptr;
  return op.getExtension(which).template objectAs<T>();
}

// Dereferences without a check, so the caller first makes sure that the group exists and that the
// index lies within it.
const KVTx_LQVCLabelElement& Element(const KVTx_LQVCLabelGroup& group, uint64_t index) {
  return *group.elementArray()->objectAtIndexAs<KVTx_LQVCLabelElement>(index);
}

// Resolves a style index taken from an operation. The table must be the one that operation was
// built with, since the same number in another table names another style. Just the first key zoom
// is read, which is enough for styles that do not vary by zoom.
const KVTx_LQVCLabelStyle& LabelStyle(const KVTx_LQVCMultiZoomStyleTable& table, int32_t index) {
  const auto* style = table.multiZoomStyleArray()->objectAtIndexAs<KVTx_LQVCMultiZoomStyle>(index);
  return *style->keyZoomArray()->objectAtIndexAs<KVTx_LQVCKeyZoom>(0)->labelStyle();
}

// A point with a title, a subtitle, an icon, a rank and a rotation.
void DescribeHarbour(KVTPointOfInterestBuilder& builder) {
  // Several tests share these values and repeat them as expected numbers, so a change here must be
  // carried into them: rotation 30 is expected as 300 in the operation and as 30 in the model
  // object, and rank 120 in both.
  builder.setLocation(KVTPoint2DMakeWithLatLong(51.5, -0.12));
  builder.setTitle("Harbour");
  builder.setSubtitle("Ferry pier");
  builder.setIconURL("data:image/png;base64,AAAA");
  builder.setLabelingRank(120);
  builder.setRotation(30);
}

TEST_CASE("a titled point with an icon becomes the label operation and styles it describes") {
  // The null class asks for the plain point-of-interest class. With an empty global table there is
  // nothing to refer to by name, so the label's styles have to be written inline.
  auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
      nullptr, KVTStyleTable::emptyStyleTable());
  DescribeHarbour(*builder);
  // The setters from here on use values that differ from one another, so a value that landed in
  // the wrong field would show up in the table of expectations below.
  builder->setIconScaleDownFactor(4);
  builder->setProjection(2);
  builder->setAnchorOffsetY(-12);
  builder->setZGrade(7);
  builder->setZWithinGrade(3);
  // A half zoom level shows that the fraction survives: zooms are stored in eighths, so 12.5
  // becomes 12.5 * 8 = 100.
  builder->setMinZoom(12.5f);
  builder->setTitlePositions({1});

  // The caller owns the table and the builder appends to it while making the operation. It starts
  // empty, which is why the indexes below can be expected to begin at 0.
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  ZRCRef<KVTx_LQVCLabelRenderOp> op = builder->labelRenderOpWithInlineStyleTable(*table);
  REQUIRE(op != nullptr);
  // Icon first, then the title's and the subtitle's text styles.
  REQUIRE(table->multiZoomStyleArray()->count() == 3);
  // These positions are the order in which the styles were appended. The rows on element style
  // indexes below confirm that the elements point to the same 0, 1 and 2.
  const KVTx_LQVCLabelStyle& icon = LabelStyle(*table, 0);
  const KVTx_LQVCLabelStyle& title = LabelStyle(*table, 1);
  const KVTx_LQVCLabelStyle& subtitle = LabelStyle(*table, 2);
  const auto* iconLayer = icon.iconArray()->objectAtIndexAs<KVTx_LQVCIconStyle>(0);
  REQUIRE(op->hasPrimary());
  REQUIRE(op->hasSecondary());
  // Interactivity metadata travels as an extension, not as a plain field of the operation. It is
  // required here because the later rows dereference it.
  const auto* interactivity = Extension<KVTx_LQVCInteractivityMetadata>(
      *op, KVTx_LQVCClientVectorTileExtensionsRoot::interactivityMetadataForLabel());
  REQUIRE(interactivity != nullptr);
  const auto* zooms = op->representationPlacementInstructionArray()
                          ->objectAtIndexAs<KVTx_LQVCLabelRenderOp_LabelRepresentationZooms>(0);

  // Both sides are widened to 64 bits so that flags, counts, enums and colours fit one loop. A
  // colour such as 0xff3d3834 does not fit a signed 32-bit field and would turn negative there.
  struct Field {
    const char* name;
    int64_t actual;
    int64_t expected;
  };
  // Some numbers are derived. Rotation 30 becomes 30 * 10 = 300. The maximum zoom was not set, so
  // the operation has no max extra, yet the placement instruction still carries 240, which is zoom
  // 30 in eighths. A title outline of 24 eighths is a width of 3.
  const Field fields[] = {
      {"rotation in tenths", op->pointPosition()->rotation(), 300},
      {"anchor at the centre", op->pointPosition()->anchorPoint(), 1},
      {"rank", op->rank(), 120},
      {"z grade", op->zGrade(), 7},
      {"z within grade", op->zWithinGrade(), 3},
      // Default attributes 0x3010: 0x2000 becomes 0x10, collision mode B code 3.
      {"attributes", op->attributes(), 0x13},
      {"tie point of title position 1", op->secondaryRelativePosition(), 6},
      {"min extra in eighths", op->minAdditionalZoomEighths(), 100},
      {"no max extra", op->hasMaxAdditionalZoomEighths(), 0},
      {"one placement instruction",
       static_cast<int64_t>(op->representationPlacementInstructionArray_Count()), 1},
      {"instruction tag", zooms->representationTag(), 0},
      {"instruction min zoom", zooms->minZoomEighths(), 100},
      {"instruction max zoom", zooms->maxZoomEighths(), 240},
      {"instruction preference unset", zooms->hasRepresentationPreferenceValue(), 0},
      {"operation styled by the icon", op->multiZoomStyleIndex(), 0},
      {"icon element", Element(*op->primary(), 0).multiZoomStyleIndex(), 0},
      {"title element", Element(*op->secondary(), 0).multiZoomStyleIndex(), 1},
      {"subtitle element", Element(*op->secondary(), 1).multiZoomStyleIndex(), 2},
      {"subtitle on its own line", Element(*op->secondary(), 1).lineBreak(), 1},
      {"text right of the icon: justified left", op->secondary()->justification(), 3},
      {"icon scale", iconLayer->iconScale(), 4},
      {"flat icon", icon.projectionBehavior(), 2},
      {"icon anchor offset", icon.anchorOffsetY(), -12},
      {"title size", title.font()->textSize(), 14},
      {"title outline in eighths", title.font()->outlineWidth(), 24},
      {"title leading", title.font()->textLeadingPercent(), 100},
      {"title colour", title.textColor(), 0xff3d3834},
      {"title outline colour", title.textOutlineColor(), 0x7fffffff},
      {"subtitle size", subtitle.font()->textSize(), 11},
      {"interactive without search bits", interactivity->isSearchResult(), 0},
  };
  // CHECK lets the loop go on after a mismatch, so one run reports all wrong rows, and CAPTURE
  // puts the row's name into the message.
  for (const Field& f : fields) {
    CAPTURE(f.name);
    CHECK(f.actual == f.expected);
  }
  // Strings do not fit the integer table and are compared on their own. The display name comes
  // from the title, as no separate name was given.
  CHECK(iconLayer->iconURL() == "data:image/png;base64,AAAA");
  CHECK(Element(*op->secondary(), 0).text() == "Harbour");
  CHECK(Element(*op->secondary(), 1).text() == "Ferry pier");
  CHECK(interactivity->displayName() == "Harbour");
  // No placeholder: nothing for the labeler to report back.
  CHECK(Extension<KVTx_ZJRLLabelInteractivityMetadata>(
            *op, ZJRLClientVectorOpsMetadataRoot::interactivityMetadata()) == nullptr);
}

// Covers two forms of the same setting: the builder's attribute bits, and the two-bit collision
// code they turn into in the operation.
TEST_CASE("collision code and rank follow the attributes") {
  struct Case {
    const char* name;
    int32_t disable;
    int32_t enable;
    int16_t rank;
    int32_t attributes;
    int32_t code;
  };
  // Rows start from the default 0x3010. Disabling 0x1000 leaves 0x2010 and code 0. Enabling 0x800
  // also clears 0x1000, since the two modes exclude each other: 0x3010 - 0x1000 + 0x800 = 0x2810,
  // code 1. Enabling 0x1000, which is already set, changes nothing. Rank 0x7fff is the largest
  // value of its 16-bit type.
  const Case cases[] = {
      {"ordinary", 0, 0, 0x7fff, 0x3010, 3},
      {"required point", 0x1000, 0, 0, 0x2010, 0},
      {"collision mode A replaces B", 0, 0x800, 0x7fff, 0x2810, 1},
      {"mode B after A", 0, 0x1000, 0x7fff, 0x3010, 3},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
        nullptr, KVTStyleTable::emptyStyleTable());
    builder->setIconURL("data:x");
    // Zero means that the row leaves this call out, so the first row sees the untouched defaults.
    if (c.disable != 0) builder->disableAttribute(c.disable);
    if (c.enable != 0) builder->enableAttribute(c.enable);
    builder->setLabelingRank(c.rank);
    CHECK(builder->attributes() == c.attributes);
    ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
    const auto op = builder->labelRenderOpWithInlineStyleTable(*table);
    // The mask keeps the collision code alone. Other bits share the field, such as the 0x10 seen
    // in the first test's 0x13.
    CHECK((op->attributes() & 0x3) == c.code);
    CHECK(op->rank() == c.rank);
  }
}

TEST_CASE("title positions give tie points and places beside the icon; codes past 3 fall back") {
  struct Case {
    int64_t code;
    int32_t tiePoint;
    int32_t relativePosition;  // the packed alignment; 0 for none
  };
  // A relative position of -1 means that one must exist but its value is not pinned down, as for
  // codes 0 and 2. Codes 4 and -1 lie outside the known range on either side: both get tie point
  // 9, the same as code 0, but no relative position.
  for (const Case c : {Case{0, 9, -1}, Case{1, 6, 0x63}, Case{2, 2, -1}, Case{3, 13, 0xd1},
                       Case{4, 9, 0}, Case{-1, 9, 0}}) {
    CAPTURE(c.code);
    CHECK(KVTPointOfInterestBuilder::tiePointPositionForTitlePosition(c.code) == c.tiePoint);
    // Both conversions are static, so no builder is needed. The result is an optional, and an
    // empty one is how an unknown code is told apart from a real alignment.
    const auto position = KVTPointOfInterestBuilder::relativePositionForTitlePosition(c.code);
    CHECK(position.has_value() == (c.relativePosition != 0));
    // Compares exact values just for the rows that state one: 0x63 for code 1 and 0xd1 for code 3.
    if (position && c.relativePosition > 0) CHECK(position->value() == c.relativePosition);
  }
}

TEST_CASE("a placeholder reserves its size and tells the labeler its id") {
  auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
      nullptr, KVTStyleTable::emptyStyleTable());
  // The size is what makes the point a placeholder, as the end of this test shows; the id merely
  // identifies it to the labeler. No icon URL is set, so whatever icon appears below was supplied
  // by the builder.
  builder->setPlaceholderSize({24, 40});
  builder->setPlaceholderId(77);
  builder->setProjection(1);
  builder->setTranslationAnimation(ZJRLTranslationAnimation::create());
  CHECK(builder->hasPlaceholder());
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  const auto op = builder->labelRenderOpWithInlineStyleTable(*table);
  // The labeler's metadata is a different extension from the interactivity metadata of the first
  // test. It is present here because of the placeholder, where the titled point had none.
  const auto* labeler = Extension<KVTx_ZJRLLabelInteractivityMetadata>(
      *op, ZJRLClientVectorOpsMetadataRoot::interactivityMetadata());
  REQUIRE(labeler != nullptr);
  CHECK(labeler->isPlaceholder());
  CHECK(labeler->placeholderId() == 77);
  CHECK(labeler->translationAnimation() != nullptr);
  REQUIRE(op->hasPrimary());
  // Follows the chain from the operation to the icon: primary group, first element, its style
  // index, the style in the table, the style's first icon.
  const auto* icon = LabelStyle(*table, Element(*op->primary(), 0).multiZoomStyleIndex())
                         .iconArray()
                         ->objectAtIndexAs<KVTx_LQVCIconStyle>(0);
  // The space is held by an inline PNG image. Only the prefix is compared, so the encoded bytes
  // may change without touching this test.
  CHECK(icon->iconURL().starts_with("data:image/png;base64,"));
  // A second placeholder of the same size shares the transparent icon.
  const auto again = builder->labelRenderOpWithInlineStyleTable(*table);
  CHECK(again->multiZoomStyleIndex() == op->multiZoomStyleIndex());

  // An empty size switches the placeholder off again, even though the id 77 is still set.
  builder->setPlaceholderSize({0, 0});
  CHECK_FALSE(builder->hasPlaceholder());
}

TEST_CASE("legend-named styles the global table does not know are dropped") {
  auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
      nullptr, KVTStyleTable::emptyStyleTable());
  // The setter looks the style up in the global table at once, so an unknown id is never stored
  // and the getters report nothing, with no operation built in between.
  builder->setLegendNamedTitleStyle(41);
  builder->setLegendNamedTinyStyle(42);
  CHECK_FALSE(builder->hasLegendNamedTitleStyle());
  CHECK_FALSE(builder->hasLegendNamedTinyStyle());
}

TEST_CASE("a group of the caller's own replaces the text group, its styles copied inline") {
  using kvtcore::model::LabelElement;
  // A global table whose inline style 0 is a text style of size 12.
  auto globalBuilder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  // Builds one model style by hand. Its size 12 and colour 0xff112233 differ from the builder's
  // own title style, size 14 and 0xff3d3834, so the checks below can tell a copied style from a
  // default one.
  auto text = KVTModelStyleBuilder::init();
  text->setComponentFlags(4);
  text->setTileZoom(1);
  text->setTextStyle(kvtcore::model::TextStyle(0xff112233, 0xffffffff, 2.0f, 12, 1.0f, 0.0f, 0));
  // The returned feature style is a reference into the table under construction, not the style
  // itself. It can be resolved only through the table that comes out of this same builder.
  const auto platformStyle =
      globalBuilder->addInlineStyle(KVTMultiZoomStyle::initWithStyles({text->style()}));
  const std::shared_ptr<KVTStyleTable> global = globalBuilder->styleTable();

  std::vector<LabelElement> elements;
  // Covers the kinds of element that need different handling: text with a style, a line break, a
  // placeholder, and text with no style at all.
  elements.push_back(LabelElement::MakeTextElement("Platform 4", platformStyle, platformStyle));
  elements.push_back(LabelElement::MakeLineBreakElement());
  elements.push_back(LabelElement::MakePlaceholderElement({12, 16}));
  elements.push_back(LabelElement::MakeTextElement("Exit", nullptr, nullptr));
  // The elements are moved into the group, so the vector must not be read after this.
  const kvtcore::model::LabelGroup group(std::move(elements), kvtcore::model::Alignment());

  auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(nullptr, global);
  builder->setIconURL("data:x");
  // The title is set as well, to show that the caller's group wins: "Central" appears in none of
  // the elements read back.
  builder->setTitle("Central");
  builder->setSecondaryLabelGroup(group);
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  const auto op = builder->labelRenderOpWithInlineStyleTable(*table);
  REQUIRE(op->hasSecondary());
  const KVTx_LQVCLabelGroup& secondary = *op->secondary();
  // Four elements went in and three come out, because the line break turns into a flag on the
  // element that follows it.
  REQUIRE(secondary.elementArray()->count() == 3);
  const auto& platform = Element(secondary, 0);
  CHECK(platform.text() == "Platform 4");
  CHECK_FALSE(platform.lineBreak());
  // The element's index refers to the inline table, not to the global one, where the style came
  // from. Finding size 12 here proves that the content was copied across and not just the number.
  const KVTx_LQVCLabelStyle& copied = LabelStyle(*table, platform.multiZoomStyleIndex());
  CHECK(copied.font()->textSize() == 12);
  CHECK(copied.textColor() == 0xff112233);
  // The line break is no element of its own: the placeholder after it starts the line.
  const auto& placeholder = Element(secondary, 1);
  CHECK(placeholder.lineBreak());
  // A placeholder inside a group also reserves its room through an icon style, as a placeholder
  // point does.
  CHECK(LabelStyle(*table, placeholder.multiZoomStyleIndex()).iconArray()->count() == 1);
  const auto& exit = Element(secondary, 2);
  CHECK(exit.text() == "Exit");
  CHECK_FALSE(exit.lineBreak());
  // An element without a style gets no index at all. Reading the field without this check could be
  // mistaken for style 0, which is a real entry.
  CHECK_FALSE(exit.hasMultiZoomStyleIndex());
}

// A global table that knows every legend-named style (each is one plain style) and nothing else.
class NamedStylesTable final : public KVTStyleTableProtocol {
 public:
  uint64_t styleCount() const override { return 1; }
  // A nonzero legend name is the whole test for being known. This lets the builder's setters keep
  // ids such as 51, which the empty table makes them drop.
  bool isStyle(const KVTFeatureStylePtr& style, int32_t) const override {
    return style->legendNamedStyle() != 0;
  }
  // Hands out a pointer to a member, so it stays valid only as long as this table does. An unknown
  // style gives nullptr, not an empty list.
  const KVTModelStyles* stylesForFeatureStyle(const KVTFeatureStylePtr& style,
                                              const KVTStyleTransformTags*,
                                              int64_t) const override {
    return style->legendNamedStyle() != 0 ? &styles_ : nullptr;
  }
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    // The front element exists because the member below is initialised with exactly one style and
    // is never changed.
    return style->legendNamedStyle() != 0 ? styles_.front() : nullptr;
  }
  KVTFeatureStylePtr transformStyle(const KVTFeatureStylePtr& style,
                                    const KVTStyleTransformTags*) const override {
    return style;
  }
  // Both results are output parameters and have to be written, or the caller would read whatever
  // was there before.
  void offsetsForBoostAmount(int32_t, int16_t, int32_t, int32_t* rank,
                             int32_t* zoom) const override {
    *rank = *zoom = 0;
  }
  int32_t globalMapStyle() const override { return 0; }

 private:
  KVTModelStyles styles_{KVTModelStyleBuilder::init()->style()};
};

// Returns 0 when the extension is absent, which cannot be confused with a real id here because the
// tables in use treat 0 as no name.
int32_t NamedStyle(const KVTx_LQVCLabelRenderOp& op) {
  const auto* named = Extension<KVTx_LQVCLegendNamedStyleClientExtension>(
      op, KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForLabel());
  return named != nullptr ? named->namedStyleId() : 0;
}

TEST_CASE("identity, metadata, data-bound values and the tiny representation reach the operation") {
  // The named-styles table is needed for ids 51 and 52: with the empty table both setters would
  // drop them and there would be no tiny representation to check.
  auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
      nullptr, std::make_shared<NamedStylesTable>());
  builder->setIconURL("data:x");
  builder->setLabelingRank(300);
  builder->setMinZoom(10);
  builder->setMaxZoom(18);
  // The two halves of the id are different so that the checks below can see each one arrive in its
  // own field, 0x1234 as the cell id and 0x5678 as the fingerprint.
  builder->setServerID(KVTFeatureIDMake(0x1234, 0x5678));
  builder->setAdMetadata(KVTLAdMetadata::create());
  builder->setIncidentMetadata(ZJRTCIncidentMetadata::create());
  builder->setLoggingMetadata(KVTLLoggingMetadata::create());
  // Two levels are given so that the count below shows the whole list being carried over, not just
  // its first entry.
  builder->setIndoorLevelRefs(
      {KVTIndoorLevelReference::initWithLevelID(KVTFeatureIDMake(1, 2), 0, "G"),
       KVTIndoorLevelReference::initWithLevelID(KVTFeatureIDMake(1, 3), 1, "1")});
  ZRCRef<ZRCObjectArray> values = ZRCObjectArray::array();
  auto value = KVTx_LQVCDataBoundValue::create();
  value->setKey(7);
  value->setBoolValue(true);
  values->addObject(value);
  // The builder copies the array in this call, so later changes to the caller's array do not reach
  // it. That is why the count below is 1 although the array ends up with two values.
  builder->setDataBoundValues(values);
  // Added after the builder took its copy: not in the operation.
  values->addObject(KVTx_LQVCDataBoundValue::create());
  builder->setLegendNamedTinyStyle(51);
  builder->setLegendNamedTinyLayoutStyle(52);

  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  const auto op = builder->labelRenderOpWithInlineStyleTable(*table);
  using Tile = KVTx_LQVCClientVectorTileExtensionsRoot;
  const auto* interactivity =
      Extension<KVTx_LQVCInteractivityMetadata>(*op, Tile::interactivityMetadataForLabel());
  REQUIRE(interactivity != nullptr);
  CHECK(interactivity->cellId() == 0x1234);
  CHECK(interactivity->fprint() == 0x5678);
  CHECK(Extension<KVTLAdMetadata>(*op, Tile::adMetadata()) != nullptr);
  CHECK(Extension<ZJRTCIncidentMetadata>(*op, Tile::incidentMetadata()) != nullptr);
  CHECK(Extension<KVTLLoggingMetadata>(*op, Tile::loggingMetadataForLabel()) != nullptr);
  const auto* indoor =
      Extension<ZJINDIndoorRelationProto>(*op, Tile::indoorRelationLabelMetadata());
  REQUIRE(indoor != nullptr);
  CHECK(indoor->onLevelArray()->count() == 2);
  REQUIRE(op->dataBoundValueArray()->count() == 1);
  CHECK(op->dataBoundValueArray()->objectAtIndexAs<KVTx_LQVCDataBoundValue>(0)->key() == 7);

  // The tiny representation: its own placement instruction first, then the full label's.
  REQUIRE(op->representationPlacementInstructionArray()->count() == 2);
  const auto* tinyZooms = op->representationPlacementInstructionArray()
                              ->objectAtIndexAs<KVTx_LQVCLabelRenderOp_LabelRepresentationZooms>(0);
  // Tag 3 marks the tiny representation, and the same tag on the alternate representation below
  // links the instruction to it. Its zooms are the point's own range in eighths: 10 * 8 = 80 and
  // 18 * 8 = 144.
  CHECK(tinyZooms->representationTag() == 3);
  CHECK(tinyZooms->minZoomEighths() == 80);
  CHECK(tinyZooms->maxZoomEighths() == 144);
  CHECK(tinyZooms->representationPreferenceValue() == 0);
  REQUIRE(op->alternateRepresentationArray()->count() == 1);
  const auto* tiny = op->alternateRepresentationArray()
                         ->objectAtIndexAs<KVTx_LQVCLabelRenderOp_LabelRepresentation>(0);
  CHECK(tiny->representationTag() == 3);
  // The alternate representation has a rank and attributes of its own; the rank is taken over from
  // the full label.
  CHECK(tiny->rank() == 300);
  CHECK(tiny->attributes() == 1);  // the default tiny attributes: collision mode A
  REQUIRE(tiny->extensionsHolder() != nullptr);
  // The two tiny styles go to different places: the layout style, 52, to the representation's
  // extension holder, and the style itself, 51, to its single element.
  CHECK(NamedStyle(*tiny->extensionsHolder()) == 52);
  REQUIRE(tiny->primary() != nullptr);
  REQUIRE(tiny->primary()->elementArray()->count() == 1);
  const auto* element = Extension<KVTx_LQVCLegendNamedStyleClientExtension>(
      Element(*tiny->primary(), 0),
      KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForLabelElement());
  REQUIRE(element != nullptr);
  CHECK(element->namedStyleId() == 51);

  SUBCASE("without a server ID, a title or a flag there is no interactivity metadata") {
    auto plain = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
        nullptr, KVTStyleTable::emptyStyleTable());
    // A new builder is interactive by default, as the first test shows, so the flag has to be
    // cleared before the metadata can disappear.
    plain->disableAttribute(kKVTPOIBuilderAttributeInteractive);
    CHECK(plain->interactivityMetadata() == nullptr);
    CHECK(plain->indoorMetadata() == nullptr);
  }
}

TEST_CASE("the title style override exists only in a test run") {
  auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
      nullptr, std::make_shared<NamedStylesTable>());
  builder->setTitle("Pier");
  // The same builder serves both rounds, and the order matters: the second round starts with an
  // override already stored, so it also shows that setting one outside a test run leaves none
  // behind.
  for (const bool testing : {true, false}) {
    CAPTURE(testing);
    // This switch is process-wide state and has to be set before the setter and the build that
    // depend on it.
    KVTx_ZJCSSetIsTestingOverrideForTesting(testing);
    builder->setTitleStyleOverride(KVTModelFeatureStyle::styleWithNamedStyle(61));
    ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
    const auto op = builder->labelRenderOpWithInlineStyleTable(*table);
    // Without an icon the title is the primary group.
    REQUIRE(op->hasPrimary());
    const auto* named = Extension<KVTx_LQVCLegendNamedStyleClientExtension>(
        Element(*op->primary(), 0),
        KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForLabelElement());
    // Comparing with the flag covers both directions in one line: style 61 must be there in the
    // first round and must not be there in the second.
    CHECK((named != nullptr && named->namedStyleId() == 61) == testing);
    CHECK((builder->titleStyleOverride() != nullptr) == testing);
  }
  // Removes the forced answer, so that tests run later in the same process are not affected by the
  // last round's value.
  KVTx_ZJCSSetIsTestingOverrideForTesting(std::nullopt);
}

TEST_CASE("the model object of a point: groups, styles from the merged table, ranks and zooms") {
  auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
      nullptr, KVTStyleTable::emptyStyleTable());
  DescribeHarbour(*builder);
  // The unknown code 7 stands between two known ones, to show that it is skipped without ending
  // the list or leaving a gap.
  builder->setTitlePositions({1, 7, 3});
  builder->setMinZoom(12);
  builder->setServerID(KVTFeatureIDMake(5, 6));
  const auto poi = builder->pointOfInterest();
  REQUIRE(poi != nullptr);
  // The model object's styles are references, so this table, the global one merged with the
  // point's inline styles, is what they must be resolved against.
  const auto table = builder->styleTableForPointOfInterest();
  REQUIRE(table != nullptr);

  // The icon is the primary group; the title's line, a break and the subtitle's line follow.
  const auto& primary = poi->primaryLabelGroup().label_elements();
  REQUIRE(primary.size() == 1);
  CHECK(primary[0].isIcon());
  // Here the line break is an element of its own, giving three elements. In the render operation
  // the same text has two, the second one flagged as starting a line.
  const auto& text = poi->secondaryLabelGroup().label_elements();
  REQUIRE(text.size() == 3);
  CHECK(text[0].text() == "Harbour");
  CHECK(text[1].isLineBreak());
  CHECK(text[2].text() == "Ferry pier");
  // Every inline style resolves in the merged table: icon, title, subtitle.
  for (const auto& style : {primary[0].featureStyle(), text[0].featureStyle(),
                            text[2].featureStyle(), poi->style(), poi->layoutStyle()}) {
    REQUIRE(style != nullptr);
    CHECK(style->isValidWithStyleTable(table.get()));
  }
  // The point as a whole takes the style of its primary group's first element, here the icon.
  CHECK(poi->style() == primary[0].featureStyle());
  const auto* title = table->stylesForFeatureStyle(text[0].featureStyle());
  REQUIRE(title != nullptr);
  CHECK(title->front()->textStyle().size() == 14);

  // Codes past 3 give no relative position.
  REQUIRE(poi->relativePositions().size() == 2);
  // The same packed values that codes 1 and 3 give in the title position test.
  CHECK(poi->relativePositions()[0].value() == 0x63);
  CHECK(poi->relativePositions()[1].value() == 0xd1);
  CHECK(poi->primaryRelativePosition().value() == 0x51);
  CHECK(poi->name() == "Harbour");
  CHECK(poi->rank() == 120);
  CHECK(poi->minZoomLevel() == 12);
  // The default when no maximum is set. In eighths it is the 240 that the first test finds in the
  // placement instruction.
  CHECK(poi->maxZoomLevel() == 30);
  CHECK(poi->serverID().fprint == 6);
  REQUIRE(poi->absolutePositions().size() == 1);
  // The model keeps the rotation as it was set, while the operation stores it in tenths, as 300.
  CHECK(poi->absolutePositions()[0].rotation == 30);
  // With a single representation the tag and the preference stay at their unset values, -1 and
  // INT32_MIN. They become 0 and 1 once a tiny style is added.
  CHECK(poi->representationTag() == -1);
  CHECK(poi->preferenceValue() == INT32_MIN);
  CHECK(poi->alternateRepresentations().empty());
  // The model object also carries a finished operation and the inline table that belongs to it,
  // holding the icon, title and subtitle styles.
  REQUIRE(poi->renderOp() != nullptr);
  CHECK(poi->renderOp()->rank() == 120);
  CHECK(poi->inlineStyleTable()->multiZoomStyleArray()->count() == 3);

  // Built once: a later title does not reach the merged table.
  builder->setTitle("Elsewhere");
  // Taking the icon away would change the set of styles if the table were rebuilt. Comparing
  // pointers shows that the very same table is returned.
  builder->setIcon(nullptr);
  CHECK(builder->styleTableForPointOfInterest() == table);
}

TEST_CASE("what a point without an icon, or with a placeholder or a tiny style, becomes") {
  // doctest runs the test case anew for each subcase, and each one makes its own builder, so no
  // setting carries over from one to the next.
  SUBCASE("nothing to show: no model object") {
    auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
        nullptr, KVTStyleTable::emptyStyleTable());
    builder->setTitle("");
    CHECK(builder->pointOfInterest() == nullptr);
  }
  SUBCASE("a title alone is the primary group") {
    auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
        nullptr, KVTStyleTable::emptyStyleTable());
    builder->setTitle("Quay");
    // With no icon to go first, the title moves up from the secondary group to the primary one and
    // the secondary group is left empty.
    const auto poi = builder->pointOfInterest();
    REQUIRE(poi != nullptr);
    REQUIRE(poi->primaryLabelGroup().label_elements().size() == 1);
    CHECK(poi->primaryLabelGroup().label_elements()[0].text() == "Quay");
    CHECK(poi->secondaryLabelGroup().label_elements().empty());
  }
  SUBCASE("a placeholder reserves its size") {
    auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
        nullptr, KVTStyleTable::emptyStyleTable());
    builder->setPlaceholderSize({24, 40});
    builder->setPlaceholderId(9);
    const auto poi = builder->pointOfInterest();
    REQUIRE(poi != nullptr);
    REQUIRE(poi->primaryLabelGroup().label_elements().size() == 1);
    // The model keeps the placeholder as an element of its own kind, where the render operation
    // replaces it with a transparent icon.
    CHECK(poi->primaryLabelGroup().label_elements()[0].isPlaceholder());
    CHECK(poi->isPlaceholder());
    CHECK(poi->placeholderId() == 9);
  }
  SUBCASE("a tiny style adds the tiny representation and makes the full label preferred") {
    auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
        nullptr, std::make_shared<NamedStylesTable>());
    builder->setIconURL("data:x");
    builder->setLegendNamedTinyStyle(51);
    builder->setLabelingRank(40);
    const auto poi = builder->pointOfInterest();
    REQUIRE(poi != nullptr);
    // Now that there are two representations to choose from, the full label gets tag 0 and
    // preference 1. The tiny instruction in the operation has preference 0, so the full label
    // ranks above it.
    CHECK(poi->representationTag() == 0);
    CHECK(poi->preferenceValue() == 1);
    REQUIRE(poi->alternateRepresentations().size() == 1);
    const auto& tiny = *poi->alternateRepresentations()[0];
    CHECK(tiny.representationTag() == 3);
    CHECK(tiny.rank() == 40);
    // The model holds the builder's form of the attributes, 0x800 for collision mode A. In the
    // operation the same setting reads as code 1.
    CHECK(tiny.attributes() == 0x800);
  }
}

// A caller's own kind of point of interest, and how many the builder made.
class HarbourPOI final : public KVTPointOfInterest {
 public:
  // Classes are told apart by the address of this object, so there must be one per class and
  // objectClass has to return it by reference.
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
  explicit HarbourPOI(Properties properties)
      : KVTPointOfInterest(Private(), std::move(properties)) {}
};
// constinit guarantees initialisation before any dynamic initialiser runs, so the class can be
// used at any time. The pointer to the base class object records the inheritance.
constinit const platform::foundation::ObjectClass HarbourPOI::kClass{"HarbourPOI",
                                                                     &KVTPointOfInterest::kClass};

TEST_CASE("the model object is of the class the builder was made with") {
  int made = 0;
  // The "class" handed to the builder is really a factory function. It captures the counter by
  // reference, so it must not be called after this test returns.
  KVTPointOfInterestBuilder::PointOfInterestClass harbourClass =
      [&made](KVTPointOfInterest::Properties properties) {
        ++made;
        return std::make_shared<HarbourPOI>(std::move(properties));
      };
  const struct {
    const char* name;
    KVTPointOfInterestBuilder::PointOfInterestClass pointOfInterestClass;
    const platform::foundation::ObjectClass& expected;
  } cases[] = {
      {"a caller's subclass", harbourClass, HarbourPOI::kClass},
      {"none given: the plain class", nullptr, KVTPointOfInterest::kClass},
  };
  // Both rows go through the same checks, which shows that a subclass receives the same properties
  // as the plain class.
  for (const auto& c : cases) {
    CAPTURE(c.name);
    auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
        c.pointOfInterestClass, KVTStyleTable::emptyStyleTable());
    DescribeHarbour(*builder);
    const auto poi = builder->pointOfInterest();
    REQUIRE(poi != nullptr);
    // Compares addresses, because the identity of the class object is what defines the class.
    CHECK(&poi->objectClass() == &c.expected);
    CHECK(poi->name() == "Harbour");
    CHECK(poi->rank() == 120);
  }
  // One call for two points: the second row had no factory, and the first one's was called once,
  // for its only request.
  CHECK(made == 1);

  // A point with nothing to show makes no object of any class.
  auto empty = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
      harbourClass, KVTStyleTable::emptyStyleTable());
  // The count stays at 1, so the factory is not even called for an empty point, as opposed to
  // being called and its result thrown away.
  CHECK(empty->pointOfInterest() == nullptr);
  CHECK(made == 1);
}

TEST_CASE("properties the builder only keeps read back as set and leave the label alone") {
  // One object serves three rows. They compare pointers, so the builder has to give back the very
  // object it was handed and not an equal copy.
  const auto placemark = KVTx_ZJRLPlacemarkMetadata::create();
  placemark->setIsSelected(true);
  using Builder = KVTPointOfInterestBuilder;
  // Each row checks the starting value, sets the property and reads it back. The starting check
  // keeps a row from passing just because the value was there already; style validation starts out
  // on, so its row turns it off. The sprite id is set to 0 on purpose: an optional holding 0 must
  // differ from an empty one.
  const struct {
    const char* name;
    std::function<bool(const Builder&)> isInitial;
    std::function<void(Builder&)> set;
    std::function<bool(const Builder&)> isSet;
  } cases[] = {
      {"promoted pin", [](const Builder& b) { return b.promotedPin() == nullptr; },
       [&](Builder& b) { b.setPromotedPin(placemark); },
       [&](const Builder& b) { return b.promotedPin().get() == placemark.get(); }},
      {"friend-label metadata", [](const Builder& b) { return b.friendLabelMetadata() == nullptr; },
       [&](Builder& b) { b.setFriendLabelMetadata(placemark); },
       [&](const Builder& b) { return b.friendLabelMetadata().get() == placemark.get(); }},
      {"placemark metadata", [](const Builder& b) { return b.placemarkMetadata() == nullptr; },
       [&](Builder& b) { b.setPlacemarkMetadata(placemark); },
       [&](const Builder& b) { return b.placemarkMetadata() == placemark; }},
      {"vehicle token", [](const Builder& b) { return !b.vehicleToken(); },
       [](Builder& b) { b.setVehicleToken("bus-17"); },
       [](const Builder& b) { return b.vehicleToken() == "bus-17"; }},
      {"polyline sprite", [](const Builder& b) { return !b.polylineTraversalSpriteID(); },
       [](Builder& b) { b.setPolylineTraversalSpriteID(0); },
       [](const Builder& b) { return b.polylineTraversalSpriteID() == 0u; }},
      {"point of view", [](const Builder& b) { return !b.isPavoraPointOfView(); },
       [](Builder& b) { b.setIsPavoraPointOfView(true); },
       [](const Builder& b) { return b.isPavoraPointOfView(); }},
      {"political area", [](const Builder& b) { return !b.isPoliticalArea(); },
       [](Builder& b) { b.setPoliticalArea(true); },
       [](const Builder& b) { return b.isPoliticalArea(); }},
      {"validate styles", [](const Builder& b) { return b.validateStyles(); },
       [](Builder& b) { b.setValidateStyles(false); },
       [](const Builder& b) { return !b.validateStyles(); }},
  };

  // The reference result: the same harbour with none of the kept properties set. It is built once
  // and compared with each row's result.
  auto plain = Builder::initWithPointOfInterestClass(nullptr, KVTStyleTable::emptyStyleTable());
  DescribeHarbour(*plain);
  auto plainTable = KVTx_LQVCMultiZoomStyleTable::create();
  const auto plainOp = plain->labelRenderOpWithInlineStyleTable(*plainTable);
  for (const auto& c : cases) {
    CAPTURE(c.name);
    auto builder = Builder::initWithPointOfInterestClass(nullptr, KVTStyleTable::emptyStyleTable());
    DescribeHarbour(*builder);
    CHECK(c.isInitial(*builder));
    c.set(*builder);
    CHECK(c.isSet(*builder));
    // A fresh table for each row keeps the style indexes starting at 0, as in the reference. With
    // a shared table they could differ for reasons unrelated to the property.
    auto table = KVTx_LQVCMultiZoomStyleTable::create();
    const auto op = builder->labelRenderOpWithInlineStyleTable(*table);
    // Compares whole messages, so a property leaking into any field would be noticed. The table
    // needs its own comparison, since equal indexes in the operation say nothing about the styles
    // behind them.
    CHECK(op->isEqual(*plainOp));
    CHECK(table->isEqual(*plainTable));
  }
}

}  // namespace kvt_poi_builder_test
