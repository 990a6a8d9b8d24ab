#pragma once

// util::KVTx_StatusBuilder builds a Status in one expression: it starts from a status (usually
// a fresh error from one of the factories below, at the caller's location), takes extra
// message text streamed into it, joins that text to the status's message in a chosen style,
// optionally logs the result when it is turned into a Status, and adds the caller's location.
//
//   return util::KVTx_InvalidArgumentErrorBuilder() << "bad style id " << id;
//   return util::KVTx_StatusBuilder(status).SetPrepend() << "while decoding: ";
//
// A builder made from an OK status stays OK and ignores everything streamed into it. Only
// FATAL logging produces output in this system: a builder asked to log at a lower severity
// (or verbosely) converts normally and writes nothing.

#include "corelib/base/log_severity.h"
#include "corelib/base/source_location.h"
#include "corelib/status/status.h"
#include "corelib/status/statusor.h"
#include "corelib/strings/internal/ostringstream.h"
#include "corelib/strings/string_view.h"
#include "corelib/time/time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace KVTx_corex {
class LogSink;
}  // namespace KVTx_corex

namespace util {

class KVTx_StatusBuilder {
 public:
  // How streamed text joins the status's message.
  enum class MessageJoinStyle : int32_t {
    kAnnotate = 0,  // "old; new" (just "new" when there is no old message)
    kAppend = 1,    // "oldnew"
    kPrepend = 2,   // "newold"
  };

  // OK, at line 0 of an unnamed file.
  KVTx_StatusBuilder() = default;
  explicit KVTx_StatusBuilder(
      const KVTx_corex::Status& status,
      KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
  explicit KVTx_StatusBuilder(
      KVTx_corex::Status&& status,
      KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());

  KVTx_StatusBuilder(const KVTx_StatusBuilder& other);
  KVTx_StatusBuilder& operator=(const KVTx_StatusBuilder& other);
  KVTx_StatusBuilder(KVTx_StatusBuilder&&) noexcept = default;
  KVTx_StatusBuilder& operator=(KVTx_StatusBuilder&&) noexcept = default;
  // Releases the builder without logging.
  ~KVTx_StatusBuilder() {
    if (rep_ != nullptr) Destroy(std::move(rep_));
  }

  bool ok() const { return rep_ == nullptr; }

  // ----- how the streamed text joins (annotate by default) --------------------------------
  KVTx_StatusBuilder& SetAppend() &;
  KVTx_StatusBuilder&& SetAppend() && { return std::move(SetAppend()); }
  KVTx_StatusBuilder& SetPrepend() &;
  KVTx_StatusBuilder&& SetPrepend() && { return std::move(SetPrepend()); }

  // ----- logging when converted (none by default) -----------------------------------------
  KVTx_StatusBuilder& SetNoLogging() &;
  KVTx_StatusBuilder&& SetNoLogging() && { return std::move(SetNoLogging()); }
  KVTx_StatusBuilder& Log(KVTx_corex::LogSeverity severity) &;
  KVTx_StatusBuilder&& Log(KVTx_corex::LogSeverity severity) && { return std::move(Log(severity)); }
  KVTx_StatusBuilder& LogError() & { return Log(KVTx_corex::LogSeverity::kError); }
  KVTx_StatusBuilder&& LogError() && { return std::move(LogError()); }
  KVTx_StatusBuilder& LogWarning() & { return Log(KVTx_corex::LogSeverity::kWarning); }
  KVTx_StatusBuilder&& LogWarning() && { return std::move(LogWarning()); }
  KVTx_StatusBuilder& LogInfo() & { return Log(KVTx_corex::LogSeverity::kInfo); }
  KVTx_StatusBuilder&& LogInfo() && { return std::move(LogInfo()); }
  // Logs the 1st, (n+1)-th, (2n+1)-th... conversion at this builder's location (n = 0: the
  // first only).
  KVTx_StatusBuilder& LogEveryN(KVTx_corex::LogSeverity severity, int n) &;
  KVTx_StatusBuilder&& LogEveryN(KVTx_corex::LogSeverity severity, int n) && {
    return std::move(LogEveryN(severity, n));
  }
  // Logs at most once per `period` at this builder's location.
  KVTx_StatusBuilder& LogEvery(KVTx_corex::LogSeverity severity, KVTx_corex::Duration period) &;
  KVTx_StatusBuilder&& LogEvery(KVTx_corex::LogSeverity severity, KVTx_corex::Duration period) && {
    return std::move(LogEvery(severity, period));
  }
  // Logs at INFO when verbose logging at `verbose_level` is on for this builder's file.
  KVTx_StatusBuilder& VLog(int verbose_level) &;
  KVTx_StatusBuilder&& VLog(int verbose_level) && { return std::move(VLog(verbose_level)); }
  // Adds the current stack to what is logged.
  KVTx_StatusBuilder& EmitStackTrace() &;
  KVTx_StatusBuilder&& EmitStackTrace() && { return std::move(EmitStackTrace()); }
  // Also sends what is logged to `sink`, in addition to (or instead of) the ordinary log.
  KVTx_StatusBuilder& AlsoOutputToSink(KVTx_corex::LogSink* sink) &;
  KVTx_StatusBuilder&& AlsoOutputToSink(KVTx_corex::LogSink* sink) && {
    return std::move(AlsoOutputToSink(sink));
  }
  KVTx_StatusBuilder& OnlyOutputToSink(KVTx_corex::LogSink* sink) &;
  KVTx_StatusBuilder&& OnlyOutputToSink(KVTx_corex::LogSink* sink) && {
    return std::move(OnlyOutputToSink(sink));
  }

  // ----- message text ---------------------------------------------------------------------
  template <typename T>
  KVTx_StatusBuilder& operator<<(const T& value) & {
    if (rep_ == nullptr) return *this;
    if (!rep_->stream.has_value()) rep_->InitStream();
    *rep_->stream << value;
    return *this;
  }
  template <typename T>
  KVTx_StatusBuilder&& operator<<(const T& value) && {
    return std::move(*this << value);
  }

  // ----- conversion -----------------------------------------------------------------------
  // The built status (the builder stays usable); logs as configured.
  operator KVTx_corex::Status() const&;  // NOLINT: implicit by design
  operator KVTx_corex::Status() &&;      // NOLINT
  template <typename T>
  operator KVTx_corex::StatusOr<T>() const& {  // NOLINT
    return KVTx_corex::StatusOr<T>(static_cast<KVTx_corex::Status>(*this));
  }
  template <typename T>
  operator KVTx_corex::StatusOr<T>() && {  // NOLINT
    return KVTx_corex::StatusOr<T>(static_cast<KVTx_corex::Status>(std::move(*this)));
  }

  // util::StatusToString of what conversion would give; never logs. "OK" when OK.
  std::string ToString() const;

  // `message` joined to the message of `status` in `style`; space, code and payloads kept.
  static KVTx_corex::Status JoinMessageToStatus(KVTx_corex::Status status,
                                                KVTx_corex::string_view message,
                                                MessageJoinStyle style);

 private:
  // Logging modes.
  enum class LoggingMode : int32_t {
    kDisabled = 0,
    kLog = 1,
    kVLog = 2,
    kLogEveryN = 3,
    kLogEveryPeriod = 4,
  };

  struct Rep {
    explicit Rep(KVTx_corex::Status s) : status(std::move(s)) {}
    // A copy gets a stream of its own, bound to its own message.
    Rep(const Rep& other);
    Rep& operator=(const Rep&) = delete;

    void InitStream() { stream.emplace(&stream_message); }

    KVTx_corex::Status status;
    LoggingMode logging_mode = LoggingMode::kDisabled;
    KVTx_corex::LogSeverity log_severity = KVTx_corex::LogSeverity::kInfo;
    int verbose_level = 0;
    uint32_t n = 0;
    KVTx_corex::Duration period;
    std::string stream_message;
    std::optional<KVTx_corex::strings_internal::KVTx_OStringStream> stream;
    KVTx_corex::LogSink* sink = nullptr;
    MessageJoinStyle message_join_style = MessageJoinStyle::kAnnotate;
    bool should_log_stack_trace = false;
    bool also_log_when_sink_given = true;
  };

  static KVTx_corex::Status CreateStatusAndConditionallyLog(KVTx_corex::SourceLocation location,
                                                            std::unique_ptr<Rep> rep);
  static void ConditionallyLog(const KVTx_corex::Status& status,
                               KVTx_corex::SourceLocation location, const Rep& rep);
  static void Destroy(std::unique_ptr<Rep> rep);

  KVTx_corex::SourceLocation location_;
  // Null: the status is OK and every operation is a no-op.
  std::unique_ptr<Rep> rep_;
};

// Convert the builder (which may log) and write util::StatusToString of the result.
std::ostream& operator<<(std::ostream& os, const KVTx_StatusBuilder& builder);
std::ostream& operator<<(std::ostream& os, KVTx_StatusBuilder&& builder);

// A builder at the caller's location whose status has the named code and no message.
KVTx_StatusBuilder
CancelledErrorBuilder(KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder
UnknownErrorBuilder(KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder KVTx_InvalidArgumentErrorBuilder(
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder DeadlineExceededErrorBuilder(
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder
NotFoundErrorBuilder(KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder AlreadyExistsErrorBuilder(
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder PermissionDeniedErrorBuilder(
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder ResourceExhaustedErrorBuilder(
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder FailedPreconditionErrorBuilder(
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder
AbortedErrorBuilder(KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder
OutOfRangeErrorBuilder(KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder UnimplementedErrorBuilder(
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder
InternalErrorBuilder(KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder UnavailableErrorBuilder(
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder
DataLossErrorBuilder(KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
KVTx_StatusBuilder UnauthenticatedErrorBuilder(
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());

}  // namespace util
