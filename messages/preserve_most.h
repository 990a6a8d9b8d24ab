#pragma once

// The calling convention of rare calls out of hot loops: the callee saves every register it
// uses, so that the caller keeps its state in registers around the call instead of saving it
// on every pass. Builds with the address sanitizer keep the default convention, as the parser's
// handlers do.

#if defined(__clang__) && defined(__x86_64__) && !__has_feature(address_sanitizer)
#define KVTX_PRESERVE_MOST __attribute__((preserve_most))
#else
#define KVTX_PRESERVE_MOST
#endif
