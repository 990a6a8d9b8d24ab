// libFuzzer entry point of the map style JSON translation: arbitrary bytes as the host's style.
// Any input must end in a style text or an error, never both, never neither, and never a crash.

#include "platform/foundation/error.h"
#include "sdk/api/values/KVTMapStyleParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<platform::foundation::Error> error;
  const auto text = KVTMapStyleParser::convertToPaintStyleFromBaseMapJson(
      std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (text.has_value() == error.has_value()) std::abort();
  return 0;
}
