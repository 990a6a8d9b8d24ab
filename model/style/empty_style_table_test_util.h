#pragma once

// A style table that knows no style: lookups find none and transforms give the style back.
// Tests derive from it and answer, or count, only the call they look at. `Table` is the
// interface it answers: the style table protocol, or a wider one built on it.

#include "model/style/KVTStyleTable.h"

#include <memory>
#include <string>
#include <vector>

template <typename Table>
class KVTEmptyStyleTableOf : public Table {
 public:
  uint64_t styleCount() const override { return 0; }
  bool isStyle(const KVTFeatureStylePtr&, int32_t) const override { return false; }
  using Table::stylesForFeatureStyle;
  const KVTModelStyles* stylesForFeatureStyle(const KVTFeatureStylePtr&,
                                              const KVTStyleTransformTags*,
                                              int64_t) const override {
    return nullptr;
  }
  using Table::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr&, int32_t,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    return nullptr;
  }
  KVTFeatureStylePtr transformStyle(const KVTFeatureStylePtr& style,
                                    const KVTStyleTransformTags*) const override {
    return style;
  }
  void offsetsForBoostAmount(int32_t, int16_t, int32_t, int32_t*, int32_t*) const override {}
  int32_t globalMapStyle() const override { return 0; }
};

using KVTEmptyStyleTable = KVTEmptyStyleTableOf<KVTStyleTableProtocol>;

// The same over the table's internals: no named style, no multi-zoom or inline style, no
// attributes, nothing added to epoch resources.
class KVTEmptyStyleTableInternals : public KVTEmptyStyleTableOf<KVTStyleTableInternals> {
 public:
  StyleID stylingIDForNamedStyle(int32_t) const override { return StyleID{}; }
  std::shared_ptr<KVTMultiZoomStyle>
  multiZoomStyleForStylingID(const StyleID*, const KVTStyleTransformTags*, int64_t) const override {
    return nullptr;
  }
  std::shared_ptr<KVTMultiZoomStyle> multiZoomStyleForStyleIndex(const StyleIndex*) const override {
    return nullptr;
  }
  std::vector<std::shared_ptr<KVTMultiZoomStyle>> inlineStyles() const override { return {}; }
  const std::vector<kvtcore::vector::KVTAnnotationAttribute>*
  attributesForStyle(const KVTFeatureStylePtr&) const override {
    return nullptr;
  }
  void addStyleTableInfoToEpochResources(vuvizar::labeler::EpochResources*) const override {}
  std::string description() const override { return "empty"; }
};
