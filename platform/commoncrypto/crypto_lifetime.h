#pragma once

// The crypto library's process-wide state lives as long as the process.
//
// By default the library frees that state in an exit handler of its own. A host may end the
// process while the kit's threads still hash a cache key or load the trusted certificates for
// a connection (platform/foundation/process_exit.h): they would then read freed tables. The
// kit's first use of the library asks it to keep its state instead; the process's end
// reclaims it. Only the library's first initialisation decides, so every path into the library
// calls this first (it is cheap after the first call).

#include <openssl/crypto.h>

namespace platform::commoncrypto {

inline void KeepCryptoStatePastExit() {
  static const bool kept = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)kept;
}

}  // namespace platform::commoncrypto
