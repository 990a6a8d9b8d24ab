#pragma once

// What every DASH request logs about itself: end-to-end latency, the number of tries (overall
// and by outcome), the bytes received and the status of a failure. Counters are named
// "RequestPerformance" + metric + the request kind's name and carry the DASH network
// dimensions; a request kind without a name logs nothing. The logger is the session's
// analytics logger, the clock the kit's timing clock.
//
// Threads: any; the functions keep no state.

#include "platform/foundation/error.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <optional>

class KVTDASHConnectionRequest;
class KVTx_RnvRavelogCountersDimensions;

// Counter dimensions with network transport type 1 (DASH).
ZRCRef<KVTx_RnvRavelogCountersDimensions> KVTDASHNetworkLoggingDimensions();

// Milliseconds since the request's start time plus the time spent waiting between retries.
// A request other than client properties (62) without a start time is reported and logs none.
void KVTDASHLogEndToEndLatency(const KVTDASHConnectionRequest& request,
                               int64_t timeFromPastRetriesMs = 0);
// "NumTries" and the outcome's own tries counter, bucket = tries.
void KVTDASHLogEndToEndNumTries(const KVTDASHConnectionRequest& request, uint64_t tries,
                                const std::optional<platform::foundation::Error>& error);
void KVTDASHLogReceivedBytes(const KVTDASHConnectionRequest& request, uint64_t bytes);
// Only failures log a status.
void KVTDASHLogRequestStatus(const KVTDASHConnectionRequest& request,
                             const std::optional<platform::foundation::Error>& error);
