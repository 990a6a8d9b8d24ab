#include "Vector/poi/KVTPointOfInterestBuilder.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/label_group.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_poi_builder_test {

template <typename T>
const T* Extension(const KVTx_LQVCLabelRenderOp& op, const KVTx_ZRCExtensionDescriptor* which) {
  if (!op.hasExtension(which)) return nullptr;
  return op.getExtension(which).template objectAs<T>();
}

const KVTx_LQVCLabelElement& Element(const KVTx_LQVCLabelGroup& group, uint64_t index) {
  return *group.elementArray()->objectAtIndexAs<KVTx_LQVCLabelElement>(index);
}

const KVTx_LQVCLabelStyle& LabelStyle(const KVTx_LQVCMultiZoomStyleTable& table, int32_t index) {
  const auto* style = table.multiZoomStyleArray()->objectAtIndexAs<KVTx_LQVCMultiZoomStyle>(index);
  return *style->keyZoomArray()->objectAtIndexAs<KVTx_LQVCKeyZoom>(0)->labelStyle();
}

TEST_CASE("a titled point with an icon becomes the label operation and styles it describes") {
  KVTPointOfInterestBuilder builder(KVTStyleTable::emptyStyleTable());
  builder.setLocation(KVTPoint2DMakeWithLatLong(51.5, -0.12));
  builder.setTitle("Harbour");
  builder.setSubtitle("Ferry pier");
  builder.setIconURL("data:image/png;base64,AAAA");
  builder.setIconScaleDownFactor(4);
  builder.setProjection(2);
  builder.setAnchorOffsetY(-12);
  builder.setLabelingRank(120);
  builder.setZGrade(7);
  builder.setZWithinGrade(3);
  builder.setMinZoom(12.5f);
  builder.setTitlePositions({1});
  builder.setRotation(30);

  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  ZRCRef<KVTx_LQVCLabelRenderOp> op = builder.labelRenderOpWithInlineStyleTable(*table);
  REQUIRE(op != nullptr);
  // Icon first, then the title's and the subtitle's text styles.
  REQUIRE(table->multiZoomStyleArray()->count() == 3);
  const KVTx_LQVCLabelStyle& icon = LabelStyle(*table, 0);
  const KVTx_LQVCLabelStyle& title = LabelStyle(*table, 1);
  const KVTx_LQVCLabelStyle& subtitle = LabelStyle(*table, 2);
  const auto* iconLayer = icon.iconArray()->objectAtIndexAs<KVTx_LQVCIconStyle>(0);
  REQUIRE(op->hasPrimary());
  REQUIRE(op->hasSecondary());
  const auto* interactivity = Extension<KVTx_LQVCInteractivityMetadata>(
      *op, KVTx_LQVCClientVectorTileExtensionsRoot::interactivityMetadataForLabel());
  REQUIRE(interactivity != nullptr);
  const auto* zooms = op->representationPlacementInstructionArray()
                          ->objectAtIndexAs<KVTx_LQVCLabelRenderOp_LabelRepresentationZooms>(0);

  struct Field {
    const char* name;
    int64_t actual;
    int64_t expected;
  };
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
  for (const Field& f : fields) {
    CAPTURE(f.name);
    CHECK(f.actual == f.expected);
  }
  CHECK(iconLayer->iconURL() == "data:image/png;base64,AAAA");
  CHECK(Element(*op->secondary(), 0).text() == "Harbour");
  CHECK(Element(*op->secondary(), 1).text() == "Ferry pier");
  CHECK(interactivity->displayName() == "Harbour");
  // No placeholder: nothing for the labeler to report back.
  CHECK(Extension<KVTx_ZJRLLabelInteractivityMetadata>(
            *op, ZJRLClientVectorOpsMetadataRoot::interactivityMetadata()) == nullptr);
}

TEST_CASE("collision code and rank follow the attributes") {
  struct Case {
    const char* name;
    int32_t disable;
    int32_t enable;
    int16_t rank;
    int32_t attributes;
    int32_t code;
  };
  const Case cases[] = {
      {"ordinary", 0, 0, 0x7fff, 0x3010, 3},
      {"required point", 0x1000, 0, 0, 0x2010, 0},
      {"collision mode A replaces B", 0, 0x800, 0x7fff, 0x2810, 1},
      {"mode B after A", 0, 0x1000, 0x7fff, 0x3010, 3},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    KVTPointOfInterestBuilder builder(KVTStyleTable::emptyStyleTable());
    builder.setIconURL("data:x");
    if (c.disable != 0) builder.disableAttribute(c.disable);
    if (c.enable != 0) builder.enableAttribute(c.enable);
    builder.setLabelingRank(c.rank);
    CHECK(builder.attributes() == c.attributes);
    ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
    const auto op = builder.labelRenderOpWithInlineStyleTable(*table);
    CHECK((op->attributes() & 0x3) == c.code);
    CHECK(op->rank() == c.rank);
  }
}

TEST_CASE("title positions give tie points; codes past 3 fall back") {
  struct Case {
    int64_t code;
    int32_t tiePoint;
  };
  for (const Case c : {Case{0, 9}, Case{1, 6}, Case{2, 2}, Case{3, 13}, Case{4, 9}, Case{-1, 9}}) {
    CAPTURE(c.code);
    CHECK(KVTPointOfInterestBuilder::tiePointPositionForTitlePosition(c.code) == c.tiePoint);
  }
}

TEST_CASE("a placeholder reserves its size and tells the labeler its id") {
  KVTPointOfInterestBuilder builder(KVTStyleTable::emptyStyleTable());
  builder.setPlaceholderSize({24, 40});
  builder.setPlaceholderId(77);
  builder.setProjection(1);
  CHECK(builder.hasPlaceholder());
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  const auto op = builder.labelRenderOpWithInlineStyleTable(*table);
  const auto* labeler = Extension<KVTx_ZJRLLabelInteractivityMetadata>(
      *op, ZJRLClientVectorOpsMetadataRoot::interactivityMetadata());
  REQUIRE(labeler != nullptr);
  CHECK(labeler->isPlaceholder());
  CHECK(labeler->placeholderId() == 77);
  REQUIRE(op->hasPrimary());
  const auto* icon = LabelStyle(*table, Element(*op->primary(), 0).multiZoomStyleIndex())
                         .iconArray()
                         ->objectAtIndexAs<KVTx_LQVCIconStyle>(0);
  CHECK(icon->iconURL().starts_with("data:image/png;base64,"));
  // A second placeholder of the same size shares the transparent icon.
  const auto again = builder.labelRenderOpWithInlineStyleTable(*table);
  CHECK(again->multiZoomStyleIndex() == op->multiZoomStyleIndex());

  builder.setPlaceholderSize({0, 0});
  CHECK_FALSE(builder.hasPlaceholder());
}

TEST_CASE("legend-named styles the global table does not know are dropped") {
  KVTPointOfInterestBuilder builder(KVTStyleTable::emptyStyleTable());
  builder.setLegendNamedTitleStyle(41);
  builder.setLegendNamedTinyStyle(42);
  CHECK_FALSE(builder.hasLegendNamedTitleStyle());
  CHECK_FALSE(builder.hasLegendNamedTinyStyle());
}

TEST_CASE("a group of the caller's own replaces the text group, its styles copied inline") {
  using kvtcore::model::LabelElement;
  // A global table whose inline style 0 is a text style of size 12.
  auto globalBuilder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  auto text = KVTModelStyleBuilder::init();
  text->setComponentFlags(4);
  text->setTileZoom(1);
  text->setTextStyle(kvtcore::model::TextStyle(0xff112233, 0xffffffff, 2.0f, 12, 1.0f, 0.0f, 0));
  const auto platformStyle =
      globalBuilder->addInlineStyle(KVTMultiZoomStyle::initWithStyles({text->style()}));
  const std::shared_ptr<KVTStyleTable> global = globalBuilder->styleTable();

  std::vector<LabelElement> elements;
  elements.push_back(LabelElement::MakeTextElement("Platform 4", platformStyle, platformStyle));
  elements.push_back(LabelElement::MakeLineBreakElement());
  elements.push_back(LabelElement::MakePlaceholderElement({12, 16}));
  elements.push_back(LabelElement::MakeTextElement("Exit", nullptr, nullptr));
  const kvtcore::model::LabelGroup group(std::move(elements), kvtcore::model::Alignment());

  KVTPointOfInterestBuilder builder(global);
  builder.setIconURL("data:x");
  builder.setTitle("Central");
  builder.setSecondaryLabelGroup(group);
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  const auto op = builder.labelRenderOpWithInlineStyleTable(*table);
  REQUIRE(op->hasSecondary());
  const KVTx_LQVCLabelGroup& secondary = *op->secondary();
  REQUIRE(secondary.elementArray()->count() == 3);
  const auto& platform = Element(secondary, 0);
  CHECK(platform.text() == "Platform 4");
  CHECK_FALSE(platform.lineBreak());
  const KVTx_LQVCLabelStyle& copied = LabelStyle(*table, platform.multiZoomStyleIndex());
  CHECK(copied.font()->textSize() == 12);
  CHECK(copied.textColor() == 0xff112233);
  // The line break is no element of its own: the placeholder after it starts the line.
  const auto& placeholder = Element(secondary, 1);
  CHECK(placeholder.lineBreak());
  CHECK(LabelStyle(*table, placeholder.multiZoomStyleIndex()).iconArray()->count() == 1);
  const auto& exit = Element(secondary, 2);
  CHECK(exit.text() == "Exit");
  CHECK_FALSE(exit.lineBreak());
  CHECK_FALSE(exit.hasMultiZoomStyleIndex());
}

}  // namespace kvt_poi_builder_test
