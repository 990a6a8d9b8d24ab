#include "maps/rnv/offline/common/status.h"

#include "corelib/base/log_severity.h"
#include "corelib/log/internal/log_message.h"

#include <utility>

namespace maps_rnv_offline::common {

namespace internal {

Failure::Failure(util::error::Code code, int logged_code, int posix_errno)
    : record_(std::make_unique<FailureRecord>(FailureRecord{.error = {},
                                                            .stacktrace = {},
                                                            .code = code,
                                                            .logged_code = logged_code,
                                                            .posix_errno = posix_errno})) {}

Failure::Failure(std::unique_ptr<FailureRecord> record) : record_(std::move(record)) {}

Failure::~Failure() = default;

Failure FormatFailureLocation(const char* /*file*/, int /*line*/) {
  return FormatFailureLocation(nullptr, 0, 0);
}

Failure FormatFailureLocation(const char* /*file*/, int /*line*/, int logged_code) {
  return Failure(util::error::UNKNOWN, logged_code, 0);
}

}  // namespace internal

const Status Status::OK;

Status::Status(internal::Failure failure) : record_(std::move(failure.record_)) {}

Status::~Status() = default;

const std::string& Status::error() const {
  static const std::string* const kText =
      new std::string("Tried to call error() on successful status");
  return record_ == nullptr ? *kText : record_->error;
}

const std::string& Status::stacktrace() const {
  static const std::string* const kText =
      new std::string("Tried to call stacktrace() on successful status");
  return record_ == nullptr ? *kText : record_->stacktrace;
}

int Status::logged_code() const {
  return record_ == nullptr ? 9999 : record_->logged_code;
}

int Status::posix_errno() const {
  return record_ == nullptr ? 0 : record_->posix_errno;
}

internal::Failure Status::ReleaseFailure() && {
  if (record_ == nullptr) return internal::Failure(util::error::UNKNOWN, 0, 0);
  return internal::Failure(std::move(record_));
}

bool Status::LogIfError(int severity) const {
  if (record_ == nullptr) return false;
  const KVTx_corex::LogSeverity normalised = KVTx_corex::NormalizeLogSeverity(severity);
  // Below FATAL nothing is written, not even a line at that severity.
  if (normalised == KVTx_corex::LogSeverity::kFatal) {
    KVTx_corex::log_internal::LogMessage message("maps/rnv/offline/common/status", 88, normalised);
    message << record_->error << ", logged_code=" << record_->logged_code
            << ", posix_errno=" << record_->posix_errno << "\n"
            << record_->stacktrace;
    message.Flush();
  }
  return true;
}

}  // namespace maps_rnv_offline::common
