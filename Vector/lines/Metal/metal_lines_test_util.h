#pragma once

// For the Metal line tests: a style table whose styles are set per (style index, zoom), lines
// of inline styles, and entity resources on a Metal device of the kind asked for, with the kit's
// images (the antialias masks) and the shader library the build packed.

#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/empty_style_table_test_util.h"
#include "model/style/stroke.h"
#include "platform/metal/system_default_device.h"
#include "platform_messages/message.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvt_metal_lines_testing {

using kvtcore::model::Point2D;
using kvtcore::model::Stroke;

inline Stroke MakeStroke(uint32_t color, uint16_t width_eighths, std::vector<int16_t> dashes = {},
                         std::string texture = {}, std::string start_cap = {},
                         std::string end_cap = {}, float animation = 0, uint32_t end_color = 0) {
  return Stroke(color, end_color != 0 ? end_color : color, width_eighths, std::move(dashes), 0,
                std::move(texture), std::move(start_cap), std::move(end_cap), animation);
}

// Styles by inline style index and zoom; a zoom without an entry has no style.
class ZoomStyleTable : public KVTEmptyStyleTable {
 public:
  void Set(int32_t index, int32_t first_zoom, int32_t last_zoom, std::vector<Stroke> strokes,
           bool stroke_off = false) {
    for (int32_t z = first_zoom; z <= last_zoom; ++z) {
      auto builder = KVTModelStyleBuilder::init();
      std::vector<Stroke> copy = strokes;
      builder->setComponentFlags(2);
      builder->setStrokes(&copy);
      if (stroke_off) builder->setOffBits(1);
      styles_[{index, z}] = builder->style();
    }
  }
  using KVTEmptyStyleTable::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t zoom,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    if (style == nullptr) return nullptr;
    const auto it = styles_.find({style->styleIndex(), zoom});
    return it == styles_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<KVTModelStyle>> styles_;
};

inline KVTModelFeatureStylePtr InlineStyle(int32_t index) {
  const StyleIndex i{index};
  return KVTModelFeatureStyle::styleWithStyleIndex(&i);
}

inline std::shared_ptr<KVTLine> Line(int32_t style_index, std::vector<std::vector<Point2D>> runs,
                                     uint32_t start_cap = 0, uint32_t end_cap = 0,
                                     int32_t joint = 1) {
  KVTPolylines polylines;
  for (auto& run : runs) polylines.push_back(KVTPolyline2D::initWithVector(std::move(run)));
  auto info =
      KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::nullopt, 0, 0, 0, 0, nullptr);
  return KVTLine::initWithRenderOpInfo(info, std::move(polylines), start_cap, end_cap, joint,
                                       InlineStyle(style_index), 0, 0, nullptr, 0, {}, {});
}

// Null when the device kind has no device.
std::shared_ptr<KVTEntityResources> MetalEntityResources(platform::metal::SystemDeviceKind kind);

}  // namespace kvt_metal_lines_testing
