#pragma once

// What the host configured before the kit starts: the API key, the accepted API option codes,
// the renderer choice, abnormal-termination reporting, an authorisation provider, free-form
// options by key, usage attribution IDs, and a services class and logger to use instead of
// the kit's own. The entry points write it on the main thread before the first services
// request; the start-up and the connection's configuration read it.
//
// Bad input: option codes that are not strings of 14 upper-case letters or digits, more than
// ten codes, and a value that is not a list are reported (KVTReportErrorInternal) and left out.
//
// Threads: the shared instance is made once, thread-safely; its fields are not locked (they
// are written before the kit starts).

#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class HBXFetcherAuthorizationProtocol;

// The key of the location manager's activity type.
inline constexpr char KVTServiceOptionKeyLocationManagerActivityType[] =
    "LocationManagerActivityType";

class KVTServiceOptions final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTServiceOptions> sharedInstance();
  // Replaces the shared instance with a fresh one.
  static void resetForTest();

  // Stores a copy; optionForKey answers none for an absent key.
  void setOption(platform::foundation::Value value, std::string_view key);
  std::optional<platform::foundation::Value> optionForKey(std::string_view key) const;

  // Validates and stores the option codes: `codes` must be a list; its strings of exactly 14
  // upper-case letters or digits are kept, in order, up to ten.
  void setPaintFeatures(const platform::foundation::Value& codes);
  const std::optional<std::vector<std::string>>& paintFeatures() const { return paintFeatures_; }

  void addInternalUsageAttributionID(std::string identifier);
  const std::set<std::string>& internalUsageAttributionIDs() const {
    return internalUsageAttributionIDs_;
  }

  const std::optional<std::string>& APIKey() const { return APIKey_; }
  void setAPIKey(std::optional<std::string> key) { APIKey_ = std::move(key); }
  bool useMetalRenderer() const { return useMetalRenderer_; }
  bool shouldUseMetalRenderer() const { return useMetalRenderer_; }
  void setUseMetalRenderer(bool use) { useMetalRenderer_ = use; }
  bool abnormalTerminationReportingEnabled() const { return abnormalTerminationReportingEnabled_; }
  void setAbnormalTerminationReportingEnabled(bool enabled) {
    abnormalTerminationReportingEnabled_ = enabled;
  }
  const std::shared_ptr<HBXFetcherAuthorizationProtocol>& authorizer() const { return authorizer_; }
  void setAuthorizer(std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer) {
    authorizer_ = std::move(authorizer);
  }
  const platform::foundation::ObjectClass* servicesClass() const { return servicesClass_; }
  void setServicesClass(const platform::foundation::ObjectClass* servicesClass) {
    servicesClass_ = servicesClass;
  }
  const std::shared_ptr<platform::foundation::Object>& logger() const { return logger_; }
  void setLogger(std::shared_ptr<platform::foundation::Object> logger) {
    logger_ = std::move(logger);
  }

 private:
  platform::foundation::Dictionary options_;
  std::set<std::string> internalUsageAttributionIDs_;
  bool useMetalRenderer_ = true;
  bool abnormalTerminationReportingEnabled_ = true;
  std::optional<std::string> APIKey_;
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer_;
  std::optional<std::vector<std::string>> paintFeatures_;
  const platform::foundation::ObjectClass* servicesClass_ = nullptr;
  std::shared_ptr<platform::foundation::Object> logger_;
};

// Whether `code` is an API option code: exactly 14 upper-case ASCII letters or digits, the
// whole text (a line break does not end it).
bool KVTIsValidAPIOptionCode(std::string_view code);
