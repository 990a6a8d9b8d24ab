/*
 * Formats into a 128-byte stack buffer first; only a text of 128 characters or more is formatted a
 * second time, into a string of the length just measured.
 */
#include "platform_messages/format.h"

#include <cstdarg>
#include <cstdio>

std::string ZRCFormat(const char* format, ...) {
  char small[128];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return {};
  if (static_cast<size_t>(length) < sizeof small)
    return std::string(small, static_cast<size_t>(length));
  std::string text(static_cast<size_t>(length), '\0');
  // The first pass used the argument list up, so it is started again.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}
