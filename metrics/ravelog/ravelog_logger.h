#pragma once

// The log writer of one log source. `log` hands an event over and returns at once; one serial
// queue per writer turns each event into a log-event record and appends it, preceded by its
// byte count as a varint, to the writer's open event file of the event's context directory. A
// context directory holds the events of one (log source, anonymity, identifiers, tier, client)
// combination and its file "context" describing them, which the uploader sends with each
// file. Each writer has event files of its own, however many writers (in this process or
// others) share a context; it closes its file, for the uploader to send, when the next record
// would take it past 256 KiB and when the writer is released (event_files.h has the protocol).
//
// Files: under `logDirectory()` ("RVQRavelogLogger" in Application Support, or in Caches after
// `useLocalCachesDirectory`), directories 0700 and files 0600 (events carry identifiers in clear).
// A failed write drops the event and leaves no part of it in the file (the log stack never
// blocks or fails its callers).
//
// Sampling: the log stack's flags (log_stack_flags.h) may drop every event, or hold sampling
// rules for the writer's log source, which keep or drop each event by its code and the
// device's vendor identifier; a dropped event is never written.
//
// Thread safety: every member may be called from any thread. Events must not be changed after
// `log`.

#include "platform_messages/zrc_object.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTx_WZRPComplianceData;
class KVTx_ZRCMessage;
class LogStackFlags;
namespace platform::dispatch {
class Queue;
}

// The compliance record of the kit's log writers: one shared product record.
class KVTMapsProductComplianceDataProvider final {
 public:
  static std::shared_ptr<KVTMapsProductComplianceDataProvider> create();
  // Shared by every caller: read it, never change it.
  ZRCRef<KVTx_WZRPComplianceData> productIDData() const;
};

class KVTx_RVQRavelogLoggerConfiguration final {
 public:
  static std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> initWithLogSource(int32_t logSource);

  int32_t logSource() const { return logSource_; }
  // 0 default, 1 unmetered or daily, 2 fast while the radio is awake.
  int qosTier() const { return qosTier_; }
  void setQosTier(int tier) { qosTier_ = tier; }
  bool isAnonymous() const { return anonymous_; }
  void setAnonymous(bool anonymous) { anonymous_ = anonymous; }
  const std::shared_ptr<KVTMapsProductComplianceDataProvider>&
  loggerLevelComplianceDataProvider() const {
    return complianceDataProvider_;
  }
  void setLoggerLevelComplianceDataProvider(
      std::shared_ptr<KVTMapsProductComplianceDataProvider> provider) {
    complianceDataProvider_ = std::move(provider);
  }

  explicit KVTx_RVQRavelogLoggerConfiguration(int32_t logSource) : logSource_(logSource) {}

 private:
  int32_t logSource_;
  int qosTier_ = 0;
  bool anonymous_ = false;
  std::shared_ptr<KVTMapsProductComplianceDataProvider> complianceDataProvider_;
};

// One event, filled by its creator before `log`.
class KVTx_RVQRavelogEvent final {
 public:
  int32_t eventCode() const { return eventCode_; }
  void setEventCode(int32_t code) { eventCode_ = code; }
  // The log source's payload message, stored serialised.
  const ZRCRef<KVTx_ZRCMessage>& extension() const { return extension_; }
  void setExtension(ZRCRef<KVTx_ZRCMessage> extension) { extension_ = std::move(extension); }
  bool isAnonymousLog() const { return anonymous_; }
  void setIsAnonymousLog(bool anonymous) { anonymous_ = anonymous; }
  const std::string& obfuscatedTovuID() const { return obfuscatedTovuID_; }
  void setObfuscatedTovuID(std::string id) { obfuscatedTovuID_ = std::move(id); }
  const std::vector<int32_t>& experimentIDs() const { return experimentIDs_; }
  void addExperimentIDs(const std::vector<int32_t>& ids) {
    experimentIDs_.insert(experimentIDs_.end(), ids.begin(), ids.end());
  }
  // Ties the events of one user flow together; 0 for none.
  int64_t eventFlowId() const { return eventFlowId_; }
  void setEventFlowId(int64_t id) { eventFlowId_ = id; }
  bool isUserInitiated() const { return userInitiated_; }
  void setIsUserInitiated(bool initiated) { userInitiated_ = initiated; }
  // Marks events of a test run; empty for none.
  const std::string& testId() const { return testId_; }
  void setTestId(std::string id) { testId_ = std::move(id); }
  const std::vector<int32_t>& testCodes() const { return testCodes_; }
  void addTestCodes(const std::vector<int32_t>& codes) {
    testCodes_.insert(testCodes_.end(), codes.begin(), codes.end());
  }
  // Whether the event records that a network connection was there (the record has no content).
  bool hasNetworkConnectionInfo() const { return networkConnectionInfo_; }
  void setHasNetworkConnectionInfo(bool has) { networkConnectionInfo_ = has; }
  // The serialised client visual elements; empty for none.
  const std::string& clientVe() const { return clientVe_; }
  void setClientVe(std::string bytes) { clientVe_ = std::move(bytes); }
  const std::string& componentId() const { return componentId_; }
  void setComponentId(std::string id) { componentId_ = std::move(id); }
  // Sent instead of the context's identifier, and only with an event that is not anonymous.
  const std::string& crumbetCookieOverride() const { return crumbetCookieOverride_; }
  void setCrumbetCookieOverride(std::string cookie) { crumbetCookieOverride_ = std::move(cookie); }

 private:
  int32_t eventCode_ = 0;
  ZRCRef<KVTx_ZRCMessage> extension_;
  bool anonymous_ = false;
  std::string obfuscatedTovuID_;
  std::vector<int32_t> experimentIDs_;
  int64_t eventFlowId_ = 0;
  bool userInitiated_ = false;
  std::string testId_;
  std::vector<int32_t> testCodes_;
  bool networkConnectionInfo_ = false;
  std::string clientVe_;
  std::string componentId_;
  std::string crumbetCookieOverride_;
};

class KVTx_RVQRavelogLogger final : public std::enable_shared_from_this<KVTx_RVQRavelogLogger> {
  struct Private {};

 public:
  // Event files rotate before passing this size.
  static constexpr uint64_t kMaxEventFileBytes = 256 * 1024;

  // Moves every writer's files to "RVQRavelogLogger" in the Caches directory; when that cannot
  // be created, logs "Could not create caches directory: %@" and keeps the current directory.
  // Affects writers created afterwards.
  static void useLocalCachesDirectory();
  static std::filesystem::path logDirectory();

  static std::shared_ptr<KVTx_RVQRavelogLogger>
  initWithConfiguration(std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> configuration);

  std::shared_ptr<KVTx_RVQRavelogEvent> newEvent() const;
  void log(std::shared_ptr<KVTx_RVQRavelogEvent> event);

  // Returns once every event logged before the call is written (or dropped), and so are those
  // that the blocks of `afterPendingWrites` given before it log, and the blocks they give.
  void waitForPendingWrites();
  // Runs `written` on the writer's thread once every event logged before the call is written
  // (or dropped), without waiting for it: a caller with many events hands them over at the
  // writer's pace, so they wait in its own compact form rather than as queued events.
  void afterPendingWrites(std::function<void()> written);

  // The flags the writer samples by (by default the flag store's); events logged afterwards
  // follow them.
  void setFlags(std::shared_ptr<const LogStackFlags> flags);

  KVTx_RVQRavelogLogger(Private, std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> configuration,
                        std::filesystem::path directory);
  ~KVTx_RVQRavelogLogger();

 private:
  struct State;
  void write(const KVTx_RVQRavelogEvent& event, int64_t timeMs, int64_t uptimeMs);
  bool sampledIn(const KVTx_RVQRavelogEvent& event);

  const std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> configuration_;
  const std::filesystem::path directory_;
  const std::shared_ptr<platform::dispatch::Queue> queue_;
  // Touched only on `queue_`.
  std::unique_ptr<State> state_;
  std::shared_ptr<const LogStackFlags> flags_;
  // Blocks of `afterPendingWrites` given and not yet finished.
  std::atomic<int> afterWritesBlocks_{0};
};
