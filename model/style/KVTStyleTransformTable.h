#pragma once

// KVTStyleTransformTable: rewrites styling ids before lookup. Each transform has a tag and a
// mapping from input to output ids; the transforms whose tags are active apply in table order,
// each seeing the previous one's output. Built once, then only read: safe to share.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class KVTx_LQVCStyleTransforms_Transform;
struct StyleID;

using KVTStyleTransformTags = std::set<int32_t>;

class KVTStyleTransformTable {
 public:
  struct Transform {
    int32_t tag;
    std::unordered_map<int64_t, int64_t> mapping;
  };

  // Transforms with empty or unequal input and output lists are skipped. The lists are
  // delta-coded with 32-bit wrapping sums; a repeated input keeps the later output.
  static std::shared_ptr<KVTStyleTransformTable>
  initWithTransforms(const std::vector<const KVTx_LQVCStyleTransforms_Transform*>& transforms);

  int64_t stylingIDForStylingID(const StyleID* id, const KVTStyleTransformTags* tags) const;
  const std::vector<Transform>& transforms() const { return mappingTables_; }
  std::string description() const;

 private:
  std::vector<Transform> mappingTables_;
};
