/*
 * Passes both URL calls on to the process's shared application object and keeps no state of its
 * own.
 */
#include "sdk/services/KVTURLOpener.h"

#include "platform/uikit/application.h"

namespace {
constexpr std::string_view kURLOpenerProtocols[] = {"KVTURLOpener"};
}  // namespace

// Constant initialization makes the class record usable from other static initializers, whatever
// their order.
constinit const platform::foundation::ObjectClass KVTURLOpener::kClass{
    "KVTURLOpener", &platform::foundation::Object::kClass, kURLOpenerProtocols};

// An empty completion is replaced by a no-op, since calling an empty std::function throws.
void KVTURLOpener::openURL(std::string_view url, const platform::foundation::Dictionary& options,
                           const std::function<void(bool opened)>& completionHandler) {
  // The application stand-in takes no options: opening a URL is all it models.
  platform::uikit::Application::sharedApplication()->openURL(
      url, completionHandler ? completionHandler : [](bool) {});
}

bool KVTURLOpener::canOpenURL(std::string_view url) const {
  return platform::uikit::Application::sharedApplication()->canOpenURL(url);
}
