#include "sdk/logging/kit_context.h"

#include "platform/sysinfo/system_info.h"

namespace kvt_logging {

bool IsNavSDK() {
  return false;
}

std::string NavSDKVersion() {
  return std::string();
}

std::string ShortVersion() {
  return "10.4.0";
}

std::string DeviceModel() {
  auto uname = platform::sysinfo::GetUname(nullptr);
  return uname ? uname->machine : std::string("Unknown");
}

}  // namespace kvt_logging
