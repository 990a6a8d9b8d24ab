#include "ui/kits/viewkit/device_token.h"

#include "corelib/strings/escaping.h"
#include "platform/commoncrypto/digest.h"

#include <string_view>

static_assert(sizeof(kZJCSClientInstanceTag) - 1 == 19, "the tag is 19 bytes");

std::array<uint8_t, 32> ZJCSComputeUserDeviceToken(const char* a, const char* b) {
  std::string message;
  message += std::string_view(a != nullptr ? a : "");
  message += std::string_view(b != nullptr ? b : "");
  message += kZJCSClientInstanceTag;
  return platform::commoncrypto::SHA256(message.data(), message.size());
}

std::string ZJCSComputeClientInstanceId(const char* a, const char* b) {
  const std::array<uint8_t, 32> token = ZJCSComputeUserDeviceToken(a, b);
  // Already lower case, as the identifier is.
  return KVTx_corex::BytesToHexString(
      std::string_view(reinterpret_cast<const char*>(token.data()), token.size()));
}
