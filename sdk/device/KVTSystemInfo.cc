/*
 * Asks uname anew on each call; nothing is cached here.
 */
#include "sdk/device/KVTSystemInfo.h"

#include "platform/sysinfo/system_info.h"

std::string KVTSystemInfo::deviceModel() {
  const auto names = platform::sysinfo::GetUname(nullptr);
  return names ? names->machine : "Unknown";
}
