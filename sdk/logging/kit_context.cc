#include "sdk/logging/kit_context.h"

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

}  // namespace kvt_logging
