#pragma once

// A style table for the feature labeler's tests: every answer of the server's tables is empty or
// neutral, so that a test overrides only what it looks up (its styles, its boost offsets, the
// attributes of its styles).

#include "model/style/KVTStyleTable.h"
#include "model/style/empty_style_table_test_util.h"

#include <memory>
#include <string>
#include <vector>

namespace kvtcore::vector::testing {

class StubStyleTable : public KVTEmptyStyleTableOf<KVTStyleTableInternals> {
 public:
  bool isStyle(const KVTFeatureStylePtr&, int32_t) const override { return true; }
  void offsetsForBoostAmount(int32_t, int16_t, int32_t, int32_t* rank_offset,
                             int32_t* zoom_offset) const override {
    *rank_offset = 0;
    *zoom_offset = 0;
  }
  StyleID stylingIDForNamedStyle(int32_t) const override { return StyleID{}; }
  std::shared_ptr<KVTMultiZoomStyle>
  multiZoomStyleForStylingID(const StyleID*, const KVTStyleTransformTags*, int64_t) const override {
    return nullptr;
  }
  std::shared_ptr<KVTMultiZoomStyle> multiZoomStyleForStyleIndex(const StyleIndex*) const override {
    return nullptr;
  }
  std::vector<std::shared_ptr<KVTMultiZoomStyle>> inlineStyles() const override { return {}; }
  const std::vector<KVTAnnotationAttribute>*
  attributesForStyle(const KVTFeatureStylePtr&) const override {
    return nullptr;
  }
  void addStyleTableInfoToEpochResources(vuvizar::labeler::EpochResources*) const override {}
  std::string description() const override { return "test"; }
};

}  // namespace kvtcore::vector::testing
