#pragma once

// What every DASH request logs about itself (KVTDASHConnectionRequest's log members, defined
// here): end-to-end latency, the number of tries (overall and by outcome), the bytes received
// and the status of a failure. The logger is the session's analytics logger, the clock the
// kit's timing clock.
//
// Threads: any; the functions keep no state.

#include "platform/foundation/error.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <optional>

class KVTx_RnvRavelogCountersDimensions;

// Counter dimensions with network transport type 1 (DASH).
ZRCRef<KVTx_RnvRavelogCountersDimensions> KVTDASHNetworkLoggingDimensions();
