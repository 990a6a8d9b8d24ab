#pragma once

// A style table for the feature labeler's tests: every answer of the server's tables is empty or
// neutral, so that a test overrides only what it looks up (its styles, its boost offsets, the
// attributes of its styles).

#include "model/style/empty_style_table_test_util.h"

#include <string>

namespace kvtcore::vector::testing {

class StubStyleTable : public KVTEmptyStyleTableInternals {
 public:
  bool isStyle(const KVTFeatureStylePtr&, int32_t) const override { return true; }
  void offsetsForBoostAmount(int32_t, int16_t, int32_t, int32_t* rank_offset,
                             int32_t* zoom_offset) const override {
    *rank_offset = 0;
    *zoom_offset = 0;
  }
  std::string description() const override { return "test"; }
};

}  // namespace kvtcore::vector::testing
