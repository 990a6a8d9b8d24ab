/*
 * Gives the registry's standard defaults to callers that want the shared ones.
 */
#include "sdk/services/KVTUserDefaultsServices.h"

#include "platform/foundation/user_defaults.h"
#include "sdk/ServiceRegistry/bindings.srl.h"

std::shared_ptr<platform::foundation::UserDefaults> kvt_StandardFallbackSharedUserDefaults() {
  return InjectStandardUserDefaults();
}
