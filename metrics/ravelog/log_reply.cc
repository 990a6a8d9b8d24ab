#include "metrics/ravelog/log_reply.h"

#include "metrics/logging/log_message.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <algorithm>
#include <limits>
#include <string>

LogReplyOutcome EvaluateLogReply(int status, std::string_view body, size_t requestCount) {
  LogReplyOutcome outcome;
  outcome.success = status >= 200 && status < 300;
  if (status != 0 && (outcome.success || !body.empty())) {
    std::optional<platform::foundation::Error> error;
    outcome.response = KVTx_WZRPLogResponse::parseFromData(body, &error);
    if (!outcome.response) {
      WVILogInternal(KVTx_WVILogLevelError, __FILE__, __func__, __LINE__, std::nullopt,
                     "Could not parse response from Ravelog: %@",
                     {KVTx_WVISafeStringParameter::parameterWithString(
                         error ? error->localizedDescription() : std::string("no body"), 1)});
    }
  }
  outcome.deleteRequests.assign(requestCount, outcome.success || status == 400);
  if (status == 207 && outcome.response) {
    const auto* details = outcome.response->logResponseDetailsArray();
    for (uint64_t i = 0; i < details->count(); ++i) {
      const auto* entry = details->objectAtIndexAs<KVTx_WZRPLogResponseDetails>(i);
      const int32_t index = entry->logRequestIndex();
      if (index >= 0 && static_cast<size_t>(index) < requestCount) {
        outcome.deleteRequests[static_cast<size_t>(index)] =
            entry->responseAction() == WZRPLogResponseDetails_ResponseAction_DeleteRequest;
      }
    }
  }
  return outcome;
}

bool RecordLogReply(KVTx_RVQUploaderState& state, const KVTx_WZRPLogResponse& response,
                    int64_t requestTimeMs, bool defaultTier) {
  state.setLastUploadTimeMilliseconds(requestTimeMs);
  if (defaultTier) state.setLastDefaultUploadTimeMilliseconds(requestTimeMs);
  // The wait is the service's number: a huge one is cut to the longest we honour, and the sum
  // saturates rather than overflows. An absent wait reads -1, so the next upload may come at
  // once.
  const int64_t wait = std::min(response.nextRequestWaitMillis(), kMaxNextRequestWaitMillis);
  int64_t next = 0;
  if (__builtin_add_overflow(requestTimeMs, wait, &next)) {
    next = wait > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  state.setNextUploadTimeMilliseconds(next);
  if (response.hasQosTier()) {
    if (!state.hasQosTier() ||
        state.qosTier()->qosTierFingerprint() != response.qosTier()->qosTierFingerprint()) {
      state.setQosTier(ZRCRef<KVTx_WZRPQosTiersOverride>::retain(response.qosTier()));
      return true;
    }
    return false;
  }
  const bool had = state.hasQosTier();
  state.setHasQosTier(false);
  return had;
}
