#pragma once

// What one reply of the log-collection service means for the event files it answered (one
// request each, sent alone or in a batch), and for the uploader's state. The reply is outside
// input: any body is handled, none crashes.

#include "platform_messages/zrc_object.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class KVTx_RVQUploaderState;
class KVTx_WZRPLogResponse;

// The longest wait for the next upload a reply may set. Longer waits are cut to it, so that no
// reply (or damaged one) can stop automatic uploads for good.
inline constexpr int64_t kMaxNextRequestWaitMillis = int64_t{24} * 60 * 60 * 1000;

struct LogReplyOutcome {
  bool success = false;  // a 2xx status
  // Per request of the upload, in its order: whether its file goes (accepted, or refused for
  // good with 400).
  std::vector<bool> deleteRequests;
  // The parsed body; null for no reply (status 0), a failure status without a body (an empty
  // body would read as a reply that clears everything the state holds) or a body that does
  // not parse (logged as "Could not parse response from Ravelog: %@").
  ZRCRef<KVTx_WZRPLogResponse> response;
};

// For an upload of `requestCount` requests: with 207 every request goes except where the
// reply's details give another action to the request at their index (details naming no request
// of the upload are ignored).
LogReplyOutcome EvaluateLogReply(int status, std::string_view body, size_t requestCount);

// Records a parsed reply: the request time as the last upload time (and last default-tier one
// for a request of the default tier), the next upload time (request time plus the reply's wait,
// at most `kMaxNextRequestWaitMillis`, saturating), and the reply's tier override (stored when
// new or changed, cleared when absent). True when the stored tier override changed.
bool RecordLogReply(KVTx_RVQUploaderState& state, const KVTx_WZRPLogResponse& response,
                    int64_t requestTimeMs, bool defaultTier);
