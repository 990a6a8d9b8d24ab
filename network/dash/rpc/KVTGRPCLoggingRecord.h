#pragma once

// KVTGRPCLoggingRecord: the telemetry of one RPC. It notes when the request left and when its
// answer (or error) arrived, then logs, in this order, the end-to-end latency (only when both
// times are known), the number of tries and the outcome ("Status" by status key, "GRPCStatus"
// by error code). Counters are "RequestPerformance" + type + the request kind's name from the
// DASH request ID; a kind without a name logs nothing. Every counter carries the RPC network
// dimensions (transport type 2).
//
// Threads: the two events may arrive on different threads; the record's fields are guarded by
// its own lock.

#include "corelib/base/thread_annotations.h"
#include "network/dash/rpc/KVTRPCClient.h"
#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class KVTTimingClock;
class KVTx_RnvRavelogCountersDimensions;
class KVTx_ZRCMessage;

// Counter dimensions with network transport type 2 (RPC).
ZRCRef<KVTx_RnvRavelogCountersDimensions> GRPCWebNetworkLoggingDimensions();

class KVTGRPCLoggingRecord final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTGRPCLoggingRecord>
  initWithTimingClock(std::shared_ptr<KVTTimingClock> timingClock, int32_t DASHRequestID);
  KVTGRPCLoggingRecord(Private, std::shared_ptr<KVTTimingClock> timingClock, int32_t DASHRequestID);

  void onRequestSent(const ZRCRef<KVTx_ZRCMessage>& request);
  // Notes the outcome and logs the record's counters.
  void onResponseReceived(const ZRCRef<KVTx_ZRCMessage>& response,
                          const KVTRPCHeaderDictionary& headers,
                          const std::optional<platform::foundation::Error>& error);

  std::optional<std::string> counterNameForCounterType(std::string_view type) const;
  void logEndToEndLatency();
  void logEndToEndNumTries();
  void logRequestStatus();

  const std::shared_ptr<KVTTimingClock>& timingClock() const { return timingClock_; }
  int32_t requestID() const { return requestID_; }
  int32_t RPCTryCount() const;
  // Timing-clock milliseconds; 0 until the event happened.
  int64_t RPCSentTime() const;
  int64_t RPCResponseTime() const;
  int64_t resultStatus() const;
  uint64_t GRPCResultStatus() const;

 private:
  void logCounter(std::string_view type, int64_t bucket);

  const std::shared_ptr<KVTTimingClock> timingClock_;
  const int32_t requestID_;
  mutable platform::foundation::Mutex mutex_;
  int32_t RPCTryCount_ GUARDED_BY(mutex_) = 0;
  int64_t RPCSentTime_ GUARDED_BY(mutex_) = 0;
  int64_t RPCResponseTime_ GUARDED_BY(mutex_) = 0;
  int64_t resultStatus_ GUARDED_BY(mutex_) = 0;
  uint64_t GRPCResultStatus_ GUARDED_BY(mutex_) = 0;
};
