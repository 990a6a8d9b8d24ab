/*
 * Computes HMAC-SHA1 through the crypto library's MAC interface. The constructor keys a context
 * that the object owns until destruction, Update feeds it and Final takes the tag; a failure at
 * any step stops the process.
 */
#include "platform/commoncrypto/hmac.h"

#include "corelib/base/raw_logging.h"
#include "platform/commoncrypto/crypto_lifetime.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace platform::commoncrypto {

// A failing MAC would be silently wrong wherever the tag is compared, and it fails only when
// memory runs out: stop instead.
HMACSHA1::HMACSHA1(const void* key, size_t keyLength) {
  KeepCryptoStatePastExit();
  static constexpr uint8_t kEmpty = 0;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  KVTX_RAW_CHECK(mac != nullptr, "HMAC unavailable");
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
  // The context holds its own reference to the algorithm, so the fetched one can be released
  // before the context is checked.
  EVP_MAC_free(mac);
  KVTX_RAW_CHECK(context != nullptr, "HMAC context");
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  // The library reads a null key as "keep the key already set", so an empty key needs a real
  // address with length 0.
  const int ok =
      EVP_MAC_init(context, static_cast<const unsigned char*>(key != nullptr ? key : &kEmpty),
                   keyLength, params);
  KVTX_RAW_CHECK(ok == 1, "HMAC init failed");
  context_ = context;
}

HMACSHA1::~HMACSHA1() {
  EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(context_));
}

void HMACSHA1::Update(const void* bytes, size_t length) {
  // An empty run adds nothing to the tag, and returning here keeps its possibly null pointer away
  // from the library.
  if (length == 0) return;
  const int ok = EVP_MAC_update(static_cast<EVP_MAC_CTX*>(context_),
                                static_cast<const unsigned char*>(bytes), length);
  KVTX_RAW_CHECK(ok == 1, "HMAC update failed");
}

SHA1Digest HMACSHA1::Final() {
  SHA1Digest out{};
  size_t written = 0;
  const int ok =
      EVP_MAC_final(static_cast<EVP_MAC_CTX*>(context_), out.data(), &written, out.size());
  KVTX_RAW_CHECK(ok == 1 && written == out.size(), "HMAC final failed");
  return out;
}

SHA1Digest HMACSHA1Digest(const void* key, size_t keyLength, const void* bytes, size_t length) {
  HMACSHA1 mac(key, keyLength);
  mac.Update(bytes, length);
  return mac.Final();
}

}  // namespace platform::commoncrypto
