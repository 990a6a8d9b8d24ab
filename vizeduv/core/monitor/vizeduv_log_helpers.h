#pragma once

// Range checks of durations and timestamps before they are written to log messages.

#include "corelib/status/status.h"

#include <cstdint>

namespace KVTx_imp {

// Seconds within +-315,576,000,000 (10,000 years), nanos within +-999,999,999, and both of one
// sign; else INVALID_ARGUMENT "seconds=<n>", "nanos=<n>" or "sign mismatch".
KVTx_corex::Status ValidateDuration(int64_t seconds, int64_t nanos);
// Seconds from the start of year 1 to the end of year 9999, nanos from 0 to 999,999,999.
KVTx_corex::Status ValidateTimestamp(int64_t seconds, int64_t nanos);

}  // namespace KVTx_imp
