/*
 * Creates the marker object and offers a free function that asks the registry for it.
 */
#include "sdk/services/KVTClientParametersUserDefaults.h"

#include "sdk/ServiceRegistry/bindings.srl.h"

namespace {
constexpr std::string_view kClientParametersUserDefaultsProtocols[] = {"KVTClientParametersUserDefaults"};
}  // namespace

constinit const platform::foundation::ObjectClass KVTClientParametersUserDefaults::kClass{
    "KVTClientParametersUserDefaults", &platform::foundation::Object::kClass, kClientParametersUserDefaultsProtocols};

std::shared_ptr<KVTClientParametersUserDefaults>
KVTClientParametersUserDefaults::initWithSessionID(const platform::foundation::Object*) {
  // Each call makes a new object; the argument is unnamed because it is not read, so null is fine.
  return std::make_shared<KVTClientParametersUserDefaults>();
}

std::shared_ptr<KVTClientParametersUserDefaults>
KVTx_InjectKVTClientParametersUserDefaults(const std::shared_ptr<KVTMapSessionID>& sessionID) {
  // Forwarding from here lets callers include only this class's header, not the registry's
  // bindings.
  return InjectKVTClientParametersUserDefaults(sessionID);
}
