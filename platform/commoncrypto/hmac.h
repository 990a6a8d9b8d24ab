#pragma once

// Keyed message authentication (HMAC) with SHA-1, as the published standard defines it. Used
// to tie stored records to the kit, not to protect secrets: SHA-1 is kept because records
// already on disk carry its 20-byte tags.
//
// Thread safety: stateless; every function may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::commoncrypto {

inline constexpr size_t kSHA1DigestLength = 20;

using SHA1Digest = std::array<uint8_t, kSHA1DigestLength>;

// A running HMAC-SHA1 over several byte runs, fed in order: the tag equals that of their
// concatenation. Either pointer may be null when its length is 0.
class HMACSHA1 {
 public:
  HMACSHA1(const void* key, size_t keyLength);
  ~HMACSHA1();
  HMACSHA1(const HMACSHA1&) = delete;
  HMACSHA1& operator=(const HMACSHA1&) = delete;

  void Update(const void* bytes, size_t length);
  // Ends the computation; no further Update may follow.
  SHA1Digest Final();

 private:
  void* context_;  // the crypto library's MAC context
};

// The tag of one byte run.
SHA1Digest HMACSHA1Digest(const void* key, size_t keyLength, const void* bytes, size_t length);

}  // namespace platform::commoncrypto
