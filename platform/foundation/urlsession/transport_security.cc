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
  static const std::string path = [] {
    if (const char* fromEnvironment = std::getenv("KVT_EXTRA_CA_FILE")) {
      return std::string(fromEnvironment);
    }
    return std::string(KVT_EXTRA_CA_FILE);
  }();
  return path;
}

}  // namespace platform::foundation
