/*
 * Composes the line of a failed check and ends the process with it. CheckResult holds the text up
 * to the operands, CheckFailed gathers the caller's details in a second string, and its destructor
 * joins the two and passes them to the fatal log.
 */
#include "bytes/plenko/base/assert.h"

#include "bytes/plenko/base/stringify_ostream.h"
#include "corelib/log/internal/log_message.h"

#include <utility>

namespace KVTx_plenko {
namespace assert_internal {

// The streams and strings below are deliberately leaked: the process is about to end, and
// nothing may run destructors on the way.

CheckResult::CheckResult(const char* function, const char* prefix)
    : message_(new std::string()), stream_(new StringifyOStream<StringStringifySink>(message_)) {
  *stream_ << "Check failed in " << function << ": " << prefix;
}

CheckResult CheckOpResultImpl(const char* function, const char* condition, uint64_t a, uint64_t b) {
  CheckResult result(function, condition);
  result.stream() << " (" << a << " vs. " << b << ")";
  return result;
}

CheckResult CheckImpossibleResult(const char* function) {
  return CheckResult(function, "Impossible");
}

CheckFailed::CheckFailed(const char* file, int line, CheckResult check_result)
    : file_(file), line_(line), check_result_(std::move(check_result)), details_(new std::string()),
      details_stream_(new StringifyOStream<StringStringifySink>(details_)) {}

CheckFailed::~CheckFailed() {
  // The caller streams details only after construction, so this is the first point where they are
  // complete. Keeping them apart lets "; " appear only when there are some.
  if (!details_->empty()) check_result_.stream() << "; " << *details_;
  KVTx_corex::log_internal::LogMessageFatal fatal(__FILE__, __LINE__);
  fatal.AtLocation(file_ == nullptr ? "" : file_, line_);
  fatal << check_result_.message();
  fatal.Flush();
}

void CheckNotNullFailed(const char* file, int line, const char* function, const char* expression) {
  CheckResult result(function, expression);
  result.stream() << " != nullptr";
  // Leaving this scope runs the destructor, which is what ends the process.
  CheckFailed failed(file, line, std::move(result));
}

}  // namespace assert_internal
}  // namespace KVTx_plenko
