#pragma once

// One annotation attribute of a style or a point: a namespace and an attribute within it.
// Lists of them are kept sorted (namespace, then attribute) for the predicate matcher.

#include <compare>
#include <cstdint>

namespace kvtcore::vector {

struct KVTAnnotationAttribute {
  int32_t namespace_id = 0;
  int32_t attribute_id = 0;
  friend auto operator<=>(const KVTAnnotationAttribute&, const KVTAnnotationAttribute&) = default;
};

}  // namespace kvtcore::vector
