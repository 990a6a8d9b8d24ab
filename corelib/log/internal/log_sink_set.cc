#include "corelib/log/internal/log_sink_set.h"

#include "corelib/base/raw_logging.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/log/globals.h"
#include "corelib/synchronization/mutex.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace KVTx_corex {
namespace log_internal {
namespace {

// The source the fatal reports of the sink set name, as the rest of the system knows it.
constexpr char kSinkSetFile[] = "third_party/corex/log/internal/log_sink_set";

thread_local bool thread_is_logging = false;

// Marks the thread as inside a sink call for its scope, also when a sink throws.
class ThreadIsLoggingScope {
 public:
  ThreadIsLoggingScope() { thread_is_logging = true; }
  ThreadIsLoggingScope(const ThreadIsLoggingScope&) = delete;
  ThreadIsLoggingScope& operator=(const ThreadIsLoggingScope&) = delete;
  ~ThreadIsLoggingScope() { thread_is_logging = false; }
};

class StderrLogSink final : public LogSink {
 public:
  ~StderrLogSink() override = default;

  void Send(const LogEntry& entry) override {
    // Before logging is initialised every message is written, whatever its severity.
    if (entry.log_severity() < StderrThreshold() && IsInitialized()) return;
    if (!entry.stack_trace().empty()) {
      WriteToStderr(entry.stack_trace(), entry.log_severity());
    } else {
      WriteToStderr(entry.text_message_with_prefix_and_newline(), entry.log_severity());
    }
  }
};

class GlobalLogSinkSet final {
 public:
  GlobalLogSinkSet() {
    static StderrLogSink* const stderr_log_sink = new StderrLogSink;
    AddLogSink(stderr_log_sink);
  }

  void LogToSinks(const LogEntry& entry, std::span<LogSink* const> extra_sinks,
                  bool extra_sinks_only) {
    for (LogSink* sink : extra_sinks) sink->Send(entry);
    if (extra_sinks_only) return;
    if (ThreadIsLoggingToLogSink()) {
      // A sink logged while handling a message: calling the sinks again could recurse
      // without end, and the thread already holds the set's lock.
      WriteToStderr(entry.text_message_with_prefix_and_newline(), entry.log_severity());
      return;
    }
    ReaderMutexLock lock(&guard_);
    ThreadIsLoggingScope scope;
    for (LogSink* sink : sinks_) sink->Send(entry);
  }

  void AddLogSink(LogSink* sink) {
    {
      MutexLock lock(&guard_);
      if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) {
        sinks_.push_back(sink);
        return;
      }
    }
    // Reported after the lock is released: the report is itself a log message.
    raw_log_internal::InternalLog(LogSeverity::kFatal, kSinkSetFile, 225,
                                  "Duplicate log sinks are not supported");
  }

  void RemoveLogSink(LogSink* sink) {
    {
      MutexLock lock(&guard_);
      auto pos = std::find(sinks_.begin(), sinks_.end(), sink);
      if (pos != sinks_.end()) {
        sinks_.erase(pos);
        return;
      }
    }
    raw_log_internal::InternalLog(LogSeverity::kFatal, kSinkSetFile, 237,
                                  "Mismatched log sink being removed");
  }

  void FlushLogSinks() {
    if (ThreadIsLoggingToLogSink()) {
      // Called from inside a sink: this thread holds the lock shared already.
      guard_.AssertReaderHeld();
      FlushLogSinksLocked();
      return;
    }
    ReaderMutexLock lock(&guard_);
    ThreadIsLoggingScope scope;
    FlushLogSinksLocked();
  }

 private:
  void FlushLogSinksLocked() SHARED_LOCKS_REQUIRED(guard_) {
    for (LogSink* sink : sinks_) sink->Flush();
  }

  Mutex guard_;
  std::vector<LogSink*> sinks_ GUARDED_BY(guard_);
};

// Created on first use and never destroyed: messages may be logged during exit.
GlobalLogSinkSet& GlobalSinks() {
  static GlobalLogSinkSet* const global_sinks = new GlobalLogSinkSet;
  return *global_sinks;
}

}  // namespace

bool ThreadIsLoggingToLogSink() {
  return thread_is_logging;
}

void LogToSinks(const LogEntry& entry, std::span<LogSink* const> extra_sinks,
                bool extra_sinks_only) {
  GlobalSinks().LogToSinks(entry, extra_sinks, extra_sinks_only);
}

void AddLogSink(LogSink* sink) {
  GlobalSinks().AddLogSink(sink);
}

void RemoveLogSink(LogSink* sink) {
  GlobalSinks().RemoveLogSink(sink);
}

void FlushLogSinks() {
  GlobalSinks().FlushLogSinks();
}

void WriteToStderr(string_view message, LogSeverity /*severity*/) {
  if (message.empty()) return;
  // Standard error is unbuffered: one call keeps the line whole.
  std::fwrite(message.data(), message.size(), 1, stderr);
}

}  // namespace log_internal
}  // namespace KVTx_corex
