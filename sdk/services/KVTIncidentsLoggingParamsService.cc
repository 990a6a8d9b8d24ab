/*
 * Implements the logging parameters service with a single answer, null, whatever is asked.
 */
#include "sdk/services/KVTIncidentsLoggingParamsService.h"

#include "schemas/tactile_directions/logging_params.schema.platform.h"

namespace {
constexpr std::string_view kIncidentsLoggingParamsServiceProtocols[] = {"KVTx_AZIncidentsLoggingParamsService"};
}  // namespace

constinit const platform::foundation::ObjectClass KVTIncidentsLoggingParamsService::kClass{
    "KVTIncidentsLoggingParamsService", &platform::foundation::Object::kClass, kIncidentsLoggingParamsServiceProtocols};

// The parameters are unnamed because none is read. The three objects arrive by value, so the
// references passed in are let go without being stored.
ZRCRef<KVTx_ZJTTLoggingParams> KVTIncidentsLoggingParamsService::loggingParamsForVeType(
    int32_t, std::shared_ptr<platform::foundation::Object>,
    std::shared_ptr<platform::foundation::Object>, std::shared_ptr<platform::foundation::Object>,
    bool, bool, bool) {
  return nullptr;
}
