/*
 * Formats first into a 128-byte stack buffer, whose result also gives the full length, and formats
 * again straight into the string only when the text needs 128 characters or more.
 */
#include "model/geometry/string_printf.h"

#include <cstdarg>
#include <cstdio>

namespace kvtcore::utils::kvtutils {

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[128];
  va_list copy;
  // The first vsnprintf uses up the list it reads, so it gets a copy and args stays fresh for the
  // second.
  va_copy(copy, args);
  const int size = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  std::string out;
  if (size >= 0) {
    if (static_cast<size_t>(size) < sizeof(small)) {
      out.assign(small, static_cast<size_t>(size));
    } else {
      out.resize(static_cast<size_t>(size));
      std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
  }
  va_end(args);
  return out;
}

}  // namespace kvtcore::utils::kvtutils
