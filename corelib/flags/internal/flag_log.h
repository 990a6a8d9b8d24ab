#pragma once

// The flag library's diagnostics, reported at a fixed source location of its own.

#include "corelib/base/log_severity.h"

#include <string>

namespace KVTx_corex {
namespace flags_internal {

inline constexpr char kFlagSourceFile[] = "third_party/corex/flags/internal/flag";
inline constexpr char kUsageSourceFile[] = "third_party/corex/flags/usage";

// Logs `message` as coming from file:line. FATAL does not return.
void FlagLog(LogSeverity severity, const char* file, int line, const std::string& message);

}  // namespace flags_internal
}  // namespace KVTx_corex
