#pragma once

// The cellular radio and SIM country the kit reports on its requests. Carrier lookup is
// switched off: the carrier fields are never filled. Holds no mutable state; any thread.

#include "platform/foundation/object.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::coretelephony {
class NetworkInfo;
}  // namespace platform::coretelephony

class KVTCellularInfo final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The current radio access technology when there is a non-empty one.
  static std::optional<std::string> currentRadioAccessTechnology();

  static std::shared_ptr<KVTCellularInfo> init();
  // The session is not kept.
  static std::shared_ptr<KVTCellularInfo>
  initWithSessionID(const platform::foundation::Object* sessionID);
  static std::shared_ptr<KVTCellularInfo>
  initWithTelephonyNetworkInfo(platform::coretelephony::NetworkInfo* networkInfo);

  // The device's model is "iPhone".
  bool supportsVoice() const;
  // A cellular data interface ("pdp_ip...") exists; NO when the interfaces cannot be read.
  bool supportsData() const;
  // The country of the device's region settings, upper-cased (none when it has none).
  std::optional<std::string> SIMCountryCode() const;
  std::shared_ptr<platform::foundation::Object> mobileCarrierInfo() const { return nullptr; }
  std::shared_ptr<platform::foundation::Object> currentCarrier() const { return nullptr; }
  void deactivate() {}
  void enableCache() {}
  void carrierDidChange() {}

  platform::coretelephony::NetworkInfo* networkInfo() const { return networkInfo_; }

 private:
  platform::coretelephony::NetworkInfo* networkInfo_ = nullptr;  // process-wide, never freed
};
