// 1,000 map dots' label operations: made through the point-of-interest builder into one shared
// inline style table and written out, against the same 1,000 label operations (same fields,
// the styles written once by hand) built directly and written out. The builder's style search
// and metadata should cost little beyond building and writing the messages themselves.

#include "Vector/poi/KVTInlineLabelStyles.h"
#include "Vector/poi/KVTPointOfInterestBuilder.h"
#include "model/style/KVTStyleTable.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <random>
#include <string>
#include <vector>

namespace kvt_point_labels_bench {

constexpr int kPoints = 1000;

struct Point {
  KVTPoint2D location;
  int kind;
};

std::vector<Point> Points() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> lat(38, 40);
  std::uniform_real_distribution<double> lng(-10, -8);
  std::vector<Point> points;
  for (int i = 0; i < kPoints; ++i) {
    points.push_back({KVTPoint2DMakeWithLatLong(lat(random), lng(random)), i % 4});
  }
  return points;
}

// Data URIs of the size of the dot images (a 30 x 30 PNG is a few hundred bytes).
std::vector<std::string> Icons() {
  std::vector<std::string> icons;
  for (int i = 0; i < 4; ++i) {
    icons.push_back("data:image/png;base64," + std::string(600, static_cast<char>('A' + i)));
  }
  return icons;
}

size_t ThroughBuilder(const std::vector<Point>& points, const std::vector<std::string>& icons) {
  ZRCRef<KVTx_LQVCClientVectorOps> ops = KVTDefaultClientInjectedClientVectorOps();
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  KVTx_LQVCMultiZoomStyleTable& shared = *table;
  ops->multiZoomStyleTableArray()->addObject(std::move(table));
  ZRCObjectArray* labels = ops->labelGroup()->labelOpArray();
  for (const Point& point : points) {
    auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
        nullptr, KVTStyleTable::emptyStyleTable());
    builder->setLocation(point.location);
    builder->setIconURL(icons[point.kind]);
    builder->setIconScaleDownFactor(4);
    builder->setProjection(2);
    builder->disableAttribute(kKVTPOIBuilderAttributeInteractive);
    labels->addObject(builder->labelRenderOpWithInlineStyleTable(shared));
  }
  return ops->data()->length();
}

// The same operations with their fields set directly; the four icon styles and the two text
// styles are written once up front, as a hand-made table would be.
size_t ByHand(const std::vector<Point>& points, const std::vector<std::string>& icons) {
  ZRCRef<KVTx_LQVCClientVectorOps> ops = KVTDefaultClientInjectedClientVectorOps();
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  int32_t iconIndex[4];
  for (int i = 0; i < 4; ++i) {
    iconIndex[i] = KVTAddStyleForIconURLIfNeeded(*table, icons[i], 2, 0, 0, 4)->styleIndex();
  }
  KVTAddStyleForFontIfNeeded(
      *table, KVTInlineTextStyle{kvtcore::model::TextStyle(0xff3d3834, 0x7fffffff, 3, 14, 1, 0, 0),
                                 1, 0, 0});
  KVTAddStyleForFontIfNeeded(
      *table, KVTInlineTextStyle{kvtcore::model::TextStyle(0xff3d3834, 0x7fffffff, 3, 11, 1, 0, 0),
                                 1, 0, 0});
  ops->multiZoomStyleTableArray()->addObject(std::move(table));
  ZRCObjectArray* labels = ops->labelGroup()->labelOpArray();
  for (const Point& point : points) {
    ZRCRef<KVTx_LQVCLabelRenderOp> op = KVTx_LQVCLabelRenderOp::create();
    op->setPointPosition(KVTCreateAbsoluteLabelPositionWithPoint2D(point.location, 1));
    auto zooms = KVTx_LQVCLabelRenderOp_LabelRepresentationZooms::create();
    zooms->setRepresentationTag(0);
    zooms->setMinZoomEighths(0);
    zooms->setMaxZoomEighths(240);
    op->representationPlacementInstructionArray()->addObject(std::move(zooms));
    op->setSecondaryRelativePosition(LQVCLabelRenderOp_TiePointPosition_CenterLeftToCenterRight);
    op->setRank(0x7fff);
    op->setZGrade(0x7fffffff);
    op->setZWithinGrade(0);
    op->setAttributes(0x13);
    auto visual = KVTx_LQVVisualElementMetadata::create();
    visual->setSecondaryLabelGroupVeType(6558);
    op->setExtension(KVTx_LQVCClientVectorTileExtensionsRoot::visualElementMetadata(),
                     ZRCExtensionValue::ofObject(std::move(visual)));
    op->setMultiZoomStyleIndex(iconIndex[point.kind]);
    ZRCRef<KVTx_LQVCLabelGroup> group = KVTx_LQVCLabelGroup::create();
    group->setJustification(LQVCLabelGroup_Justification_CenterJustify);
    ZRCRef<KVTx_LQVCLabelElement> element = KVTx_LQVCLabelElement::create();
    element->setLineBreak(false);
    element->setMultiZoomStyleIndex(iconIndex[point.kind]);
    group->elementArray()->addObject(std::move(element));
    op->setPrimary(std::move(group));
    labels->addObject(std::move(op));
  }
  return ops->data()->length();
}

TEST_CASE("1,000 map dots' label operations") {
  const std::vector<Point> points = Points();
  const std::vector<std::string> icons = Icons();
  // Both roads write messages of the same size: the same operations.
  REQUIRE(ThroughBuilder(points, icons) == ByHand(points, icons));
  kvt::bench::Compare(
      "1,000 point label operations through the builder, written",
      "the same operations built by hand, written", kvt::bench::Goal::Within(3.0),
      [&] { kvt::bench::DoNotOptimize(ThroughBuilder(points, icons)); },
      [&] { kvt::bench::DoNotOptimize(ByHand(points, icons)); });
}

}  // namespace kvt_point_labels_bench
