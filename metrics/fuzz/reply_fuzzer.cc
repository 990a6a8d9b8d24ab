// Replies of the log-collection service: the first two bytes choose the HTTP status (so 207
// with details is reached) and the number of requests answered, the rest is the body. Every outcome is applied to a state, which
// must serialise and parse back.

#include "metrics/ravelog/log_reply.h"
#include "platform_messages/message.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr int kStatuses[] = {0, 200, 207, 400, 500};
  const int status = kStatuses[data[0] % 5];
  const size_t requests = data[0] / 5 % 4 + 1;
  const int64_t requestTime = static_cast<int64_t>(data[1]) << 40;
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  const LogReplyOutcome outcome = EvaluateLogReply(status, body, requests);
  if (outcome.deleteRequests.size() != requests) std::abort();
  for (const bool deleted : outcome.deleteRequests) {
    if (outcome.success && !deleted && status != 207) std::abort();
  }
  if (outcome.response) {
    auto state = KVTx_RVQUploaderState::create();
    RecordLogReply(*state, *outcome.response, requestTime, data[1] & 1);
    std::optional<platform::foundation::Error> error;
    if (!KVTx_RVQUploaderState::parseFromData(state->data()->view(), &error)) std::abort();
  }
  return 0;
}
