#include "sdk/utils/low_end_device.h"

#include <array>

namespace kvtsdk {

bool IsLowEndDevice(std::string_view model) {
  // Checked in this order; the models of the fifth phone generation differ by their minor
  // number.
  static constexpr std::array<std::string_view, 15> kPrefixes = {
      "iPhone1,", "iPhone2,", "iPhone3,", "iPhone4,", "iPhone5,3", "iPhone5,4", "iPad1,", "iPad2,",
      "iPad3,",   "iPad4,",   "iPod1,",   "iPod2,",   "iPod3,",    "iPod4,",    "iPod5,"};
  for (std::string_view prefix : kPrefixes) {
    if (model.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace kvtsdk
