#include "metrics/ravelog/log_request_builder.h"

#include "metrics/logging/log_message.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <string>

namespace {

// The writer's tier numbers as the request's tiers.
WZRPQosTierConfiguration_QosTier RequestTier(int32_t tier) {
  switch (tier) {
  case 1:
    return WZRPQosTierConfiguration_QosTier_UnmeteredOrDaily;
  case 2:
    return WZRPQosTierConfiguration_QosTier_FastIfRadioAwake;
  default:
    return WZRPQosTierConfiguration_QosTier_Default;
  }
}

}  // namespace

ZRCRef<KVTx_RVQLogContext> ParseLogContext(std::string_view bytes, std::string_view path) {
  std::optional<platform::foundation::Error> error;
  auto context = KVTx_RVQLogContext::parseFromData(bytes, &error);
  if (!context) {
    WVILogInternal(KVTx_WVILogLevelError, __FILE__, __func__, __LINE__, std::nullopt,
                   "Could not parse context file: %@",
                   {KVTx_WVISafeStringParameter::parameterWithString(std::string(path), 1)});
  }
  return context;
}

ZRCRef<KVTx_WZRPLogRequest> BuildLogRequest(const KVTx_RVQLogContext& context,
                                            std::string_view eventFileContent,
                                            const KVTx_RVQUploaderState& state,
                                            int64_t requestTimeMs, int64_t requestUptimeMs) {
  auto request = KVTx_WZRPLogRequest::create();
  request->setLogSource(context.logSource());
  if (context.hasClientInfo()) {
    request->setClientInfo(ZRCRef<KVTx_WZRPClientInfo>::retain(context.clientInfo()));
  }
  request->serializedLogEventsArray()->addObject(
      ZRCRef<ZRCObject>(ZRCBytes::create(eventFileContent)));
  if (!context.pseudonymousId().empty() && !context.isAnonymous()) {
    request->setCrumbetCookie(context.pseudonymousId());
  }
  request->setQosTier(RequestTier(context.qosTier()));
  request->setRequestTimeMs(requestTimeMs);
  request->setRequestUptimeMs(requestUptimeMs);
  const int64_t until = state.collectForDebugExpiryTimeMilliseconds();
  const int64_t start = state.collectForDebugStartTimeMilliseconds();
  if (until > 0 || start > 0) {
    auto debug = KVTx_WZRPCollectForDebug::create();
    if (until > 0) debug->setCollectUntilMs(until);
    if (start > 0) debug->setCollectStartMs(start);
    request->setCollectForDebug(std::move(debug));
  }
  if (context.hasAppNuvexIdCode()) request->setAppNuvexId(context.appNuvexIdCode());
  return request;
}
