#pragma once

// Small tiles for the ordering and grouping tests and the benchmark: a style table of inline
// styles with chosen planes (and the first zoom each style exists at), and lines that refer to
// them by index with chosen grades.

#include "Vector/tiles/KVTLine.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"
#include "platform_messages/message.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <memory>
#include <vector>

namespace kvtcore::vector::ordering_test_util {

struct StyleRecord {
  int32_t plane;
  int32_t first_zoom = 0;  // no style below it
  std::vector<model::Stroke> strokes = {};
};

inline std::shared_ptr<KVTStyleTableInternals> TableOf(const std::vector<StyleRecord>& records) {
  auto builder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  for (const StyleRecord& record : records) {
    auto style = KVTModelStyleBuilder::init();
    style->setTileZoom(record.first_zoom);
    style->setZPlane(record.plane);
    std::vector<model::Stroke> strokes = record.strokes;
    if (!strokes.empty()) {
      style->setComponentFlags(2);
      style->setStrokes(&strokes);
    }
    builder->addInlineStyle(KVTMultiZoomStyle::initWithStyles({style->style()}));
  }
  return builder->styleTable();
}

// A line of inline style `style_index` (-1: a style the table does not have).
inline std::shared_ptr<KVTLine> LineOf(int32_t style_index, int32_t grade,
                                       uint32_t within_grade = 0, float min_zoom_extra = 0) {
  const StyleIndex index{style_index};
  auto info = KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::nullopt, grade,
                                                       within_grade, min_zoom_extra, 0, nullptr);
  return KVTLine::initWithRenderOpInfo(
      info, {},
      style_index >= 0 ? KVTModelFeatureStyle::styleWithStyleIndex(&index)
                       : KVTModelFeatureStyle::invalidStyle(),
      0, 0, 0);
}

}  // namespace kvtcore::vector::ordering_test_util
