#pragma once

// The server reset controller: lets the map-data server recall a bad client-parameter set.
// When a client-properties reply carries a reset signal whose threshold T lies after both the
// next allowed reset time and the parameters' last server fulfilment, the persisted parameters
// are deleted (or, with the reset action disabled, the decision is only logged), and
// T + J + 600 (J uniform in 0..299) becomes the next allowed time, so one threshold resets
// once and clients spread their next reset over five minutes.
//
// The next allowed time lives in user defaults under "kNextAllowedResetTimeUserDefaultsKey"
// (server seconds; 0 when absent). Thread safety: meant for the main queue (the connection's
// client-properties handler); the fields are guarded all the same, so any thread may call.

#include "platform/foundation/mutex.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation

inline constexpr char kNextAllowedResetTimeUserDefaultsKey[] =
    "kNextAllowedResetTimeUserDefaultsKey";

class KVTServerResetControllerImpl final : public KVTServerResetController {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Over the shared user defaults. The client parameters are held weakly.
  static std::shared_ptr<KVTServerResetControllerImpl>
  initWithClientParameters(std::shared_ptr<KVTClientParameters> clientParameters,
                           std::shared_ptr<KVTServerResetLogging> logger);
  // `jitterSeconds` draws J (0..299); tests fix it.
  static std::shared_ptr<KVTServerResetControllerImpl>
  initWithClientParameters(std::shared_ptr<KVTClientParameters> clientParameters,
                           std::shared_ptr<KVTServerResetLogging> logger,
                           std::shared_ptr<platform::foundation::UserDefaults> userDefaults,
                           std::function<int64_t()> jitterSeconds);

  KVTServerResetControllerImpl(Private, std::shared_ptr<KVTClientParameters> clientParameters,
                               std::shared_ptr<KVTServerResetLogging> logger,
                               std::shared_ptr<platform::foundation::UserDefaults> userDefaults,
                               std::function<int64_t()> jitterSeconds);

  void setResetActionEnabled(bool enabled) override;
  bool resetActionEnabled() const override;
  void setLogger(std::shared_ptr<KVTServerResetLogging> logger) override;
  bool shouldEvaluateResetSignal(const KVTx_RNVRResetSignal* signal) const override;
  void resetPersistedClientParametersIfNeededWithResetSignal(
      const KVTx_RNVRResetSignal* signal) override;
  void resetPersistedClientParametersIfNeededWithResetSignal(
      const KVTx_RNVRResetSignal* signal, const AllowedResetTimeBlock& allowedResetTime) override;
  void resetPersistedClientParametersIfNeededWithTimestamp(
      int64_t thresholdSeconds, const AllowedResetTimeBlock& allowedResetTime) override;

 private:
  mutable platform::foundation::Mutex mutex_;
  const std::weak_ptr<KVTClientParameters> clientParameters_;
  std::shared_ptr<KVTServerResetLogging> logger_ GUARDED_BY(mutex_);
  const std::shared_ptr<platform::foundation::UserDefaults> userDefaults_;
  bool resetActionEnabled_ GUARDED_BY(mutex_) = false;
  const std::function<int64_t()> jitterSeconds_;
};

// The analytics client as the controller's logger.
std::shared_ptr<KVTServerResetLogging>
KVTServerResetLoggingForRavelogClient(std::shared_ptr<KVTMapsRavelogClient> client);
