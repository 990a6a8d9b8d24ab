/*
 * Keeps a list of what is logged through three of the logging interface's calls and ignores the
 * others, answering false to the state queries. The recording calls each build an entry and hand
 * it to one private helper, which appends it under a mutex. Reading takes the same mutex and
 * returns a copy, so a test can inspect the list while other threads log. Entries stay in order of
 * arrival.
 */
#pragma once

// Test fixture: an analytics logger that records the elapsed times and counter increments it
// is given, for tests of code that logs through `InjectKVTAnalyticsLogging`.

#include "platform/foundation/object.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/logging/counter_names.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingAnalyticsLogger final : public platform::foundation::Object,
                                       public KVTAnalyticsLogging {
 public:
  // One shape for both kinds of call, compared field by field. An elapsed time of 250 ms with
  // frequency 3 is kept as bucket 250, amount 1, frequency 3; an increment has frequency 0.
  struct Entry {
    // Owns its text, because the `string_view` a caller passes need not outlive the call.
    std::string counterName;
    int64_t bucket;
    int64_t amount;
    uint32_t frequency;
    // Tells only whether a dimensions pointer was given; its contents are not kept.
    bool hadDimensions;
    bool operator==(const Entry&) const = default;
  };

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  void logCounterIncrement(std::string_view counterName, int64_t bucket, int64_t amount,
                           const KVTx_RnvRavelogCountersDimensions* dimensions) override {
    add({std::string(counterName), bucket, amount, 0, dimensions != nullptr});
  }
  void logElapsedTime(int64_t elapsedMs, std::string_view counterName, uint32_t frequency,
                      const KVTx_RnvRavelogCountersDimensions* dimensions) override {
    add({std::string(counterName), elapsedMs, 1, frequency, dimensions != nullptr});
  }
  // Recorded under the counter's name ("" for a number without one).
  void incrementBucket(int64_t bucket, int64_t amount,
                       const KVTx_RnvRavelogCountersDimensions* dimensions,
                       int64_t counter) override {
    // The name can be null, and a `std::string` must not be built from a null pointer, hence the
    // test on the next line.
    const char* name = KVTRavelogCounterName(counter);
    add({name == nullptr ? "" : name, bucket, amount, 0, dimensions != nullptr});
  }
  // Calls without a counter number leave no entry, so a test cannot observe them here.
  void incrementBucket(int64_t, int64_t) override {}
  void logCounters(KVTx_RVQRavelogCounters&) override {}
  void flushCountersToLog() override {}
  void logRealtimeEventCounter(int32_t, int64_t,
                               const KVTx_RnvRavelogCountersDimensions*) override {}
  void logRealtimeAppStartEventCold(bool) override {}
  void logEventWithEventCode(int32_t, std::string_view) override {}
  void flushWithCompletionHandler(CompletionHandler) override {}
  void deleteLogsWithCompletionHandler(CompletionHandler) override {}
  void startLoggingAnonymously() override {}
  void stopLoggingAnonymously() override {}
  bool isLoggingAnonymously() const override { return false; }
  bool isAppInBackground() const override { return false; }
  void setAppInBackground(bool) override {}

 private:
  void add(Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }

  // Mutable so that the const `entries` can lock it.
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Both constants are `inline` so that several test sources can include this header; the array
// comes first because `kClass` refers to it.
inline constexpr std::string_view kRecordingAnalyticsLoggerProtocols[] = {"KVTAnalyticsLogging"};
inline constinit const platform::foundation::ObjectClass RecordingAnalyticsLogger::kClass{
    "RecordingAnalyticsLogger", &platform::foundation::Object::kClass,
    kRecordingAnalyticsLoggerProtocols};
