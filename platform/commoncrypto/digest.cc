#include "platform/commoncrypto/digest.h"

#include "corelib/base/raw_logging.h"
#include "platform/commoncrypto/crypto_lifetime.h"

#include <openssl/evp.h>

namespace platform::commoncrypto {
namespace {

// The one-shot digest never fails for these built-in algorithms short of running out of
// memory, and a wrong digest would be silently wrong everywhere it is compared: stop instead.
template <size_t N>
std::array<uint8_t, N> Digest(const EVP_MD* type, const void* bytes, size_t length) {
  KeepCryptoStatePastExit();
  static constexpr uint8_t kEmpty = 0;
  std::array<uint8_t, N> out{};
  unsigned int written = 0;
  const int ok =
      EVP_Digest(bytes != nullptr ? bytes : &kEmpty, length, out.data(), &written, type, nullptr);
  KVTX_RAW_CHECK(ok == 1 && written == N, "digest failed");
  return out;
}

}  // namespace

SHA256Digest SHA256(const void* bytes, size_t length) {
  return Digest<kSHA256DigestLength>(EVP_sha256(), bytes, length);
}

MD5Digest MD5(const void* bytes, size_t length) {
  return Digest<kMD5DigestLength>(EVP_md5(), bytes, length);
}

}  // namespace platform::commoncrypto
