#pragma once

// Facts about the machine for the kit's requests. Any thread.

#include <string>

class KVTSystemInfo {
 public:
  // The machine name from uname, or "Unknown".
  static std::string deviceModel();
};
