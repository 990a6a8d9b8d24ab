/*
 * Checks seconds first, then nanos, then for durations the signs, and returns an error for the
 * first rule broken.
 */
#include "vizeduv/core/monitor/vizeduv_log_helpers.h"

#include "corelib/strings/str_cat.h"

namespace KVTx_imp {
namespace {

constexpr char kFile[] = "third_party/vizeduv/core/monitor/vizeduv_log_helpers";

// 10,000 years of 365.25 days at 86,400 seconds each.
constexpr int64_t kMaxDurationSeconds = 315'576'000'000;
constexpr int64_t kMaxNanos = 999'999'999;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr int64_t kMinTimestampSeconds = -62'135'596'800;
constexpr int64_t kMaxTimestampSeconds = 253'402'300'799;

// The error carries the line given by the caller together with kFile as its source location.
KVTx_corex::Status Invalid(const std::string& message, uint32_t line) {
  return KVTx_corex::InvalidArgumentError(message, KVTx_corex::SourceLocation(line, kFile));
}

}  // namespace

KVTx_corex::Status ValidateDuration(int64_t seconds, int64_t nanos) {
  if (seconds < -kMaxDurationSeconds || seconds > kMaxDurationSeconds) {
    return Invalid(KVTx_corex::StrCat("seconds=", seconds), 31);
  }
  if (nanos < -kMaxNanos || nanos > kMaxNanos) {
    return Invalid(KVTx_corex::StrCat("nanos=", nanos), 34);
  }
  // Zero goes with either sign: 0 s with -5 ns passes, 1 s with -1 ns does not.
  if ((seconds > 0 && nanos < 0) || (seconds < 0 && nanos > 0)) return Invalid("sign mismatch", 37);
  return KVTx_corex::OkStatus();
}

KVTx_corex::Status ValidateTimestamp(int64_t seconds, int64_t nanos) {
  if (seconds < kMinTimestampSeconds || seconds > kMaxTimestampSeconds) {
    return Invalid(KVTx_corex::StrCat("seconds=", seconds), 45);
  }
  // Unlike in a duration, nanos may not be negative even when seconds are.
  if (nanos < 0 || nanos > kMaxNanos) return Invalid(KVTx_corex::StrCat("nanos=", nanos), 48);
  return KVTx_corex::OkStatus();
}

}  // namespace KVTx_imp
