/*
 * Turns the presence of one stored key into a verdict on the previous process. markSDKUsageStarted
 * subscribes to the application's two activity notifications, judges the key left behind, and only
 * then writes or removes it for this process; the notifications keep it up to date until
 * markSDKUsageEnded. Only the key's presence is tested here, so the time stored in it has no
 * effect on the verdict.
 */
#include "sdk/stability/KVTSDKUncleanTerminationDetector.h"

#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "platform/uikit/application.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/logging/maps_ravelog_client.h"

#include <chrono>

std::shared_ptr<KVTSDKUncleanTerminationDetector>
KVTSDKUncleanTerminationDetector::initWithSDKIdentifier(
    std::string_view SDKIdentifier, std::shared_ptr<platform::uikit::Application> application,
    std::shared_ptr<KVTMapsRavelogClient> realtimeLogger) {
  auto defaults = platform::foundation::UserDefaults::initWithSuiteName(SDKIdentifier);
  if (defaults == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Failed to create NSUserDefaults with suite name %@",
                           std::string(SDKIdentifier));
    return nullptr;
  }
  return initWithUserDefaults(std::move(defaults), std::move(application),
                              std::move(realtimeLogger));
}

std::shared_ptr<KVTSDKUncleanTerminationDetector>
KVTSDKUncleanTerminationDetector::initWithUserDefaults(
    std::shared_ptr<platform::foundation::UserDefaults> userDefaults,
    std::shared_ptr<platform::uikit::Application> application,
    std::shared_ptr<KVTMapsRavelogClient> realtimeLogger) {
  // The other methods use defaults_ without a check, so null stops here. A null application or
  // logger is accepted: the first counts as not active at the start, the second only drops the
  // counter.
  if (userDefaults == nullptr) return nullptr;
  return std::make_shared<KVTSDKUncleanTerminationDetector>(
      Private{}, std::move(userDefaults), std::move(application), std::move(realtimeLogger));
}

KVTSDKUncleanTerminationDetector::KVTSDKUncleanTerminationDetector(
    Private, std::shared_ptr<platform::foundation::UserDefaults> defaults,
    std::shared_ptr<platform::uikit::Application> application,
    std::shared_ptr<KVTMapsRavelogClient> realtimeLogger)
    : defaults_(std::move(defaults)), application_(std::move(application)),
      realtimeLogger_(std::move(realtimeLogger)) {}

KVTSDKUncleanTerminationDetector::~KVTSDKUncleanTerminationDetector() {
  // Only the observers go. The stored key stays, so an owner that drops the detector while active,
  // without markSDKUsageEnded, leaves a key that the next start counts.
  stopObserving();
}

void KVTSDKUncleanTerminationDetector::markSDKUsageStarted() {
  if (started_) return;
  started_ = true;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // The observers hold no ownership, so a registration does not keep the detector alive. The
  // object must already belong to a shared_ptr, or this pointer is empty and both callbacks do
  // nothing.
  std::weak_ptr<KVTSDKUncleanTerminationDetector> weak = weak_from_this();
  const void* sender = application_.get();
  observers_.push_back(center->addObserver(
      platform::uikit::kApplicationWillResignActiveNotification, sender, [weak](const auto&) {
        if (auto detector = weak.lock()) detector->applicationWillResignActive();
      }));
  observers_.push_back(center->addObserver(platform::uikit::kApplicationDidBecomeActiveNotification,
                                           sender, [weak](const auto&) {
                                             if (auto detector = weak.lock())
                                               detector->applicationDidBecomeActive();
                                           }));
  // The leftover key is read before this start rewrites it.
  checkForUncleanTermination();
  // The notifications tell only of later changes, so the present state is applied here. A start
  // outside the active state also drops the leftover key, which would otherwise be counted again
  // next time.
  if (application_ != nullptr &&
      application_->applicationState() == platform::uikit::ApplicationState::kActive) {
    storeStartedDate();
  } else {
    clearStartedDate();
  }
}

void KVTSDKUncleanTerminationDetector::markSDKUsageEnded() {
  if (!started_) return;
  started_ = false;
  hasUncleanTermination_ = false;
  // The observers go before the key does, so a later activation cannot write it back.
  stopObserving();
  clearStartedDate();
}

void KVTSDKUncleanTerminationDetector::applicationWillResignActive() {
  clearStartedDate();
}

void KVTSDKUncleanTerminationDetector::applicationDidBecomeActive() {
  storeStartedDate();
}

// Does not remove the key. Called again while active, it would take this process's own key for a
// leftover and count it.
void KVTSDKUncleanTerminationDetector::checkForUncleanTermination() {
  if (defaults_->objectForKey(kKVTSDKUsageStartedDateKey).isNull()) return;
  hasUncleanTermination_ = true;
  if (realtimeLogger_ != nullptr) realtimeLogger_->logIncrementForCounter(kProcessCrashedCounter);
}

void KVTSDKUncleanTerminationDetector::storeStartedDate() {
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  defaults_->setDouble(now, kKVTSDKUsageStartedDateKey);
  // The key is only worth anything if it outlives a killed process: written now, not later.
  defaults_->synchronize();
}

void KVTSDKUncleanTerminationDetector::clearStartedDate() {
  if (defaults_->objectForKey(kKVTSDKUsageStartedDateKey).isNull()) return;
  defaults_->removeObjectForKey(kKVTSDKUsageStartedDateKey);
  defaults_->synchronize();
}

void KVTSDKUncleanTerminationDetector::stopObserving() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // Each token is moved out and the list then emptied, so the destructor can run this again after
  // markSDKUsageEnded with nothing left to remove.
  for (auto& token : observers_) center->removeObserver(std::move(token));
  observers_.clear();
}
