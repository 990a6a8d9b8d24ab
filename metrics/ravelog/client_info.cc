#include "metrics/ravelog/client_info.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"
#include "platform/uikit/device.h"
#include "schemas/logging_flags/log_request.schema.platform.h"

#include <charconv>
#include <string>

namespace {

// The version of the log format this writer produces.
constexpr int32_t kRavelogVersion = 2;

ZRCRef<KVTx_WZRPClientInfo> MakeClientInfo() {
  using platform::foundation::Bundle;
  auto ios = KVTx_WZRPIosClientInfo::create();
  const auto bundle = Bundle::mainBundle();
  if (bundle) {
    const std::string build = bundle->objectForInfoDictionaryKey("BundleVersion").value_or("");
    ios->setApplicationBuild(build);
    ios->setApplicationVersion(
        bundle->objectForInfoDictionaryKey("BundleShortVersionString").value_or(""));
    ios->setApplicationBundleId(bundle->bundleIdentifier().value_or(""));
    // The build's change number, when the build string is one.
    int64_t change = 0;
    const auto [end, ec] = std::from_chars(build.data(), build.data() + build.size(), change);
    if (ec == std::errc() && end == build.data() + build.size() && change > 0) {
      ios->setApplicationBuildCl(change);
    }
  }
  auto& device = platform::uikit::Device::currentDevice();
  ios->setModel(device.model());
  const std::string version = device.systemVersion();
  ios->setOsFullVersion(version);
  ios->setOsMajorVersion(version.substr(0, version.find('.')));
  const auto locale = platform::foundation::Locale::currentLocale();
  ios->setCountry(locale->countryCode().value_or(""));
  ios->setLanguageCode(locale->languageCode());
  ios->setRavelogVersion(kRavelogVersion);

  auto info = KVTx_WZRPClientInfo::create();
  info->setClientType(WZRPClientInfo_ClientType_Ios);
  info->setIosClientInfo(std::move(ios));
  return info;
}

}  // namespace

ZRCRef<KVTx_WZRPClientInfo> RavelogClientInfo() {
  static const ZRCRef<KVTx_WZRPClientInfo> info = MakeClientInfo();
  return info;
}
