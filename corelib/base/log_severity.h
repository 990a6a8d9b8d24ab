#pragma once

namespace KVTx_corex {

// Severity of a log message. The values are stored and compared as integers.
enum class LogSeverity : int {
  kInfo = 0,
  kWarning = 1,
  kError = 2,
  kFatal = 3,
};

}  // namespace KVTx_corex
