#pragma once

// KVTPassID: the number of a render pass. Passes 1 to 4 are the renderer's default bins; the
// map view brings its own bins for passes 5 to 44.

#include <cstdint>

namespace kvtcore::renderer {

using KVTPassID = int64_t;

}  // namespace kvtcore::renderer
