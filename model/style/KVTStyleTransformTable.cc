/*
 * Turns delta-coded transform messages into one hash map per transform, then rewrites a styling id
 * by passing it once through the maps whose tags are active. The maps keep the order of the
 * messages, which decides the result when one transform's output is another's input.
 */
#include "model/style/KVTStyleTransformTable.h"

#include "model/geometry/string_printf.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <algorithm>

std::shared_ptr<KVTStyleTransformTable> KVTStyleTransformTable::initWithTransforms(
    const std::vector<const KVTx_LQVCStyleTransforms_Transform*>& transforms) {
  auto table = std::make_shared<KVTStyleTransformTable>();
  table->mappingTables_.reserve(transforms.size());
  for (const KVTx_LQVCStyleTransforms_Transform* t : transforms) {
    const uint64_t n = t->inputStyleIdArray_Count();
    if (n == 0 || n != t->outputStyleIdArray_Count()) continue;
    Transform transform{t->tag(), {}};
    transform.mapping.reserve(n);
    // Unsigned sums wrap on overflow, which signed ones may not do in C++; the cast below turns
    // the result back into a signed id.
    uint32_t in = 0, out = 0;
    for (uint64_t i = 0; i < n; ++i) {
      in += static_cast<uint32_t>(t->inputStyleIdArray()->valueAtIndex(i));
      out += static_cast<uint32_t>(t->outputStyleIdArray()->valueAtIndex(i));
      transform.mapping[static_cast<int32_t>(in)] = static_cast<int32_t>(out);
    }
    table->mappingTables_.push_back(std::move(transform));
  }
  return table;
}

// The id must not be null, while null tags mean no transform.
int64_t KVTStyleTransformTable::stylingIDForStylingID(const StyleID* id,
                                                      const KVTStyleTransformTags* tags) const {
  int64_t current = id->value;
  if (tags == nullptr || tags->empty()) return current;
  for (const Transform& t : mappingTables_) {
    if (!tags->contains(t.tag)) continue;
    auto it = t.mapping.find(current);
    // One lookup per transform: an output that is also an input of the same map is not followed
    // further.
    if (it != t.mapping.end()) current = it->second;
  }
  return current;
}

std::string KVTStyleTransformTable::description() const {
  std::string text =
      kvtcore::utils::kvtutils::StringPrintf("<KVTStyleTransformTable: %p>", static_cast<const void*>(this));
  for (const Transform& t : mappingTables_) {
    text += kvtcore::utils::kvtutils::StringPrintf("\ntag:%d (entries: %lu)", t.tag,
                                                   static_cast<unsigned long>(t.mapping.size()));
    std::vector<std::pair<int64_t, int64_t>> entries(t.mapping.begin(), t.mapping.end());
    // The hash map has no fixed order, so a sorted copy keeps the listing stable.
    std::sort(entries.begin(), entries.end());
    for (const auto& [from, to] : entries) {
      text += kvtcore::utils::kvtutils::StringPrintf("\n    %lld: %lld,", static_cast<long long>(from),
                                                     static_cast<long long>(to));
    }
  }
  return text;
}
