#include "platform/foundation/urlsession/transport_security.h"

#include "platform/foundation/bundle.h"

#include <cstdlib>

#ifndef KVT_EXTRA_CA_FILE
#define KVT_EXTRA_CA_FILE ""
#endif

namespace platform::foundation {

bool AppAllowsArbitraryLoads() {
  const std::shared_ptr<Bundle> bundle = Bundle::mainBundle();
  if (bundle == nullptr) return false;
  const std::optional<std::string> value =
      bundle->objectForInfoDictionaryKey(kAllowsArbitraryLoadsInfoKey);
  return value.has_value() && (*value == "YES" || *value == "true" || *value == "1");
}

const std::string& ExtraCAFilePath() {
  // Never destroyed: a connection may still be opening the file on its own thread while a host
  // thread exits and the process runs its static destructors.
  static const std::string* const path = [] {
    if (const char* fromEnvironment = std::getenv("KVT_EXTRA_CA_FILE")) {
      return new std::string(fromEnvironment);
    }
    return new std::string(KVT_EXTRA_CA_FILE);
  }();
  return *path;
}

}  // namespace platform::foundation
