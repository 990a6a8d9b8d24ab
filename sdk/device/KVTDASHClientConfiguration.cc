/*
 * Supplies the client description and server address for the map-data connection, and assembles
 * that connection for a session. The values come from build macros, the SDK identity functions,
 * the shared service options and, for the address, the environment.
 * KVTMakeDASHConnectionForSession ties things together: it turns the registry's tag into an owning
 * session pointer and injects the connection's session collaborators with it.
 */
#include "sdk/device/KVTDASHClientConfiguration.h"

#include "platform/foundation/locale.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTCellularInfo.h"
#include "sdk/options/KVTServiceOptions.h"
#include "sdk/time/KVTClock.h"

#include <cstdlib>

#ifndef KVT_BUILD_CONFIGURATION
// Used when the build sets no configuration; it maps to release level 5.
#define KVT_BUILD_CONFIGURATION "RELEASE"
#endif
#ifndef KVT_MAP_DATA_SERVICE_URL
#define KVT_MAP_DATA_SERVICE_URL ""
#endif

namespace {
constexpr std::string_view kDescriptionProtocols[] = {"KVTDASHClientDescriptionConfiguration"};
constexpr std::string_view kServerProtocols[] = {"KVTDASHConnectionServerConfiguration"};
constexpr int32_t kEnabledRNVTokens = 2;
constexpr char kDistributionChannel[] = "iOS-AppStore";
}  // namespace

constinit const platform::foundation::ObjectClass KVTDASHClientDescriptionConfigurationSDK::kClass{
    "KVTDASHClientDescriptionConfigurationSDK", &platform::foundation::Object::kClass,
    kDescriptionProtocols};
constinit const platform::foundation::ObjectClass KVTDASHConnectionServerConfigurationSDK::kClass{
    "KVTDASHConnectionServerConfigurationSDK", &platform::foundation::Object::kClass,
    kServerProtocols};

int32_t KVTReleaseLevelForConfigurationName(std::string_view name) {
  constexpr std::string_view kLevels[] = {"DEV", "FISHFOOD", "DOGFOOD", "PREVIEW", "RELEASE"};
  // The level is the position in the table plus one, so the order of the names is part of the
  // result: "DOGFOOD" at index 2 gives 3. The match is exact and case-sensitive, so "release"
  // gives 0. The bound 5 must follow the table's length.
  for (int32_t i = 0; i < 5; ++i) {
    if (name == kLevels[i]) return i + 1;
  }
  return 0;
}

int32_t KVTReleaseLevelFromConfig() {
  return KVTReleaseLevelForConfigurationName(KVT_BUILD_CONFIGURATION);
}


std::shared_ptr<KVTDASHClientDescriptionConfigurationSDK>
KVTDASHClientDescriptionConfigurationSDK::initWithSessionID(const platform::foundation::Object*) {
  return std::make_shared<KVTDASHClientDescriptionConfigurationSDK>();
}

std::shared_ptr<KVTDASHClientDescription>
KVTDASHClientDescriptionConfigurationSDK::clientDescription() {
  const bool nav = KVTIsNavSDK();
  const std::string navVersion = KVTNavSDKVersion();
  std::string coreVersion = KVTCoreSDKVersion();
  // With core version "1.0" and navigation version "2.0" this yields "1.0-NavAPI-2.0"; without the
  // navigation kit the core version stays as it is.
  if (nav) coreVersion += "-NavAPI-" + navVersion;
  return KVTDASHClientDescription::initWithLanguages(
      platform::foundation::Locale::preferredLanguages(), kEnabledRNVTokens,
      KVTReleaseLevelFromConfig(), kDistributionChannel, KVTMapsShortVersion(),
      std::move(coreVersion), nav ? navVersion : KVTMapsShortVersion(), nav ? 2 : 1,
      KVTServiceOptions::sharedInstance()->APIKey().value_or(""));
}

std::shared_ptr<KVTDASHConnectionServerConfigurationSDK>
KVTDASHConnectionServerConfigurationSDK::initWithSessionID(const platform::foundation::Object*) {
  return std::make_shared<KVTDASHConnectionServerConfigurationSDK>();
}

std::optional<std::string> KVTDASHConnectionServerConfigurationSDK::serverURL() const {
  // The environment variable of the setting's name overrides the build's value (the demo
  // points the kit at the local service this way); read once.
  static const std::string url = [] {
    // A variable that is set but empty still wins over the build's value, and the result is then
    // no URL. Later changes to the environment are not seen, since the static is initialised once,
    // on the first call.
    if (const char* fromEnvironment = std::getenv("KVT_MAP_DATA_SERVICE_URL")) {
      return std::string(fromEnvironment);
    }
    return std::string(KVT_MAP_DATA_SERVICE_URL);
  }();
  if (url.empty()) return std::nullopt;
  return url;
}

std::shared_ptr<KVTDASHConnection>
KVTMakeDASHConnectionForSession(const platform::foundation::Object* sessionID) {
  // The registry hands factories the tag it made; injection wants it back as a session.
  const auto* tag = dynamic_cast<const KVTMapSessionID*>(sessionID);
  // Covers both a null session and an object of another type; no connection is made for either.
  if (tag == nullptr) return nullptr;
  // shared_from_this joins the ownership the tag already has; a new shared_ptr built from the raw
  // pointer would delete the session a second time. The const is cast away because injection takes
  // a non-const session, and the static cast relies on the dynamic_cast above.
  const auto session = std::static_pointer_cast<KVTMapSessionID>(
      std::const_pointer_cast<platform::foundation::Object>(tag->shared_from_this()));
  return KVTDASHConnection::initWithCellularInfo(
      InjectKVTCellularInfo(session), InjectKVTDASHClientDescriptionConfiguration(session),
      InjectKVTDASHConnectionServerConfiguration(session),
      InjectOptionalKVTNetworkRequestCUITagger(session), InjectKVTSessionFetcherService(session),
      InjectKVTTimingClock());
}
