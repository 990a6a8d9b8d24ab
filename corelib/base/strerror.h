#pragma once

// The operating system's text for an error number, for messages that report a failed system
// call. Leaves the calling thread's errno unchanged, so it can be called while errno still
// matters to the caller.

#include <string>

namespace KVTx_corex {
namespace base_internal {

// Returns the text for `errnum`; a number without a system text gives "Unknown error <n>".
// Thread-safe.
std::string StrError(int errnum);

}  // namespace base_internal
}  // namespace KVTx_corex
