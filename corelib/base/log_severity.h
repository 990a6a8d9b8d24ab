#pragma once

namespace KVTx_corex {

// Severity of a log message. The values are stored and compared as integers.
enum class LogSeverity : int {
  kInfo = 0,
  kWarning = 1,
  kError = 2,
  kFatal = 3,
};

// "INFO", "WARNING", "ERROR", "FATAL"; "UNKNOWN" for any other value.
constexpr const char* LogSeverityName(LogSeverity s) {
  switch (s) {
  case LogSeverity::kInfo:
    return "INFO";
  case LogSeverity::kWarning:
    return "WARNING";
  case LogSeverity::kError:
    return "ERROR";
  case LogSeverity::kFatal:
    return "FATAL";
  }
  return "UNKNOWN";
}

// Below INFO becomes INFO; above FATAL becomes ERROR, so that a stray value never ends the
// process.
constexpr LogSeverity NormalizeLogSeverity(LogSeverity s) {
  if (static_cast<int>(s) < static_cast<int>(LogSeverity::kInfo)) return LogSeverity::kInfo;
  if (static_cast<int>(s) > static_cast<int>(LogSeverity::kFatal)) return LogSeverity::kError;
  return s;
}
constexpr LogSeverity NormalizeLogSeverity(int s) {
  return NormalizeLogSeverity(static_cast<LogSeverity>(s));
}

// A threshold: messages at this severity or above pass. kInfinity lets nothing pass.
enum class LogSeverityAtLeast : int {
  kInfo = 0,
  kWarning = 1,
  kError = 2,
  kFatal = 3,
  kInfinity = 1000,
};

// A ceiling: messages at this severity or below are meant. kNegativeInfinity means none.
enum class LogSeverityAtMost : int {
  kNegativeInfinity = -1000,
  kInfo = 0,
  kWarning = 1,
  kError = 2,
  kFatal = 3,
};

constexpr bool operator<(LogSeverity lhs, LogSeverityAtLeast rhs) {
  return static_cast<int>(lhs) < static_cast<int>(rhs);
}
constexpr bool operator>=(LogSeverity lhs, LogSeverityAtLeast rhs) {
  return !(lhs < rhs);
}
constexpr bool operator<=(LogSeverity lhs, LogSeverityAtMost rhs) {
  return static_cast<int>(lhs) <= static_cast<int>(rhs);
}

}  // namespace KVTx_corex
