/*
 * Keeps the process-wide logging settings in separate atomics, so a read takes no lock, and two
 * settings changed in a row can be seen one at a time. The notifying setters store through their
 * raw counterpart first and call the one registered listener afterwards, so the listener reads the
 * new value back through the getters. The other settings skip the listener. The time zone and the
 * platform tag leave their default at most once, by compare-and-exchange to a heap copy that is
 * never freed, because the getters hand out the bare pointer.
 */
#include "corelib/log/globals.h"

#include "corelib/base/atomic_hook.h"
#include "corelib/base/raw_logging.h"
#include "corelib/hash/hash.h"
#include "corelib/time/time_zone.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace KVTx_corex {
namespace {

// The source the fatal reports of this file name, as the rest of the system knows it.
constexpr char kGlobalsFile[] = "third_party/corex/log/globals";

// Severities are held as plain ints and cast back in the getters. constinit gives each setting its
// default before any constructor of a global object runs, so such constructors may already log or
// change settings.
constinit std::atomic<int> min_log_level{static_cast<int>(LogSeverityAtLeast::kInfo)};
constinit std::atomic<int> stderrthreshold{static_cast<int>(LogSeverityAtLeast::kError)};
constinit std::atomic<int> log_buffering_level{0};
constinit std::atomic<bool> prepend_log_prefix{true};
// 0 means no location.
constinit std::atomic<size_t> log_backtrace_at_hash{0};
constinit std::atomic<bool> symbolize_stack_trace{true};
constinit std::atomic<int> max_frames_in_stack_trace{64};
constinit std::atomic<bool> exit_on_dfatal{true};
constinit std::atomic<bool> suppress_sigabort_trace{false};
constinit std::atomic<bool> logging_initialized{false};
constinit std::atomic<KVTx_corex::TimeZone*> timezone_ptr{nullptr};

constexpr char kDefaultMobixTag[] = "native";
// SetMobixNativeTag recognises the unset state by this address, not by the text it points to.
constinit std::atomic<const char*> mobix_log_tag{kDefaultMobixTag};

constinit base_internal::AtomicHook<void (*)()> logging_globals_listener;

// Runs the listener on the thread of the setter, before the setter returns. A listener that
// changes settings has to use the raw setters: a notifying one would call it again from within
// itself.
void TriggerLoggingGlobalsListener() {
  if (!logging_globals_listener.IsRegistered()) return;
  void (*const listener)() = logging_globals_listener.Load();
  if (listener != nullptr) listener();
}

// Hashes the characters of the name, not its address, so equal names from different buffers match.
// Setting and testing a location both go through here and must keep hashing the same pair.
size_t HashSiteForLogBacktraceAt(string_view file, int line) {
  return Hash<std::pair<std::string_view, int>>()({std::string_view(file), line});
}

}  // namespace

namespace log_internal {

// The acquire pairs with the release in SetInitialized: a thread that reads true also sees what
// was written before the mark, such as the time zone.
bool IsInitialized() {
  return logging_initialized.load(std::memory_order_acquire);
}

void SetInitialized() {
  logging_initialized.store(true, std::memory_order_release);
}

void RawSetMinLogLevel(LogSeverityAtLeast severity) {
  min_log_level.store(static_cast<int>(severity), std::memory_order_release);
}

void RawSetStderrThreshold(LogSeverityAtLeast severity) {
  stderrthreshold.store(static_cast<int>(severity), std::memory_order_release);
}

void RawSetLogBufferingLevel(LogSeverityAtMost level) {
  log_buffering_level.store(static_cast<int>(level), std::memory_order_release);
}

void RawEnableLogPrefix(bool on_off) {
  prepend_log_prefix.store(on_off, std::memory_order_release);
}

void SetLoggingGlobalsListener(void (*listener)()) {
  logging_globals_listener.Store(listener);
}

bool ShouldLogBacktraceAt(string_view file, int line) {
  const size_t stored = log_backtrace_at_hash.load(std::memory_order_relaxed);
  // With no location set, a log statement pays for one load and no hashing.
  if (stored == 0) return false;
  return stored == HashSiteForLogBacktraceAt(file, line);
}

bool ShouldSymbolizeLogStackTrace() {
  return symbolize_stack_trace.load(std::memory_order_acquire);
}

void EnableSymbolizeLogStackTrace(bool on_off) {
  symbolize_stack_trace.store(on_off, std::memory_order_release);
}

int MaxFramesInLogStackTrace() {
  return max_frames_in_stack_trace.load(std::memory_order_acquire);
}

void SetMaxFramesInLogStackTrace(int max_num_frames) {
  max_frames_in_stack_trace.store(max_num_frames, std::memory_order_release);
}

bool ExitOnDFatal() {
  return exit_on_dfatal.load(std::memory_order_acquire);
}

void SetExitOnDFatal(bool on_off) {
  exit_on_dfatal.store(on_off, std::memory_order_release);
}

bool SuppressSigabortTrace() {
  return suppress_sigabort_trace.load(std::memory_order_acquire);
}

bool SetSuppressSigabortTrace(bool on_off) {
  // The swap is a single step: if two threads turn suppression on at once, exactly one of them
  // gets the earlier false back.
  return suppress_sigabort_trace.exchange(on_off, std::memory_order_acq_rel);
}

const KVTx_corex::TimeZone* TimeZone() {
  return timezone_ptr.load(std::memory_order_acquire);
}

void SetTimeZone(const KVTx_corex::TimeZone& tz) {
  // The copy is complete before the exchange publishes it, and the release order lets readers that
  // see the pointer see its contents too. The caller's object may go away afterwards.
  auto* const copy = new KVTx_corex::TimeZone(tz);
  KVTx_corex::TimeZone* expected = nullptr;
  if (!timezone_ptr.compare_exchange_strong(expected, copy, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    raw_log_internal::RawLog(LogSeverity::kFatal, kGlobalsFile, 105, "%s",
                             "corex::log_internal::SetTimeZone() has already been called");
  }
}

const char* GetMobixNativeTag() {
  return mobix_log_tag.load(std::memory_order_acquire);
}

}  // namespace log_internal

LogSeverityAtLeast MinLogLevel() {
  return static_cast<LogSeverityAtLeast>(min_log_level.load(std::memory_order_acquire));
}

void SetMinLogLevel(LogSeverityAtLeast severity) {
  log_internal::RawSetMinLogLevel(severity);
  TriggerLoggingGlobalsListener();
}

// The old level is saved before the body replaces it. The level is shared by all threads, so the
// scope affects them too. Both ends notify the listener.
ScopedMinLogLevel::ScopedMinLogLevel(LogSeverityAtLeast severity) : saved_severity_(MinLogLevel()) {
  SetMinLogLevel(severity);
}
ScopedMinLogLevel::~ScopedMinLogLevel() {
  // Overwrites any level set inside the scope: if it began at INFO, INFO comes back whatever was
  // set since. Nested scopes must therefore end in reverse order.
  SetMinLogLevel(saved_severity_);
}

LogSeverityAtLeast StderrThreshold() {
  return static_cast<LogSeverityAtLeast>(stderrthreshold.load(std::memory_order_acquire));
}

void SetStderrThreshold(LogSeverityAtLeast severity) {
  log_internal::RawSetStderrThreshold(severity);
  TriggerLoggingGlobalsListener();
}

ScopedStderrThreshold::ScopedStderrThreshold(LogSeverityAtLeast severity)
    : saved_severity_(StderrThreshold()) {
  SetStderrThreshold(severity);
}
ScopedStderrThreshold::~ScopedStderrThreshold() {
  SetStderrThreshold(saved_severity_);
}

LogSeverityAtMost LogBufferingLevel() {
  return static_cast<LogSeverityAtMost>(log_buffering_level.load(std::memory_order_acquire));
}

void SetLogBufferingLevel(LogSeverityAtMost level) {
  log_internal::RawSetLogBufferingLevel(level);
  TriggerLoggingGlobalsListener();
}

bool ShouldPrependLogPrefix() {
  return prepend_log_prefix.load(std::memory_order_acquire);
}

void EnableLogPrefix(bool on_off) {
  log_internal::RawEnableLogPrefix(on_off);
  TriggerLoggingGlobalsListener();
}

void SetLogBacktraceLocation(string_view file, int line) {
  // Relaxed order is enough, because the hash is the whole setting and announces no other data.
  log_backtrace_at_hash.store(HashSiteForLogBacktraceAt(file, line), std::memory_order_relaxed);
}

void ClearLogBacktraceLocation() {
  log_backtrace_at_hash.store(0, std::memory_order_relaxed);
}

void SetMobixNativeTag(const char* tag) {
  if (tag == nullptr) {
    raw_log_internal::InternalLog(LogSeverity::kFatal, kGlobalsFile, 160,
                                  "Check tag failed: tag must be non-null.");
    // Null must not get past here: building a std::string from a null pointer is undefined.
    return;
  }
  // Lives for the rest of the process: readers keep the pointer.
  const std::string* const tag_str = new std::string(tag);
  // Comparing addresses makes a call with "native" count as the one allowed call: the heap copy
  // has another address, so a later call fails.
  const char* expected = kDefaultMobixTag;
  if (!mobix_log_tag.compare_exchange_strong(expected, tag_str->c_str(),
                                             std::memory_order_acq_rel)) {
    // The losing copy was never published, so no reader can hold it.
    delete tag_str;
    raw_log_internal::InternalLog(
        LogSeverity::kFatal, kGlobalsFile, 166,
        "Check mobix_log_tag.exchange(tag_str->c_str(), std::memory_order_acq_rel) == "
        "kDefaultMobixTag failed: SetMobixNativeTag() must only be called once per process!");
  }
}

}  // namespace KVTx_corex
