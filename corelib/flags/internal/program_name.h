#pragma once

// The program's invocation name, as the flag library reports it.

#include "corelib/strings/string_view.h"

#include <string>

namespace KVTx_corex {
namespace flags_internal {

// The stored name, or "UNKNOWN" when none was set.
std::string ProgramInvocationName();
// The stored name after its last slash or backslash, or "UNKNOWN" when none was set.
std::string ShortProgramInvocationName();
void SetProgramInvocationName(string_view name);

}  // namespace flags_internal
}  // namespace KVTx_corex
