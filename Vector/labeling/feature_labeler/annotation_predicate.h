#pragma once

// Matching a feature's annotation attributes against an annotation's target predicate: sets
// of attributes combined with "any" (1) or "all" (2), each set itself matched with "any" or
// "all". Attribute lists are sorted (namespace, then attribute) and free of duplicates, so one
// merge walk answers each set. Any other operator matches nothing.
//
// Pure functions over the given lists; safe on any thread.

#include "model/style/annotation_attribute.h"

#include <cstdint>
#include <vector>

namespace kvtcore::vector {

struct KVTAnnotationAttributeSetPredicate {
  std::vector<KVTAnnotationAttribute> attributes;  // sorted, unique
  int32_t op = 0;
};

struct KVTAnnotationPredicate {
  std::vector<const KVTAnnotationAttributeSetPredicate*> sets;
  int32_t op = 0;
};

bool AttributesMatchAnnotationPredicate(const std::vector<KVTAnnotationAttribute>& attributes,
                                        const KVTAnnotationPredicate& predicate);
// Over the union of both lists; `extra_attributes` may be null.
bool AttributesMatchAnnotationPredicate(const std::vector<KVTAnnotationAttribute>& attributes,
                                        const std::vector<KVTAnnotationAttribute>* extra_attributes,
                                        const KVTAnnotationPredicate& predicate);

}  // namespace kvtcore::vector
