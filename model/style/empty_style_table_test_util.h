#pragma once

// A style table that knows no style: lookups find none and transforms give the style back.
// Tests derive from it and answer, or count, only the call they look at. `Table` is the
// interface it answers: the style table protocol, or a wider one built on it.

#include "model/style/KVTStyleTable.h"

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
