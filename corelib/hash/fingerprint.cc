#include "corelib/hash/fingerprint.h"

#include "corelib/hash/hasher.h"

uint64_t FingerprintReferenceImplementation(const char* s, size_t len) {
  return CombineFingerprintHalves(KVTx_Hash32StringWithSeed(s, len, kFingerprintSeed0),
                                  KVTx_Hash32StringWithSeed(s, len, kFingerprintSeed1));
}

uint64_t FingerprintInterleavedImplementation(const char* s, size_t len) {
  // Both hashes walk the same blocks; hashing them side by side reads the input once and lets
  // the two dependency chains overlap.
  Hasher32 hi(kFingerprintSeed0);
  Hasher32 lo(kFingerprintSeed1);
  while (len != 0) {
    const size_t n = len < Hasher32::kBlockSize ? len : Hasher32::kBlockSize;
    hi.KVTx_AddString(KVTx_corex::string_view(s, n));
    lo.KVTx_AddString(KVTx_corex::string_view(s, n));
    s += n;
    len -= n;
  }
  return CombineFingerprintHalves(hi.Result(), lo.Result());
}
