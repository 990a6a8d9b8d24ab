#pragma once

// Copying one appended piece into room already made for it. Byte containers built piece by
// piece mostly append 8 to 16 bytes at a time, and two overlapping word copies beat a call to
// the C library for those.

#include "corelib/strings/string_view.h"

#include <cstring>

namespace KVTx_corex::strings_internal {

inline void CopySmallOrLarge(char* to, string_view src) {
  const size_t n = src.size();
  if (n >= 8 && n <= 16) {
    std::memcpy(to, src.data(), 8);
    std::memcpy(to + n - 8, src.data() + n - 8, 8);
  } else if (n != 0) {
    std::memcpy(to, src.data(), n);
  }
}

}  // namespace KVTx_corex::strings_internal
