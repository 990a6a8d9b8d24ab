#include "corelib/status/statusor.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/str_cat.h"

namespace KVTx_corex {
namespace {

// The location reported for StatusOr's own diagnostics.
constexpr char kStatusOrSource[] = "third_party/corex/status/statusor";

}  // namespace

BadStatusOrAccess::BadStatusOrAccess(Status status) : status_(std::move(status)) {}

BadStatusOrAccess::BadStatusOrAccess(const BadStatusOrAccess& other)
    : std::exception(other), status_(other.status_) {}

BadStatusOrAccess::BadStatusOrAccess(BadStatusOrAccess&& other)
    : std::exception(std::move(other)), status_(std::move(other.status_)) {}

BadStatusOrAccess& BadStatusOrAccess::operator=(const BadStatusOrAccess& other) {
  // The message is taken over as built text; building it on the source first makes the copy
  // independent of whether the source was ever asked for it.
  other.InitWhat();
  status_ = other.status_;
  what_ = other.what_;
  return *this;
}

BadStatusOrAccess& BadStatusOrAccess::operator=(BadStatusOrAccess&& other) {
  other.InitWhat();
  status_ = std::move(other.status_);
  what_ = std::move(other.what_);
  other.what_.clear();
  return *this;
}

const char* BadStatusOrAccess::what() const noexcept {
  InitWhat();
  return what_.c_str();
}

void BadStatusOrAccess::InitWhat() const {
  call_once(init_what_, [this] {
    what_ = StrCat("Bad StatusOr access: ",
                   status_.ok() ? std::string("OK")
                                : status_.ToString(StatusToStringMode::kWithPayload));
  });
}

namespace internal_statusor {

void Helper::HandleInvalidStatusCtorArg(Status* status) {
  const char* const kMessage = "An OK status is not a valid constructor argument to StatusOr<T>";
  raw_log_internal::InternalLog(LogSeverity::kError, kStatusOrSource, 77, kMessage);
  *status = InternalError(kMessage, SourceLocation(82, kStatusOrSource));
}

void Helper::Crash(const Status& status) {
  raw_log_internal::InternalLog(
      LogSeverity::kFatal, kStatusOrSource, 89,
      StrCat("Attempting to fetch value instead of handling error ",
             status.ok() ? std::string("OK") : status.ToString(StatusToStringMode::kWithPayload)));
  __builtin_trap();
}

void ThrowBadStatusOrAccess(Status status) {
  throw BadStatusOrAccess(std::move(status));
}

}  // namespace internal_statusor
}  // namespace KVTx_corex
