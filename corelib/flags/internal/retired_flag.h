#pragma once

// Retired flags: names that command lines may still carry although the flag behind them is
// gone. A retired flag is registered like any other, so that parsing it is no error; every
// question about its value prints "ERROR: Accessing retired flag '<name>'" on standard error
// and gets a neutral answer.

#include "corelib/base/fast_type_id.h"

#include <cstddef>

namespace KVTx_corex {
namespace flags_internal {

// Storage a caller provides for one retired flag: it must live as long as the process.
inline constexpr size_t kRetiredFlagObjSize = 3 * sizeof(void*);
inline constexpr size_t kRetiredFlagObjAlignment = alignof(void*);

// Builds the retired flag `name` (a string that lives as long as the process) of the type
// whose tag is given in `buf` and registers it.
void Retire(const char* name, base_internal::FastTypeIdType type_id, unsigned char* buf);

}  // namespace flags_internal
}  // namespace KVTx_corex
