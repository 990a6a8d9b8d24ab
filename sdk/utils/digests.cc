#include "sdk/utils/digests.h"

#include "platform/commoncrypto/digest.h"

namespace {

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * N, '\0');
  for (size_t i = 0; i < N; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  return out;
}

}  // namespace

std::optional<std::string> KVTSHA256HashStringFromData(const platform::foundation::Data* data) {
  if (data == nullptr) return std::nullopt;
  return Hex(platform::commoncrypto::SHA256(data->bytes(), data->length()));
}

std::optional<std::string> KVTMD5HashStringFromData(const platform::foundation::Data* data) {
  if (data == nullptr) return std::nullopt;
  return Hex(platform::commoncrypto::MD5(data->bytes(), data->length()));
}
