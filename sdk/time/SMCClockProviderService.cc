/*
 * Builds a new service on each call and ignores the session argument; the provider it forwards to
 * comes from the member's initializer, which passes a null session.
 */
#include "sdk/time/SMCClockProviderService.h"

namespace {
constexpr std::string_view kSMCClockProviderServiceProtocols[] = {"SMCClockProvider"};
}  // namespace

constinit const platform::foundation::ObjectClass SMCClockProviderService::kClass{
    "SMCClockProvider", &platform::foundation::Object::kClass, kSMCClockProviderServiceProtocols};

std::shared_ptr<SMCClockProviderService>
SMCClockProviderService::initWithSessionID(const platform::foundation::Object*) {
  return std::make_shared<SMCClockProviderService>();
}
