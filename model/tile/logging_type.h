#pragma once

// The visual-element type of something logged without one; points, labels and the viewport
// log share it.

#include <cstdint>

inline constexpr int32_t KVTx_kZJCSTypeForLoggingNone = -1;
