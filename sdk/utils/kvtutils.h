#pragma once

// String and geometry helpers of the engine's map code. Any thread.

#include "model/geometry/string_printf.h"
#include "sdk/utils/KVTGeometry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvtcore::utils::kvtutils {

// Replaces every occurrence of `from`, left to right, resuming after each inserted `to` (a
// `to` that contains `from` is not scanned again); returns the number of replacements.
// `from` must not be empty (nothing is replaced when it is).
int ReplaceAll(std::string* text, std::string_view from, std::string_view to);

// The smallest rectangle holding the points; the null rectangle for none.
KVTRect BoundingBoxForPoints(const std::vector<KVTPoint>& points);

}  // namespace kvtcore::utils::kvtutils
