#pragma once

// What the line extrusion fuzzer checks for one input of the GL stroke extruder, shared with
// the test that replays its seeds. Bytes: [0] start cap (low 3 bits, or 9 with bit 3), end cap
// (bits 4-6, or 200 with bit 7); [1] bit 0 markup buffer, bit 1 distances, bit 2 split joins,
// bit 3 non-mitre joins, bit 4 continue previous, bits 5-7 polylines - 1; [2] tile zoom (mod
// 31); [3-4] half width in eighths; [5-6] signed offset; the rest int32 x, y pairs, shared out
// among the polylines. The buffers are sized by the layer's budgets. Beyond not crashing or
// reading out of bounds (the sanitizers watch those): no buffer reaches its capacity past the
// budget, every index names a vertex written before it, and no written float is NaN or
// infinite. A failed check ends the process.

#include <cstddef>
#include <cstdint>

namespace kvt_fuzz {

// The number of vertices written.
size_t CheckStrokeExtrusionInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
