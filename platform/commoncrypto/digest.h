#pragma once

// Message digests of byte runs: SHA-256 and MD5, as the published standards define them.
// MD5 is kept only where a peer or a stored file expects it; it is no protection against an
// adversary.
//
// Thread safety: stateless; every function may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::commoncrypto {

inline constexpr size_t kSHA256DigestLength = 32;
inline constexpr size_t kMD5DigestLength = 16;

using SHA256Digest = std::array<uint8_t, kSHA256DigestLength>;
using MD5Digest = std::array<uint8_t, kMD5DigestLength>;

// The digest of `length` bytes at `bytes`; `bytes` may be null when `length` is 0.
SHA256Digest SHA256(const void* bytes, size_t length);
MD5Digest MD5(const void* bytes, size_t length);

}  // namespace platform::commoncrypto
