/*
 * Gathers an error, streamed text and logging choices in a heap-allocated Rep and turns them into
 * a Status on conversion. An OK status gets no Rep, so the setters test for null first and a
 * conversion then gives plain OK. Both conversions to Status meet in
 * CreateStatusAndConditionallyLog, which joins the text, lets ConditionallyLog decide on output
 * and then adds the builder's location. Rate and verbosity limits live in process-wide tables,
 * each under its own mutex, so they hold across builders and threads. ToString shares the join but
 * bypasses logging and those tables.
 */
#include "util/task/status_builder.h"

#include "base/stack_dumps.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/log/internal/log_message.h"
#include "corelib/log/internal/vlog_config.h"
#include "corelib/strings/str_cat.h"
#include "corelib/synchronization/mutex.h"
#include "util/task/status.h"

#include <utility>

namespace util {

using KVTx_corex::LogSeverity;
using KVTx_corex::SourceLocation;
using KVTx_corex::Status;
using KVTx_corex::StatusCode;

namespace {

// The rate limits remember each logging site by its file name pointer and line.
using Site = std::pair<const char*, uint32_t>;

// Counts the conversions at a site, logged or held back. A new entry starts at 0, which is what
// lets a site's first conversion through.
struct EveryNTable {
  KVTx_corex::Mutex mu;
  KVTx_corex::flat_hash_map<Site, uint32_t> counts GUARDED_BY(mu);
};

// The earliest time at which a site may log again. A conversion that is held back does not move
// it.
struct EveryPeriodTable {
  KVTx_corex::Mutex mu;
  KVTx_corex::flat_hash_map<Site, KVTx_corex::Time> next_allowed GUARDED_BY(mu);
};

// Keyed by the file name pointer alone, so builders that share that pointer share an entry
// whatever their line. The unique_ptr keeps each VLogSite at a fixed address when the map grows
// and moves its slots.
struct VLogTable {
  KVTx_corex::Mutex mu;
  KVTx_corex::flat_hash_map<const char*, std::unique_ptr<KVTx_corex::log_internal::VLogSite>>
      sites GUARDED_BY(mu);
};

// Made on first use and kept for the process.
EveryNTable& EveryN() {
  // A local static is constructed once even when several threads arrive together. The table is
  // never deleted, so a builder converted while static objects are being destroyed still finds a
  // live mutex and map.
  static EveryNTable* const table = new EveryNTable;
  return *table;
}
EveryPeriodTable& EveryPeriod() {
  static EveryPeriodTable* const table = new EveryPeriodTable;
  return *table;
}
VLogTable& VLogs() {
  static VLogTable* const table = new VLogTable;
  return *table;
}

// Where the factories make their statuses.
constexpr SourceLocation kFactoryLocation(875, "util/task/status_builder");
// Where the log messages of builders are created, before they are moved to the builder's own
// location.
constexpr int kLogLine = 168;
constexpr char kLogFile[] = "util/task/status_builder";

}  // namespace

KVTx_StatusBuilder::Rep::Rep(const Rep& other)
    : status(other.status), logging_mode(other.logging_mode), log_severity(other.log_severity),
      verbose_level(other.verbose_level), n(other.n), period(other.period),
      stream_message(other.stream_message), sink(other.sink),
      message_join_style(other.message_join_style),
      should_log_stack_trace(other.should_log_stack_trace),
      also_log_when_sink_given(other.also_log_when_sink_given) {
  // The stream is missing from the initialiser list because it writes into the string it was bound
  // to. Text streamed so far has arrived with stream_message, and the new stream continues after
  // it; formatting flags set on the old stream are not carried over.
  if (other.stream.has_value()) InitStream();
}

KVTx_StatusBuilder::KVTx_StatusBuilder(const Status& status, SourceLocation location)
    : location_(location), rep_(status.ok() ? nullptr : std::make_unique<Rep>(status)) {}

// ok() is evaluated before the move, so an OK status is left untouched and no Rep is allocated.
KVTx_StatusBuilder::KVTx_StatusBuilder(Status&& status, SourceLocation location)
    : location_(location), rep_(status.ok() ? nullptr : std::make_unique<Rep>(std::move(status))) {}

KVTx_StatusBuilder::KVTx_StatusBuilder(const KVTx_StatusBuilder& other)
    : location_(other.location_),
      rep_(other.rep_ == nullptr ? nullptr : std::make_unique<Rep>(*other.rep_)) {}

// The clone is complete before the old Rep is released. The location comes along too, so the
// assigned builder reports, and is rate-limited as, the other one's site.
KVTx_StatusBuilder& KVTx_StatusBuilder::operator=(const KVTx_StatusBuilder& other) {
  if (this != &other) {
    location_ = other.location_;
    rep_ = other.rep_ == nullptr ? nullptr : std::make_unique<Rep>(*other.rep_);
  }
  return *this;
}

void KVTx_StatusBuilder::Destroy(std::unique_ptr<Rep> rep) {
  rep.reset();
}

// The style is a single field read at conversion: it applies to all the streamed text, even what
// came before this call, and the last style setter wins.
KVTx_StatusBuilder& KVTx_StatusBuilder::SetAppend() & {
  if (rep_ != nullptr) rep_->message_join_style = MessageJoinStyle::kAppend;
  return *this;
}

// Prepending works on the text as a whole, not piece by piece: "b" then "c" streamed onto "a"
// gives "bca".
KVTx_StatusBuilder& KVTx_StatusBuilder::SetPrepend() & {
  if (rep_ != nullptr) rep_->message_join_style = MessageJoinStyle::kPrepend;
  return *this;
}

KVTx_StatusBuilder& KVTx_StatusBuilder::SetNoLogging() & {
  if (rep_ != nullptr) rep_->logging_mode = LoggingMode::kDisabled;
  return *this;
}

// There is one logging mode at a time, so this replaces an earlier LogEveryN, LogEvery or VLog; a
// sink or stack trace request stays in force.
KVTx_StatusBuilder& KVTx_StatusBuilder::Log(LogSeverity severity) & {
  if (rep_ != nullptr) {
    rep_->logging_mode = LoggingMode::kLog;
    rep_->log_severity = severity;
  }
  return *this;
}

// A negative n is clamped to 0, meaning the first conversion only; cast directly, -1 would become
// 4294967295. With n = 1 every conversion passes.
KVTx_StatusBuilder& KVTx_StatusBuilder::LogEveryN(LogSeverity severity, int n) & {
  if (rep_ != nullptr) {
    rep_->logging_mode = LoggingMode::kLogEveryN;
    rep_->log_severity = severity;
    rep_->n = n < 0 ? 0 : static_cast<uint32_t>(n);
  }
  return *this;
}

KVTx_StatusBuilder& KVTx_StatusBuilder::LogEvery(LogSeverity severity,
                                                 KVTx_corex::Duration period) & {
  if (rep_ != nullptr) {
    rep_->logging_mode = LoggingMode::kLogEveryPeriod;
    rep_->log_severity = severity;
    rep_->period = period;
  }
  return *this;
}

// log_severity is left alone because ConditionallyLog substitutes INFO in this mode.
KVTx_StatusBuilder& KVTx_StatusBuilder::VLog(int verbose_level) & {
  if (rep_ != nullptr) {
    rep_->logging_mode = LoggingMode::kVLog;
    rep_->verbose_level = verbose_level;
  }
  return *this;
}

// Sets only a flag. The stack is taken when the message is written, so it shows where the builder
// was converted, not where this was called.
KVTx_StatusBuilder& KVTx_StatusBuilder::EmitStackTrace() & {
  if (rep_ != nullptr) rep_->should_log_stack_trace = true;
  return *this;
}

// The sink is held as a raw pointer and copied with the Rep, so it must outlive the conversion of
// this builder and of its copies.
KVTx_StatusBuilder& KVTx_StatusBuilder::AlsoOutputToSink(KVTx_corex::LogSink* sink) & {
  if (rep_ != nullptr) {
    rep_->sink = sink;
    rep_->also_log_when_sink_given = true;
  }
  return *this;
}

KVTx_StatusBuilder& KVTx_StatusBuilder::OnlyOutputToSink(KVTx_corex::LogSink* sink) & {
  if (rep_ != nullptr) {
    rep_->sink = sink;
    rep_->also_log_when_sink_given = false;
  }
  return *this;
}

// The shared path consumes the Rep it is given, so a clone is handed over and the builder keeps
// its own. Each conversion counts separately towards the rate limits and may log again.
KVTx_StatusBuilder::operator Status() const& {
  if (rep_ == nullptr) return Status();
  return CreateStatusAndConditionallyLog(location_, std::make_unique<Rep>(*rep_));
}

// Hands over the Rep itself, which leaves this builder null: it then acts as an OK builder, and
// converting it again gives OK.
KVTx_StatusBuilder::operator Status() && {
  return CreateStatusAndConditionallyLog(location_, std::move(rep_));
}

std::string KVTx_StatusBuilder::ToString() const {
  if (rep_ == nullptr) return "OK";
  Status status = JoinMessageToStatus(rep_->status, rep_->stream_message, rep_->message_join_style);
  status.AddSourceLocation(location_);
  return StatusToString(status);
}

// Empty text returns early, so annotating with nothing adds no "; ". For the other two styles
// `old` points into `status`, which therefore has to stay alive and unchanged until StrCat has
// built the new string.
Status KVTx_StatusBuilder::JoinMessageToStatus(Status status, KVTx_corex::string_view message,
                                               MessageJoinStyle style) {
  if (message.empty()) return status;
  if (style == MessageJoinStyle::kAnnotate) return Annotate(status, message);
  const StatusCode canonical = status.code();
  const KVTx_corex::string_view old = status.message();
  Status joined =
      SetMessage(status, style == MessageJoinStyle::kPrepend ? KVTx_corex::StrCat(message, old)
                                                             : KVTx_corex::StrCat(old, message));
  // Reapplies the code read before the join, so a canonical code that differs from the space's own
  // mapping is still there afterwards.
  SetCanonicalCode(canonical, &joined);
  return joined;
}

// The status is moved out of the Rep first, so from then on only the Rep's text and settings are
// used. The Rep lives until the return because stream_message is passed as a view and
// ConditionallyLog reads the settings.
Status KVTx_StatusBuilder::CreateStatusAndConditionallyLog(SourceLocation location,
                                                           std::unique_ptr<Rep> rep) {
  if (rep == nullptr) return Status();
  Status status =
      JoinMessageToStatus(std::move(rep->status), rep->stream_message, rep->message_join_style);
  ConditionallyLog(status, location, *rep);
  // Added after logging, so that a logged status does not yet show this location.
  if (!status.ok()) status.AddSourceLocation(location);
  return status;
}

// Runs the mode's limit first and tests the severity afterwards, so conversions at lower
// severities use up counts and periods although they write nothing. Each lock ends with its case
// block, before the message is put together.
void KVTx_StatusBuilder::ConditionallyLog(const Status& status, SourceLocation location,
                                          const Rep& rep) {
  LogSeverity severity = rep.log_severity;
  const Site site(location.file_name(), location.line());
  switch (rep.logging_mode) {
  case LoggingMode::kDisabled:
    return;
  case LoggingMode::kLog:
    break;
  case LoggingMode::kLogEveryPeriod: {
    const KVTx_corex::Time now = KVTx_corex::Now();
    EveryPeriodTable& table = EveryPeriod();
    KVTx_corex::MutexLock lock(&table.mu);
    // Starting at the epoch lets a site's first conversion pass. With a one-hour period, a pass at
    // 10:00 sets `next` to 11:00, so 10:59 returns and 11:00 passes. A zero period sets `next` to
    // now and holds nothing back while the clock does not run backwards. The reference into the
    // map is used only under the lock.
    KVTx_corex::Time& next =
        table.next_allowed.try_emplace(site, KVTx_corex::UnixEpoch()).first->second;
    if (now < next) return;
    next = now + rep.period;
    break;
  }
  case LoggingMode::kLogEveryN: {
    EveryNTable& table = EveryN();
    KVTx_corex::MutexLock lock(&table.mu);
    // The old count is tested. With n = 3, counts 0, 3 and 6 pass, which are the 1st, 4th and 7th
    // conversions. n = 0 is handled apart, as it would otherwise divide by zero. Builders at one
    // site share the count even if their n or severity differs.
    const uint32_t count = table.counts[site]++;
    if (rep.n == 0 ? count != 0 : count % rep.n != 0) return;
    break;
  }
  case LoggingMode::kVLog: {
    VLogTable& table = VLogs();
    KVTx_corex::MutexLock lock(&table.mu);
    auto& entry = table.sites[location.file_name()];
    if (entry == nullptr) {
      entry = std::make_unique<KVTx_corex::log_internal::VLogSite>(location.file_name());
    }
    if (!entry->IsEnabled(rep.verbose_level)) return;
    // Replaces any severity from an earlier Log call, so a verbose builder leaves at the FATAL
    // test below.
    severity = LogSeverity::kInfo;
    break;
  }
  }
  // The engine's log output is fatal output only: lower severities write nothing.
  if (severity != LogSeverity::kFatal) return;

  KVTx_corex::log_internal::LogMessage message(kLogFile, kLogLine, severity);
  message.AtLocation(location.file_name(), static_cast<int>(location.line()));
  // The flag matters only with a sink: OnlyOutputToSink(nullptr) still goes to the ordinary log.
  if (rep.sink != nullptr) message.OutputToSink(rep.sink, rep.also_log_when_sink_given);
  message.WithVerbosity(rep.logging_mode == LoggingMode::kVLog ? rep.verbose_level : -1);
  // Uses the status's own text form, such as "INVALID_ARGUMENT: fatal x", not the "generic::..."
  // form that StatusToString gives to ToString and operator<<.
  message << (status.ok() ? std::string("OK")
                          : status.ToString(KVTx_corex::StatusToStringMode::kWithEverything));
  if (rep.should_log_stack_trace) message << "\n" << KVTx_base::CurrentStackTrace();
  message.Flush();
}

// Converts a clone, so printing leaves the builder usable but counts as a conversion for the rate
// limits.
std::ostream& operator<<(std::ostream& os, const KVTx_StatusBuilder& builder) {
  return os << StatusToString(static_cast<Status>(builder));
}

std::ostream& operator<<(std::ostream& os, KVTx_StatusBuilder&& builder) {
  return os << StatusToString(static_cast<Status>(std::move(builder)));
}

namespace {

// The two locations differ on purpose: the status is created with the fixed factory location,
// while the caller's waits in the builder and is added last, at conversion.
KVTx_StatusBuilder MakeBuilder(StatusCode code, SourceLocation location) {
  return KVTx_StatusBuilder(Status(code, "", kFactoryLocation), location);
}

}  // namespace

// This and the factories below take the location as a parameter because its default is evaluated
// at the call site; calling current() in here would name this code instead.
KVTx_StatusBuilder CancelledErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kCancelled, location);
}
KVTx_StatusBuilder UnknownErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kUnknown, location);
}
KVTx_StatusBuilder KVTx_InvalidArgumentErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kInvalidArgument, location);
}
KVTx_StatusBuilder DeadlineExceededErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kDeadlineExceeded, location);
}
KVTx_StatusBuilder NotFoundErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kNotFound, location);
}
KVTx_StatusBuilder AlreadyExistsErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kAlreadyExists, location);
}
KVTx_StatusBuilder PermissionDeniedErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kPermissionDenied, location);
}
KVTx_StatusBuilder ResourceExhaustedErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kResourceExhausted, location);
}
KVTx_StatusBuilder FailedPreconditionErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kFailedPrecondition, location);
}
KVTx_StatusBuilder AbortedErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kAborted, location);
}
KVTx_StatusBuilder OutOfRangeErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kOutOfRange, location);
}
KVTx_StatusBuilder UnimplementedErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kUnimplemented, location);
}
KVTx_StatusBuilder InternalErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kInternal, location);
}
KVTx_StatusBuilder UnavailableErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kUnavailable, location);
}
KVTx_StatusBuilder DataLossErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kDataLoss, location);
}
KVTx_StatusBuilder UnauthenticatedErrorBuilder(SourceLocation location) {
  return MakeBuilder(StatusCode::kUnauthenticated, location);
}

}  // namespace util
