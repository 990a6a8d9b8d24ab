#include "sdk/utils/KVTPhoneURL.h"

std::optional<std::string> KVTPhoneNumberURL(std::string_view number) {
  if (number.empty()) return std::nullopt;
  std::string url = "tel://";
  for (const char c : number) {
    if (c == '+' || c == '-' || (c >= '0' && c <= '9')) url += c;
  }
  return url;
}

bool KVTIsPhoneURL(std::string_view url) {
  const size_t colon = url.find(':');
  return colon != std::string_view::npos && url.substr(0, colon) == "tel";
}
