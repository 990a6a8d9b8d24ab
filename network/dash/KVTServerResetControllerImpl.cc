/*
 * Decides whether a server signal should make the client drop its persisted parameters, and
 * records each attempt. A signal carries a threshold in server time; it is acted on only if the
 * parameters were last fulfilled before it and the stored next allowed time lies below it. The
 * controller then deletes the parameters, or only notes that it would have, stores a new allowed
 * time and logs a counter. The mutex guards the logger and the enabled switch, which setters may
 * change while a signal is handled.
 */
#include "network/dash/KVTServerResetControllerImpl.h"

#include "platform/foundation/user_defaults.h"
#include "platform_messages/message.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/crash_loop.schema.platform.h"
#include "schemas/mobile_protocol/reset_signal.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/parameters/KVTClientParameters.h"

#include <limits>
#include <random>

namespace kvt_server_reset {

// The realtime counter of recovery attempts.
constexpr int32_t kRecoveryAttemptCounter = 5;
// Seconds added after the threshold, before the jitter.
constexpr int64_t kResetGraceSeconds = 600;

int64_t RandomJitterSeconds() {
  // One generator per thread avoids a lock around its state. Both bounds are inclusive, so the
  // result is 0 to 299 seconds.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int64_t>(0, 299)(generator);
}

// Adapts the client to the logging interface. It calls the client without a null check, so it must
// be created through the function below, which turns a null client into a null logger.
class RavelogResetLogger final : public KVTServerResetLogging {
 public:
  explicit RavelogResetLogger(std::shared_ptr<KVTMapsRavelogClient> client)
      : client_(std::move(client)) {}
  void logRealtimeEventCounter(int32_t counter, int64_t bucket,
                               const KVTx_RnvRavelogCountersDimensions* dimensions) override {
    client_->logRealtimeEventCounter(counter, bucket, dimensions);
  }

 private:
  const std::shared_ptr<KVTMapsRavelogClient> client_;
};

}  // namespace kvt_server_reset

using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTServerResetControllerImpl::kClass{
    "KVTServerResetControllerImpl", &KVTServerResetController::kClass};

std::shared_ptr<KVTServerResetLogging>
KVTServerResetLoggingForRavelogClient(std::shared_ptr<KVTMapsRavelogClient> client) {
  if (client == nullptr) return nullptr;
  return std::make_shared<kvt_server_reset::RavelogResetLogger>(std::move(client));
}

std::shared_ptr<KVTServerResetControllerImpl>
KVTServerResetControllerImpl::initWithClientParameters(
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTServerResetLogging> logger) {
  // Fills in the shared user defaults and the random jitter; the longer overload takes both from
  // the caller, which makes the stored time predictable.
  return initWithClientParameters(std::move(clientParameters), std::move(logger),
                                  InjectSharedUserDefaults(),
                                  kvt_server_reset::RandomJitterSeconds);
}

std::shared_ptr<KVTServerResetControllerImpl>
KVTServerResetControllerImpl::initWithClientParameters(
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTServerResetLogging> logger,
    std::shared_ptr<platform::foundation::UserDefaults> userDefaults,
    std::function<int64_t()> jitterSeconds) {
  return std::make_shared<KVTServerResetControllerImpl>(Private{}, std::move(clientParameters),
                                                        std::move(logger), std::move(userDefaults),
                                                        std::move(jitterSeconds));
}

KVTServerResetControllerImpl::KVTServerResetControllerImpl(
    Private, std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTServerResetLogging> logger,
    std::shared_ptr<platform::foundation::UserDefaults> userDefaults,
    std::function<int64_t()> jitterSeconds)
    : clientParameters_(std::move(clientParameters)), logger_(std::move(logger)),
      userDefaults_(std::move(userDefaults)), jitterSeconds_(std::move(jitterSeconds)) {}

void KVTServerResetControllerImpl::setResetActionEnabled(bool enabled) {
  MutexLock lock(mutex_);
  resetActionEnabled_ = enabled;
}

bool KVTServerResetControllerImpl::resetActionEnabled() const {
  MutexLock lock(mutex_);
  return resetActionEnabled_;
}

void KVTServerResetControllerImpl::setLogger(std::shared_ptr<KVTServerResetLogging> logger) {
  MutexLock lock(mutex_);
  logger_ = std::move(logger);
}

bool KVTServerResetControllerImpl::shouldEvaluateResetSignal(
    const KVTx_RNVRResetSignal* signal) const {
  return signal != nullptr;
}

void KVTServerResetControllerImpl::resetPersistedClientParametersIfNeededWithResetSignal(
    const KVTx_RNVRResetSignal* signal) {
  // The stored time is read through a block, so the defaults are consulted only if the signal and
  // the client parameters exist. Capturing this is sound because the block is called before this
  // method returns. Without user defaults the time is 0.
  resetPersistedClientParametersIfNeededWithResetSignal(signal, [this] {
    return userDefaults_ == nullptr
               ? int64_t{0}
               : userDefaults_->integerForKey(kNextAllowedResetTimeUserDefaultsKey);
  });
}

void KVTServerResetControllerImpl::resetPersistedClientParametersIfNeededWithResetSignal(
    const KVTx_RNVRResetSignal* signal, const AllowedResetTimeBlock& allowedResetTime) {
  if (signal == nullptr) return;
  resetPersistedClientParametersIfNeededWithTimestamp(
      signal->clientParametersRefetchThresholdServerTimestampSeconds(), allowedResetTime);
}

void KVTServerResetControllerImpl::resetPersistedClientParametersIfNeededWithTimestamp(
    int64_t thresholdSeconds, const AllowedResetTimeBlock& allowedResetTime) {
  // The controller holds the parameters weakly; this strong reference keeps them alive until the
  // method ends. If they are gone, nothing is stored or logged.
  const std::shared_ptr<KVTClientParameters> parameters = clientParameters_.lock();
  if (parameters == nullptr) return;
  const int64_t allowed = allowedResetTime ? allowedResetTime() : 0;
  // Equality counts as already handled, so a threshold of 0 with nothing stored causes no reset.
  // No local clock is read: server thresholds are compared with a time derived from an earlier
  // threshold. After a threshold of 1000 with a jitter of 120, 1720 is stored, so a signal with
  // 1720 is ignored and one with 1721 can pass.
  if (allowed >= thresholdSeconds ||
      parameters->lastServerFulfillmentTimestampSeconds() >= thresholdSeconds) {
    return;
  }
  const int64_t jitter = jitterSeconds_ ? jitterSeconds_() : 0;
  auto signal = LOGRNVRecoverySignal::create();
  signal->setTrigger(LOGRNVRecoverySignal_RecoveryTrigger_ServerSignal);
  std::shared_ptr<KVTServerResetLogging> logger;
  bool resetActionEnabled;
  {
    // Copies both values under the lock and releases it before deleting and logging, so those
    // calls may come back to the setters without deadlock, and one attempt uses one consistent
    // pair.
    MutexLock lock(mutex_);
    logger = logger_;
    resetActionEnabled = resetActionEnabled_;
  }
  if (resetActionEnabled) {
    parameters->deleteSelfPersistedClientParameters(nullptr);
    signal->setAction(LOGRNVRecoverySignal_RecoveryAction_ClearClientParameters);
  } else {
    // With the action disabled the parameters stay, and the log names the action in a separate
    // field. The next allowed time is stored in this case too, so repeated signals are limited the
    // same way.
    signal->setDarkLaunchRecoveryAction(LOGRNVRecoverySignal_RecoveryAction_ClearClientParameters);
  }
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  dimensions->setRecoverySignal(std::move(signal));
  if (userDefaults_ != nullptr) {
    // The threshold comes from the server: a value near the top of the range saturates
    // instead of wrapping round to a time long past, which would allow resets again.
    const int64_t delay = jitter + kvt_server_reset::kResetGraceSeconds;
    // Compares before adding, because signed overflow is undefined. With the built-in jitter the
    // delay is 600 to 899, so the subtraction itself cannot overflow.
    const int64_t next = thresholdSeconds > std::numeric_limits<int64_t>::max() - delay
                             ? std::numeric_limits<int64_t>::max()
                             : thresholdSeconds + delay;
    userDefaults_->setInteger(next, kNextAllowedResetTimeUserDefaultsKey);
  }
  if (logger != nullptr) {
    // The dimensions are lent as a raw pointer and are released when this method returns.
    logger->logRealtimeEventCounter(kvt_server_reset::kRecoveryAttemptCounter, 0, dimensions.get());
  }
}
