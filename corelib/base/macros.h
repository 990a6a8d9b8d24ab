#pragma once

// Compiler hints shared by the whole library. The kit builds with clang only, so these map
// straight onto clang's builtins and attributes.

#include <cstddef>

#define KVTX_PREDICT_TRUE(x) (__builtin_expect(false || (x), true))
#define KVTX_PREDICT_FALSE(x) (__builtin_expect(false || (x), false))

#define KVTX_ATTRIBUTE_ALWAYS_INLINE __attribute__((always_inline))
#define KVTX_ATTRIBUTE_NOINLINE __attribute__((noinline))
#define KVTX_ATTRIBUTE_COLD __attribute__((cold))
#define KVTX_ATTRIBUTE_NORETURN [[noreturn]]
#define KVTX_ATTRIBUTE_PRINTF(fmt_index, first_arg)                                                \
  __attribute__((format(printf, fmt_index, first_arg)))
#define KVTX_ATTRIBUTE_WEAK __attribute__((weak))
#define KVTX_ATTRIBUTE_UNUSED __attribute__((unused))

// Guaranteed tail call: the callee reuses the caller's frame, so chains of handlers that pass
// control to each other run in constant stack space.
#define KVTX_MUSTTAIL [[clang::musttail]]

#define KVTX_ARRAYSIZE(array) (sizeof(::KVTx_corex::macros_internal::ArraySizeHelper(array)))

namespace KVTx_corex {
namespace macros_internal {
template <typename T, std::size_t N>
auto ArraySizeHelper(const T (&array)[N]) -> char (&)[N];
}  // namespace macros_internal
}  // namespace KVTx_corex
