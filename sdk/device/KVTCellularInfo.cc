/*
 * Answers questions about the cellular radio, voice and data support and the country by asking the
 * platform anew at each call, without caching results. The three creation functions end in
 * initWithTelephonyNetworkInfo, which only records the pointer it is given. The static radio query
 * does not use that pointer but goes to the process-wide telephony object.
 */
#include "sdk/device/KVTCellularInfo.h"

#include "platform/coretelephony/network_info.h"
#include "platform/foundation/locale.h"
#include "platform/sysinfo/system_info.h"
#include "platform/uikit/device.h"
#include "sdk/utils/KVTDeviceUtilities.h"

#include <cctype>

namespace {
constexpr std::string_view kCellularInfoProtocols[] = {"KVTCellularInfo"};
}  // namespace

constinit const platform::foundation::ObjectClass KVTCellularInfo::kClass{
    "KVTCellularInfo", &platform::foundation::Object::kClass, kCellularInfoProtocols};

std::optional<std::string> KVTCellularInfo::currentRadioAccessTechnology() {
  std::optional<std::string> technology = KVTEternalTelephonyInfo()->currentRadioAccessTechnology();
  // An empty name is turned into none, so callers have a single case for "unknown".
  if (technology && technology->empty()) return std::nullopt;
  return technology;
}

std::shared_ptr<KVTCellularInfo> KVTCellularInfo::init() {
  return initWithTelephonyNetworkInfo(KVTEternalTelephonyInfo());
}

std::shared_ptr<KVTCellularInfo>
KVTCellularInfo::initWithSessionID(const platform::foundation::Object*) {
  return init();
}

std::shared_ptr<KVTCellularInfo>
KVTCellularInfo::initWithTelephonyNetworkInfo(platform::coretelephony::NetworkInfo* networkInfo) {
  auto info = std::make_shared<KVTCellularInfo>();
  info->networkInfo_ = networkInfo;
  info->enableCache();
  return info;
}

bool KVTCellularInfo::supportsVoice() const {
  return platform::uikit::Device::currentDevice().model() == "iPhone";
}

bool KVTCellularInfo::supportsData() const {
  const auto interfaces = platform::sysinfo::GetNetworkInterfaces(nullptr);
  if (!interfaces) return false;
  for (const auto& interface : *interfaces) {
    // Matching by prefix accepts "pdp_ip0" as well as "pdp_ip1". Only the name counts; whether the
    // interface is up is not examined.
    if (interface.name.starts_with("pdp_ip")) return true;
  }
  return false;
}

std::optional<std::string> KVTCellularInfo::SIMCountryCode() const {
  std::optional<std::string> country = platform::foundation::Locale::currentLocale()->countryCode();
  if (country) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and char may be signed. "us" becomes "US".
    for (char& c : *country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return country;
}
