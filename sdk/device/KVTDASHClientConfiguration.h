#pragma once

// What the kit tells the map-data connection about itself: the client description it sends
// in every body and the server it talks to, made per map session by the registry, and the
// registry's factory of a session's connection.
//
// Build settings (sdk/CMakeLists.txt): KVT_BUILD_CONFIGURATION (the release level, default
// "RELEASE") and KVT_MAP_DATA_SERVICE_URL (the map-data service's base URL; empty: none, and
// tests and the demo bind a configuration of their own).
//
// Threads: any.

#include "platform/foundation/object.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The release level of a build configuration name: "DEV" 1, "FISHFOOD" 2, "DOGFOOD" 3,
// "PREVIEW" 4, "RELEASE" 5, anything else 0.
int32_t KVTReleaseLevelForConfigurationName(std::string_view name);
// The release level of the configuration this kit was built with.
int32_t KVTReleaseLevelFromConfig();

class KVTDASHClientDescriptionConfigurationSDK final
    : public platform::foundation::Object,
      public KVTDASHClientDescriptionConfiguration {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTDASHClientDescriptionConfigurationSDK>
  initWithSessionID(const platform::foundation::Object* sessionID);

  // A new description: the preferred languages, tokens 2, the release level, "iOS-AppStore",
  // the versions, client type 1 (2 with the navigation kit) and the host's API key.
  std::shared_ptr<KVTDASHClientDescription> clientDescription() override;
};

class KVTDASHConnectionServerConfigurationSDK final : public platform::foundation::Object,
                                                      public KVTDASHConnectionServerConfiguration {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTDASHConnectionServerConfigurationSDK>
  initWithSessionID(const platform::foundation::Object* sessionID);

  // The KVT_MAP_DATA_SERVICE_URL build setting; none when it is empty.
  std::optional<std::string> serverURL() const override;
};

// The registry's factory of a session's connection: the session's cellular information,
// configurations and fetcher service, an optional request tagger and the timing clock.
std::shared_ptr<KVTDASHConnection>
KVTMakeDASHConnectionForSession(const platform::foundation::Object* sessionID);
